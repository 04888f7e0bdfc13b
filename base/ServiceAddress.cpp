/*
 * Checks the form of a service address without contacting anything. IsServiceAddress strips the
 * scheme, splits the rest into host and port and hands each to its checker. Paths, queries and
 * user info are kept out because the checkers accept no "/", "?" or "@".
 */
#include "base/ServiceAddress.h"

namespace varn {
namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsHexDigit(char16_t c) { return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

constexpr unsigned kHighestPort = 65535;

bool IsNameHost(std::u16string_view host) {
    if (host.empty() || host.front() == u'.' || host.front() == u'-' || host.back() == u'.') return false;
    for (const char16_t c : host)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'-' && c != u'.') return false;
    return host.find(u"..") == std::u16string_view::npos;
}

// Filters characters and does not parse IPv6: "[::1]" passes, "[abc]" fails for want of a colon.
bool IsBracketedHost(std::u16string_view host) {
    if (host.size() < 4 || host.front() != u'[' || host.back() != u']') return false;
    for (const char16_t c : host.substr(1, host.size() - 2))
        if (!IsHexDigit(c) && c != u':' && c != u'.') return false;
    return host.find(u':') != std::u16string_view::npos;
}

bool IsPort(std::u16string_view port) {
    // Five digits keep value at 99999 or less, so the sum cannot overflow; leading zeros count
    // towards the five.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (const char16_t c : port) {
        if (!IsAsciiDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    return value >= 1 && value <= kHighestPort;
}

}  // namespace

bool IsServiceAddress(std::u16string_view text) {
    std::u16string_view rest;
    if (text.starts_with(u"http://")) {
        rest = text.substr(7);
    } else if (text.starts_with(u"https://")) {
        rest = text.substr(8);
    } else {
        return false;
    }
    // The port's colon is the last one after an IPv6 address's bracket.
    const size_t close = rest.find(u']');
    // In "[::1]:80" the bracket is at 4, so the search starts there and finds the colon at 5, not
    // those inside the address. Without a colon, npos makes the host the whole rest.
    const size_t colon = rest.find(u':', close == std::u16string_view::npos ? 0 : close);
    if (close == std::u16string_view::npos && rest.find(u'[') != std::u16string_view::npos) return false;
    const std::u16string_view host = rest.substr(0, colon);
    if (colon != std::u16string_view::npos && !IsPort(rest.substr(colon + 1))) return false;
    if (host.empty()) return false;
    return host.front() == u'[' ? IsBracketedHost(host) : IsNameHost(host);
}

}  // namespace varn
