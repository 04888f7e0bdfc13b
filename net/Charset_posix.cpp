/*
 * Converts legacy code pages to UTF-16 through iconv, after turning the Windows number into an
 * encoding name.
 */
#include <string>
#include <utility>

#include "base/Error.h"
#include "base/Iconv_posix.h"
#include "base/Str.h"
#include "net/Charset.h"

namespace varn::net::detail {
namespace {

// iconv's name for a Windows code page.
std::string IconvName(unsigned codePage) {
    // The ISO 8859 parts are numbered upward from 28591, so subtracting 28590 leaves the part:
    // 28605 becomes "ISO-8859-15".
    if (codePage >= 28591 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage) {
    case 54936:
        return "GB18030";
    case 20932:
        return "EUC-JP";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20127:
        return "ASCII";
    default:
        return "CP" + std::to_string(codePage);
    }
}

}  // namespace

std::u16string DecodeLegacyCodePage(std::string_view bytes, unsigned codePage) {
    auto text = IconvToUtf16(IconvName(codePage).c_str(), bytes);
    // IconvName makes a name for any number, so one that cannot be converted shows up only here.
    if (!text) throw Error(u"Code page " + AsciiToUtf16(std::to_string(codePage)) + u" cannot be converted.");
    return std::move(*text);
}

}  // namespace varn::net::detail
