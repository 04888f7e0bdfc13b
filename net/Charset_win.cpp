/*
 * Converts legacy code pages to UTF-16 with MultiByteToWideChar, called once to measure and once
 * to fill.
 */
#include <windows.h>

#include "base/Error.h"
#include "base/Str.h"
#include "net/Charset.h"

namespace varn::net::detail {

std::u16string DecodeLegacyCodePage(std::string_view bytes, unsigned codePage) {
    // MultiByteToWideChar rejects a zero length, so an empty body would otherwise end in the throw
    // below.
    if (bytes.empty()) return {};
    // No MB_ERR_INVALID_CHARS: unmapped bytes become the code page's default.
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    const DWORD err = GetLastError();
    if (n <= 0) {
        throw Error(u"Code page " + AsciiToUtf16(std::to_string(codePage)) + u" cannot be converted (error " +
                    AsciiToUtf16(std::to_string(err)) + u").");
    }
    // The input length is passed explicitly, so n counts no terminator and the string needs no
    // trimming.
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, out.data(), n);
    return FromWide(out);
}

}  // namespace varn::net::detail
