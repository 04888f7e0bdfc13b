/*
 * Decodes through a fixed buffer of 256 units, appending each round's output until no input is
 * left.
 */
#include "base/Iconv_posix.h"

#include <cerrno>

namespace varn {

std::optional<std::u16string> IconvToUtf16(const char* charset, std::string_view bytes) {
    Iconv cd("UTF-16LE", charset);
    if (!cd.Ok()) return std::nullopt;
    std::u16string out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t buf[256];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, (sizeof buf - oLeft) / 2);
        // E2BIG only means that buf is full; after other errors one byte is skipped, so the loop
        // still moves on.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back(u'\uFFFD');
            ++in;
            --inLeft;
        }
    }
    return out;
}

}  // namespace varn
