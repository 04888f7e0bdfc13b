/*
 * Inflates a stream held in memory with zlib, into a string that doubles until the stream ends,
 * fails or passes the caller's limit. Stream owns zlib's state, so each return from Inflate also
 * frees it.
 */
#include "base/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace varn {
namespace {

constexpr size_t kFirstChunk = 64 * 1024;

int WindowBits(DeflateWrapping wrapping) {
    switch (wrapping) {
    case DeflateWrapping::Raw:
        return -MAX_WBITS;
    case DeflateWrapping::Zlib:
        return MAX_WBITS;
    case DeflateWrapping::Gzip:
        // zlib takes 16 added to the window bits as a request for a gzip wrapper; the negative
        // value above means no wrapper at all.
        return 16 + MAX_WBITS;
    }
    return MAX_WBITS;
}

class Stream {
public:
    explicit Stream(int windowBits) { ok_ = inflateInit2(&z_, windowBits) == Z_OK; }
    ~Stream() {
        if (ok_) inflateEnd(&z_);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    bool ok() const { return ok_; }
    z_stream* get() { return &z_; }

private:
    z_stream z_{};
    bool ok_ = false;
};

}  // namespace

InflateStatus Inflate(std::string_view packed, DeflateWrapping wrapping, size_t maxBytes, std::string& out,
                      size_t expectedBytes) {
    out.clear();
    Stream stream(WindowBits(wrapping));
    if (!stream.ok()) return InflateStatus::Unavailable;
    z_stream* z = stream.get();
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z->avail_in = static_cast<uInt>(packed.size());
    // One byte past the limit is room enough to see a stream overrun it.
    const size_t room = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    size_t produced = 0;
    // With expectedBytes 1000 and a limit no lower, the buffer starts at 1001, so a stream of that
    // size never needs it to grow.
    out.resize(std::min(room, expectedBytes ? expectedBytes + 1 : kFirstChunk));
    for (;;) {
        if (produced == out.size()) {
            if (produced > maxBytes) return InflateStatus::TooLarge;
            out.resize(std::min(room, std::max(out.size() * 2, kFirstChunk)));
        }
        // avail_out is a 32-bit count, so a larger free area is offered in slices.
        const size_t space = std::min<size_t>(out.size() - produced, UINT32_MAX);
        z->next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z->avail_out = static_cast<uInt>(space);
        const int rc = inflate(z, Z_NO_FLUSH);
        produced += space - z->avail_out;
        if (produced > maxBytes) return InflateStatus::TooLarge;
        if (rc == Z_STREAM_END) {
            // Only here is out cut to its real size; after TooLarge or Corrupt its length says
            // nothing about the bytes produced.
            out.resize(produced);
            return InflateStatus::Done;
        }
        // Z_BUF_ERROR with output space left means the input ended before
        // the stream did.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z->avail_out == 0)) return InflateStatus::Corrupt;
    }
}

}  // namespace varn
