#pragma once
// MD5 (RFC 1321): BCrypt on Windows, OpenSSL elsewhere.
#include <array>
#include <cstdint>
#include <string_view>

namespace varn::worker {

using Md5Digest = std::array<uint8_t, 16>;

// Throws varn::Error only when the platform's hash provider is unusable.
Md5Digest Md5(std::string_view bytes);

}  // namespace varn::worker
