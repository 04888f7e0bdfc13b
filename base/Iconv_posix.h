#pragma once
// iconv stands in for the Windows code page tables in the native build.
#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace varn {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (Ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

private:
    iconv_t cd_;
};

// The bytes of an iconv charset as UTF-16; an unmapped or cut-off byte
// becomes U+FFFD, as Windows' converter does. nullopt when iconv does not
// know the charset.
std::optional<std::u16string> IconvToUtf16(const char* charset, std::string_view bytes);

}  // namespace varn
