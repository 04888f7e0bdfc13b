#pragma once
// Content-Encoding of reply bodies. WinHTTP's own decompression is not
// available everywhere (Wine rejects the option), so replies are decoded
// here, with zlib, before anyone reads them.
#include <cstddef>
#include <string>
#include <string_view>

namespace varn::net {

// A reply that inflates beyond this is refused rather than allowed to eat the
// 32-bit worker's address space: no page this program reads comes near it.
inline constexpr size_t kMaxDecodedBody = size_t{256} << 20;

// Decodes a body sent with the given Content-Encoding value:
// - empty or "identity": as is;
// - "gzip" / "x-gzip": gzip;
// - "deflate": zlib-wrapped or raw deflate, told apart by the zlib header
//   (servers send either, and browsers accept both);
// - a list ("deflate, gzip") is undone from the last coding to the first;
// - any other coding: the body is left as it came, from that coding on.
// An empty body stays empty (servers label 204/304 replies too). A corrupt or
// truncated stream, or output beyond maxBytes, throws varn::Error. Bytes after
// the end of a complete stream are ignored, as browsers do.
std::string DecodeContentEncoding(std::u16string_view encoding, std::string body, size_t maxBytes = kMaxDecodedBody);

}  // namespace varn::net
