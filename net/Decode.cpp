#include "net/Decode.h"

#include <zlib.h>

#include <vector>

#include "base/Error.h"
#include "base/Str.h"
#include "net/Http.h"

namespace varn::net {
namespace {

class Inflater {
public:
    explicit Inflater(int windowBits) {
        if (inflateInit2(&z_, windowBits) != Z_OK) throw Error(u"The decompressor could not be initialised.");
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream* get() { return &z_; }

private:
    z_stream z_{};
};

std::string Inflate(std::string_view in, int windowBits, size_t maxBytes, std::u16string_view coding) {
    Inflater inflater(windowBits);
    z_stream* z = inflater.get();
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z->avail_in = static_cast<uInt>(in.size());
    std::string out;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        z->next_out = reinterpret_cast<Bytef*>(chunk.data());
        z->avail_out = static_cast<uInt>(chunk.size());
        const int rc = inflate(z, Z_NO_FLUSH);
        const size_t produced = chunk.size() - z->avail_out;
        if (out.size() + produced > maxBytes) {
            throw Error(u"The " + std::u16string(coding) + u" reply body expands beyond the size limit.");
        }
        out.append(chunk.data(), produced);
        if (rc == Z_STREAM_END) return out;
        // Z_BUF_ERROR with input left cannot happen (output space was given),
        // so it means the input ended before the stream did.
        if (rc != Z_OK) throw Error(u"The " + std::u16string(coding) + u" reply body is corrupt or truncated.");
    }
}

bool HasZlibHeader(std::string_view s) {
    if (s.size() < 2) return false;
    const auto cmf = static_cast<unsigned char>(s[0]);
    const auto flg = static_cast<unsigned char>(s[1]);
    return (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

// Undoes one coding; false when the coding is not one we know.
bool DecodeOne(std::u16string_view coding, std::string& body, size_t maxBytes) {
    if (coding.empty() || EqualsNoCase(coding, u"identity")) return true;
    if (EqualsNoCase(coding, u"gzip") || EqualsNoCase(coding, u"x-gzip")) {
        body = Inflate(body, 16 + MAX_WBITS, maxBytes, u"gzip");
        return true;
    }
    if (EqualsNoCase(coding, u"deflate")) {
        body = Inflate(body, HasZlibHeader(body) ? MAX_WBITS : -MAX_WBITS, maxBytes, u"deflate");
        return true;
    }
    return false;
}

}  // namespace

std::string DecodeContentEncoding(std::u16string_view encoding, std::string body, size_t maxBytes) {
    if (body.empty()) return body;
    // Codings are listed in the order they were applied; undo from the end.
    while (!encoding.empty()) {
        const size_t comma = encoding.rfind(u',');
        const std::u16string_view coding = TrimBlanks(comma == std::u16string_view::npos ? encoding : encoding.substr(comma + 1));
        if (!DecodeOne(coding, body, maxBytes)) break;
        encoding = comma == std::u16string_view::npos ? std::u16string_view() : encoding.substr(0, comma);
        if (body.empty()) break;
    }
    return body;
}

}  // namespace varn::net
