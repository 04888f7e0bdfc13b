#pragma once
// Splits an absolute URL "scheme://[user[:password]@]host[:port][/rest]",
// and the system proxy's server, where ProxySettings needs the parts one by
// one.
#include <string>
#include <string_view>

namespace varn::weblib {

struct UrlParts {
    std::u16string scheme;    // lower case
    std::u16string host;      // as written; an IPv6 literal keeps its brackets; may be empty
    int port = 0;             // the given port, else 80 for http, 443 for https, else 0
    std::u16string userName;  // percent-decoded (UTF-8), up to the first ':' of the user info
    std::u16string password;  // percent-decoded (UTF-8), after that ':'
    std::u16string rest;      // path, query and fragment as written, from the first '/', '?' or '#'
};

// Throws varn::Error on a URL it cannot split: a missing or malformed scheme,
// no "//" after it, a port that is not all digits or above 65535, or a host
// holding characters no host name can hold (blanks, a second ':', ...).
// An empty host is accepted ("https://" splits into scheme https, empty host,
// port 443).
//
// The message never repeats the URL, which may carry a password.
UrlParts ParseUrl(std::u16string_view url);

// Splits a proxy server as the Internet settings and policies hold it:
// "[scheme://][user[:password]@]host[:port][/]", the scheme http or https in
// any letter case. The user info runs to the last '@', so a password may
// hold '/', '?', '#', ':' or '@', which would end a URL's user info or
// authority; user name and password are percent-decoded. A text without a
// scheme speaks impliedScheme, and without a port the scheme's default port
// applies; rest is always empty.
//
// Throws varn::Error, never repeating the text, on one that names no such
// server: another scheme ("socks://"), no host, a path, a port of 0, or what
// ParseUrl refuses in host and port.
UrlParts ParseProxyServer(std::u16string_view server, std::u16string_view impliedScheme);

// The scheme's default port: 80 for http, 443 for https (any letter case), else 0.
int DefaultPort(std::u16string_view scheme);

}  // namespace varn::weblib
