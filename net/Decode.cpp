#include "net/Decode.h"

#include "base/Error.h"
#include "base/Inflate.h"
#include "base/Str.h"
#include "net/Http.h"

namespace varn::net {
namespace {

std::string Inflate(std::string_view in, DeflateWrapping wrapping, size_t maxBytes, std::u16string_view coding) {
    std::string out;
    switch (varn::Inflate(in, wrapping, maxBytes, out)) {
    case InflateStatus::Done:
        return out;
    case InflateStatus::TooLarge:
        throw Error(u"The " + std::u16string(coding) + u" reply body expands beyond the size limit.");
    case InflateStatus::Corrupt:
        throw Error(u"The " + std::u16string(coding) + u" reply body is corrupt or truncated.");
    case InflateStatus::Unavailable:
        break;
    }
    throw Error(u"The decompressor could not be initialised.");
}

// The zlib header: method 8 (deflate), a window of at most 32 KiB, and a
// check value that makes the first two bytes a multiple of 31.
constexpr unsigned kDeflateMethod = 8;

bool HasZlibHeader(std::string_view s) {
    if (s.size() < 2) return false;
    const auto cmf = static_cast<unsigned char>(s[0]);
    const auto flg = static_cast<unsigned char>(s[1]);
    return (cmf & 0x0F) == kDeflateMethod && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

// Undoes one coding; false when the coding is not one we know.
bool DecodeOne(std::u16string_view coding, std::string& body, size_t maxBytes) {
    if (coding.empty() || EqualsNoCase(coding, u"identity")) return true;
    if (EqualsNoCase(coding, u"gzip") || EqualsNoCase(coding, u"x-gzip")) {
        body = Inflate(body, DeflateWrapping::Gzip, maxBytes, u"gzip");
        return true;
    }
    if (EqualsNoCase(coding, u"deflate")) {
        body = Inflate(body, HasZlibHeader(body) ? DeflateWrapping::Zlib : DeflateWrapping::Raw, maxBytes, u"deflate");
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
        const std::u16string_view coding =
            TrimBlanks(comma == std::u16string_view::npos ? encoding : encoding.substr(comma + 1));
        if (!DecodeOne(coding, body, maxBytes)) break;
        encoding = comma == std::u16string_view::npos ? std::u16string_view() : encoding.substr(0, comma);
        if (body.empty()) break;
    }
    return body;
}

}  // namespace varn::net
