/*
 * Converts text between UTF-8, UTF-16 and ASCII, with small helpers for case, trimming and hex
 * digits. Both UTF-8 decoders loop over DecodeOne and AppendUnit and differ only on invalid input:
 * the strict one throws, the lenient one writes U+FFFD and skips the span that InvalidSpan
 * measures. Case mapping leaves characters outside ASCII as they are.
 */
#include "base/Str.h"

#include "base/Error.h"

namespace varn {
namespace {

void AppendUnit(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200
        // give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one sequence at s[i]; returns its length, or 0 when invalid.
size_t DecodeOne(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and leads above 0xF4 would pass
    // U+10FFFF, so both fall through to invalid.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms that the lead byte let through: E0 80 80 decodes to 0, below
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Length of the maximal invalid prefix to replace by one U+FFFD.
size_t InvalidSpan(std::string_view s, size_t i) {
    // Takes the lead and at most two continuation bytes. For E4 BD 41 the span is 2, so the "A"
    // after it survives.
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80 && n < 3) ++n;
    return n;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, as no sequence gives more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const size_t len = DecodeOne(utf8, i, cp);
        if (len == 0) throw Error(u"No mapping for the Unicode character exists in the target multi-byte code page.");
        AppendUnit(out, cp);
        i += len;
    }
    return out;
}

std::u16string Utf8ToUtf16Lenient(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        size_t len = DecodeOne(utf8, i, cp);
        if (len == 0) {
            cp = 0xFFFD;
            len = InvalidSpan(utf8, i);
        }
        AppendUnit(out, cp);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i steps over
        // the low half; a surrogate without its partner becomes U+FFFD below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Expects cp to be at most 0x10FFFF and does not filter surrogates; Utf16ToUtf8 replaces those
// before calling.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Encodes the unit by itself, so half of a surrogate pair gives three bytes that DecodeOne
// refuses.
std::string CodeUnitToUtf8(char16_t unit) {
    std::string out;
    AppendUtf8(out, unit);
    return out;
}

// Bytes are widened, not decoded, so the input has to be ASCII.
std::u16string AsciiToUtf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Utf16ToAsciiLossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works by unit, so a surrogate pair gives two question marks.
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::u16string AsciiUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = AsciiUpper(c);
    return out;
}

std::u16string AsciiLower(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

// Comparing lengths first is sound because the folding maps one unit to one unit.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// The result points into the caller's text and is valid only as long as that is.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

// -1 marks a character that is no hex digit, so test for it before using the value; "b" gives 1 +
// 10 = 11.
int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace varn
