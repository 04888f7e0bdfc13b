#pragma once
// Reply texts in the charsets web services name in Content-Type. UTF-8 is
// decoded strictly by our own decoder; the rest goes through the platform's
// code page tables (MultiByteToWideChar on Windows, iconv elsewhere).
#include <string>
#include <string_view>

namespace varn::net {

inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageUtf16Le = 1200;
inline constexpr unsigned kCodePageUtf16Be = 1201;

// The Windows code page of a charset name (ASCII case-insensitive, as in
// "GBK" or "ISO-8859-1"), or 0 when the name is not one we know.
unsigned CodePageOfCharset(std::u16string_view charset);

// The bytes as text in the given code page. UTF-8 is strict (throws on an
// invalid sequence); other code pages are lenient: bytes without a mapping
// become the platform's replacement character. A code page the platform
// cannot convert throws varn::Error.
std::u16string DecodeCodePage(std::string_view bytes, unsigned codePage);

// Text of a body in the named charset: an empty name means strict UTF-8;
// an unknown name throws varn::Error.
std::u16string DecodeCharset(std::string_view bytes, std::u16string_view charset);

namespace detail {
// The platform half of DecodeCodePage (Charset_win.cpp, Charset_posix.cpp):
// single- and double-byte code pages, lenient.
std::u16string DecodeLegacyCodePage(std::string_view bytes, unsigned codePage);
}  // namespace detail

}  // namespace varn::net
