#pragma once
// The address of a web service as the run-time settings name one: scheme,
// host and optional port, and nothing more, because the programs append
// their own fixed paths to it.
#include <string_view>

namespace varn {

// "http://" or "https://" (lower case), a host (a name or IPv4 address of
// letters, digits, "-" and ".", or an IPv6 address in brackets), and
// optionally ":" and a port from 1 to 65535. No user info, path, query,
// fragment or trailing "/".
bool IsServiceAddress(std::u16string_view text);

}  // namespace varn
