#include <cerrno>

#include "base/Gbk.h"
#include "base/Iconv_posix.h"

namespace varn {

std::u16string GbkToUtf16(std::string_view gbk) { return IconvToUtf16("CP936", gbk).value_or(std::u16string()); }

std::string Utf16ToGbk(std::u16string_view text) {
    Iconv cd("CP936", "UTF-16LE");
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // One character at a time so an unmappable one becomes '?' alone; a
        // high surrogate takes its neighbour only when that is a low one.
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        const size_t n = pair ? 2 : 1;
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
        size_t inLeft = n * 2;
        char buf[8];
        char* o = buf;
        size_t oLeft = sizeof buf;
        if (iconv(cd.Get(), &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) {
            iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
        } else {
            out.append(buf, sizeof buf - oLeft);
        }
        i += n - 1;
    }
    return out;
}

}  // namespace varn
