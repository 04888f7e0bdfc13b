#include <iconv.h>

#include <cerrno>
#include <string>

#include "base/Error.h"
#include "base/Str.h"
#include "net/Charset.h"

namespace varn::net::detail {
namespace {

class Iconv {
public:
    explicit Iconv(const std::string& from) : cd_(iconv_open("UTF-16LE", from.c_str())) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// iconv's name for a Windows code page.
std::string IconvName(unsigned codePage) {
    if (codePage >= 28591 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
    switch (codePage) {
        case 54936: return "GB18030";
        case 20932: return "EUC-JP";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 20127: return "ASCII";
        default: return "CP" + std::to_string(codePage);
    }
}

}  // namespace

std::u16string DecodeLegacyCodePage(std::string_view bytes, unsigned codePage) {
    Iconv cd(IconvName(codePage));
    if (!cd.ok()) throw Error(u"Code page " + AsciiToUtf16(std::to_string(codePage)) + u" cannot be converted.");
    std::u16string out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t buf[256];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        out.append(buf, (sizeof buf - oLeft) / 2);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An unmapped or cut-off byte: replace it, as Windows does, and go on.
            out.push_back(u'\uFFFD');
            ++in;
            --inLeft;
        }
    }
    return out;
}

}  // namespace varn::net::detail
