/*
 * Turns the bytes of a reply into UTF-16 text according to the charset name that came with it.
 * DecodeCharset looks the name up in a fixed table to get a Windows code page number, and
 * DecodeCodePage then picks the decoder: UTF-8 and the two UTF-16 orders have their own paths, and
 * every other number goes to the legacy decoder. No state is kept between calls.
 */
#include "net/Charset.h"

#include "base/Error.h"
#include "base/Str.h"
#include "net/Http.h"

namespace varn::net {
namespace {

struct CharsetName {
    const char16_t* name;
    unsigned codePage;
};

// The names servers actually put in Content-Type, with their aliases.
constexpr CharsetName kCharsets[] = {
    {u"utf-8", kCodePageUtf8},
    {u"utf8", kCodePageUtf8},
    {u"gbk", 936},
    {u"gb2312", 936},
    {u"x-gbk", 936},
    {u"cp936", 936},
    {u"windows-936", 936},
    {u"gb18030", 54936},
    {u"big5", 950},
    {u"cp950", 950},
    {u"shift_jis", 932},
    {u"shift-jis", 932},
    {u"sjis", 932},
    {u"windows-31j", 932},
    {u"cp932", 932},
    {u"euc-jp", 20932},
    {u"euc-kr", 949},
    {u"ks_c_5601-1987", 949},
    {u"cp949", 949},
    {u"iso-8859-1", 28591},
    {u"latin1", 28591},
    {u"iso-8859-2", 28592},
    {u"iso-8859-5", 28595},
    {u"iso-8859-7", 28597},
    {u"iso-8859-9", 28599},
    {u"iso-8859-15", 28605},
    {u"windows-1250", 1250},
    {u"windows-1251", 1251},
    {u"windows-1252", 1252},
    {u"windows-1253", 1253},
    {u"windows-1254", 1254},
    {u"windows-1255", 1255},
    {u"windows-1256", 1256},
    {u"windows-1257", 1257},
    {u"windows-1258", 1258},
    {u"windows-874", 874},
    {u"koi8-r", 20866},
    {u"koi8-u", 21866},
    {u"us-ascii", 20127},
    {u"ascii", 20127},
    {u"utf-16", kCodePageUtf16Le},
    {u"utf-16le", kCodePageUtf16Le},
    {u"utf-16be", kCodePageUtf16Be},
};

// UTF-16 has no MultiByteToWideChar form; a trailing odd byte becomes U+FFFD.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out;
    // One unit for every two bytes, plus one for the replacement of an odd last byte: 5 bytes give
    // two units and U+FFFD.
    out.reserve(bytes.size() / 2 + 1);
    // Written as i + 1 < size because size - 1 would wrap for empty input; it also stops before a
    // lone last byte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes 41 00 give U+0041 in little-endian order and U+4100 in big-endian. Surrogate
        // halves are copied as they come, without a pairing check.
        out.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
    }
    if (bytes.size() % 2 != 0) out.push_back(u'\uFFFD');
    return out;
}

}  // namespace

// The whole name must match a row, ignoring case; nothing is trimmed here. An unknown name gives
// 0, which DecodeCharset turns into an error.
unsigned CodePageOfCharset(std::u16string_view charset) {
    for (const CharsetName& c : kCharsets) {
        if (EqualsNoCase(charset, c.name)) return c.codePage;
    }
    return 0;
}

std::u16string DecodeCodePage(std::string_view bytes, unsigned codePage) {
    switch (codePage) {
    case kCodePageUtf8:
        return Utf8ToUtf16(bytes);
    case kCodePageUtf16Le:
        return DecodeUtf16(bytes, false);
    case kCodePageUtf16Be:
        return DecodeUtf16(bytes, true);
    default:
        // Takes any number not handled above, 0 included, so a caller that starts from a charset
        // name must deal with an unknown one first.
        return detail::DecodeLegacyCodePage(bytes, codePage);
    }
}

std::u16string DecodeCharset(std::string_view bytes, std::u16string_view charset) {
    // A missing charset is read as UTF-8, but a name that is given and not in the table throws, so
    // the bytes are not decoded by a guess. "GB2312", for example, maps to 936 and goes to the
    // legacy decoder.
    if (charset.empty()) return Utf8ToUtf16(bytes);
    const unsigned codePage = CodePageOfCharset(charset);
    if (codePage == 0) throw Error(u"The reply's charset \"" + std::u16string(charset) + u"\" is not supported.");
    return DecodeCodePage(bytes, codePage);
}

}  // namespace varn::net
