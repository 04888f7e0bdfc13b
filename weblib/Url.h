#pragma once
// Splits an absolute URL "scheme://[user[:password]@]host[:port][/rest]".
// Used for the proxy URL, where ProxySettings needs the parts one by one.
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
//
// An empty host is accepted ("https://" splits into scheme https, empty host,
// port 443): it is what an enabled system proxy with an empty server gives,
// and ApplySystemProxy treats it as no proxy, as browsers do, instead of
// raising an error box over a harmless setting.
//
// The message never repeats the URL, which may carry a password.
UrlParts ParseUrl(std::u16string_view url);

// The scheme's default port: 80 for http, 443 for https (any letter case), else 0.
int DefaultPort(std::u16string_view scheme);

}  // namespace varn::weblib
