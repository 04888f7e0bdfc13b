#include <iconv.h>

#include <cerrno>

#include "base/Gbk.h"

namespace varn {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
    Iconv cd("UTF-16LE", "CP936");
    std::u16string out;
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char16_t buf[256];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, (sizeof buf - oLeft) / 2);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back(u'\uFFFD');  // invalid or truncated byte: skip it
            ++in;
            --inLeft;
        }
    }
    return out;
}

std::string Utf16ToGbk(std::u16string_view text) {
    Iconv cd("CP936", "UTF-16LE");
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // One character at a time so an unmappable one becomes '?' alone.
        size_t n = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
        size_t inLeft = n * 2;
        char buf[8];
        char* o = buf;
        size_t oLeft = sizeof buf;
        if (iconv(cd.get(), &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) {
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            out.push_back('?');
        } else {
            out.append(buf, sizeof buf - oLeft);
        }
        i += n - 1;
    }
    return out;
}

}  // namespace varn
