#pragma once
// UTF-16 is the text type end to end. These are the only conversions; none
// of them normalises, and a lone surrogate never silently disappears.
#include <cstdint>
#include <string>
#include <string_view>

namespace varn {

// Strict UTF-8 decoding: throws varn::Error on any invalid sequence
// (overlong forms, encoded surrogates, truncation, bytes above F4).
std::u16string Utf8ToUtf16(std::string_view utf8);

// Lenient UTF-8 decoding: every invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16Lenient(std::string_view utf8);

// UTF-16 to UTF-8. A surrogate pair becomes one 4-byte sequence; a lone
// surrogate becomes U+FFFD (EF BF BD), as Windows' own converter does.
std::string Utf16ToUtf8(std::u16string_view text);

// The 1 to 3 byte UTF-8 form of one code unit taken alone. A surrogate half
// (paired or not) gets the generalised 3-byte form ED A0..BF xx, so its value
// survives (see UrlEncodeText).
std::string CodeUnitToUtf8(char16_t unit);

// Appends the UTF-8 form of one code point, unchecked: a surrogate gets the
// 3-byte form above, a value up to 0x1FFFFF the 4-byte one. readlet-ocrd
// writes its decoded lines back with it.
void AppendUtf8(std::string& out, char32_t codePoint);

// ASCII-only helpers for protocol texts (header names, markers).
std::u16string AsciiToUtf16(std::string_view ascii);
std::string Utf16ToAsciiLossy(std::u16string_view text);  // units >= 128 -> '?'
char16_t AsciiUpper(char16_t c);
std::u16string AsciiUpper(std::u16string_view text);
std::u16string AsciiLower(std::u16string_view text);
// Equal but for the case of ASCII letters; other units compare exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// Without leading and trailing blanks (spaces and tabs).
std::u16string_view TrimBlanks(std::u16string_view text);

// Upper-case hexadecimal digits, as percent escapes and digests are written.
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
// The value of one hexadecimal digit of either case; -1 for anything else.
int HexDigitValue(char16_t c);

#ifdef _WIN32
// The Win32 edge: wchar_t is a UTF-16 code unit there.
inline std::wstring ToWide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
inline std::u16string FromWide(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }
inline const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
#endif

}  // namespace varn
