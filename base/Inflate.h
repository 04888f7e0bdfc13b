#pragma once
// Deflate decompression, shared by the HTTP reply decoder and the ZIP reader.
#include <cstddef>
#include <string>
#include <string_view>

namespace varn {

// How the deflate stream is wrapped.
enum class DeflateWrapping { Raw, Zlib, Gzip };

enum class InflateStatus {
    Done,         // the stream ended; bytes after its end are ignored
    TooLarge,     // it would expand beyond maxBytes
    Corrupt,      // damaged, or the input ends before the stream does
    Unavailable,  // the decompressor could not be set up
};

// Inflates `packed` into `out` (replacing its content). `expectedBytes`, when
// known, sizes the buffer up front so a stream of that size is written once.
[[nodiscard]] InflateStatus Inflate(std::string_view packed, DeflateWrapping wrapping, size_t maxBytes,
                                    std::string& out, size_t expectedBytes = 0);

}  // namespace varn
