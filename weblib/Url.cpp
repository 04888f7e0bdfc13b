/*
 * Splits text into URL parts in two ways: ParseUrl takes a whole URL, while ParseProxyServer takes
 * a proxy text, removes its scheme and user info itself and hands what is left to ParseUrl. Both
 * cut views from the outside in, so that each search sees only the piece it applies to. Whatever
 * cannot be split ends in Reject, whose message names the kind of fault and never the text.
 * Nothing is kept between calls.
 */
#include "weblib/Url.h"

#include "base/Error.h"
#include "base/Str.h"

namespace varn::weblib {
namespace {

constexpr auto npos = std::u16string_view::npos;

[[noreturn]] void Reject(std::u16string_view why) { throw Error(u"Invalid URL: " + std::u16string(why)); }

bool IsAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsSchemeUnit(char16_t c) { return IsAlpha(c) || IsDigit(c) || c == u'+' || c == u'-' || c == u'.'; }

bool IsScheme(std::u16string_view text) {
    if (text.empty() || !IsAlpha(text[0])) return false;
    for (char16_t c : text)
        if (!IsSchemeUnit(c)) return false;
    return true;
}

std::u16string ParseScheme(std::u16string_view scheme) {
    // A bad first unit and a bad later one differ only in the message: "1a" gives "missing
    // scheme", "a_b" gives "bad scheme".
    if (scheme.empty() || !IsAlpha(scheme[0])) Reject(u"missing scheme");
    if (!IsScheme(scheme)) Reject(u"bad scheme");
    return AsciiLower(scheme);
}

// %HH runs are UTF-8 bytes; a '%' that does not start one stays as it is.
std::u16string PercentDecode(std::u16string_view text) {
    std::u16string out;
    std::string bytes;
    // Bytes are gathered until a run ends, because one character may span several escapes:
    // "%E5%80%BC" must reach the decoder as three bytes to come out as one unit.
    auto flush = [&] {
        out += Utf8ToUtf16Lenient(bytes);
        bytes.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%4" at the end stays literal.
        if (text[i] == u'%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
            continue;
        }
        flush();
        out.push_back(text[i]);
    }
    flush();
    return out;
}

// A registered name (letters, digits, -._~ %, sub-delims, any non-ASCII
// unit) or a bracketed IPv6 literal.
void CheckHost(std::u16string_view host) {
    if (!host.empty() && host.front() == u'[') {
        // At least one unit must stand between the brackets, so "[]" is refused.
        if (host.size() < 3 || host.back() != u']') Reject(u"bad IPv6 host");
        for (char16_t c : host.substr(1, host.size() - 2))
            if (HexDigitValue(c) < 0 && c != u':' && c != u'.') Reject(u"bad IPv6 host");
        return;
    }
    // There is no ':' here: ParseUrl cuts the port at the last one, so "a:b:80" leaves the host
    // "a:b", which fails.
    constexpr std::u16string_view allowed = u"-._~%!$&'()*+,;=";
    for (char16_t c : host)
        if (c < 128 && !IsAlpha(c) && !IsDigit(c) && allowed.find(c) == npos) Reject(u"bad host");
}

int ParsePort(std::u16string_view digits) {
    int port = 0;
    for (char16_t c : digits) {
        if (!IsDigit(c)) Reject(u"bad port");
        port = port * 10 + (c - u'0');
        // Checked after every digit, so a long run of digits is refused before port can overflow.
        if (port > 65535) Reject(u"port out of range");
    }
    return port;
}

}  // namespace

int DefaultPort(std::u16string_view scheme) {
    const std::u16string upper = AsciiUpper(scheme);
    if (upper == u"HTTPS") return 443;
    if (upper == u"HTTP") return 80;
    return 0;
}

UrlParts ParseUrl(std::u16string_view url) {
    UrlParts parts;
    const size_t colon = url.find(u':');
    if (colon == npos) Reject(u"missing scheme");
    parts.scheme = ParseScheme(url.substr(0, colon));
    if (url.substr(colon + 1, 2) != u"//") Reject(u"missing \"//\"");

    std::u16string_view authority = url.substr(colon + 3);
    // Cut first, so that an '@' or ':' in a path or query is not taken for user info or a port.
    const size_t restAt = authority.find_first_of(u"/?#");
    if (restAt != npos) {
        parts.rest = authority.substr(restAt);
        authority = authority.substr(0, restAt);
    }

    // The last '@' ends the user info: a password may hold an unescaped '@'.
    const size_t at = authority.rfind(u'@');
    if (at != npos) {
        const std::u16string_view userInfo = authority.substr(0, at);
        const size_t split = userInfo.find(u':');
        parts.userName = PercentDecode(userInfo.substr(0, split));
        if (split != npos) parts.password = PercentDecode(userInfo.substr(split + 1));
        authority = authority.substr(at + 1);
    }

    // The port follows the last ':' that is not inside an IPv6 literal.
    const size_t bracket = authority.rfind(u']');
    const size_t portColon = authority.rfind(u':');
    std::u16string_view host = authority;
    parts.port = DefaultPort(parts.scheme);
    // In "[::1]:8080" the bracket is at 4 and the colon at 5, so a port follows; in "[::1]" the
    // last colon is at 2, inside the literal, and the default port stays.
    if (portColon != npos && (bracket == npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        const std::u16string_view digits = authority.substr(portColon + 1);
        if (!digits.empty()) parts.port = ParsePort(digits);  // "host:" means the default port
    }
    CheckHost(host);
    parts.host = host;
    return parts;
}

UrlParts ParseProxyServer(std::u16string_view server, std::u16string_view impliedScheme) {
    std::u16string scheme(impliedScheme);
    std::u16string_view authority = server;
    // Only a scheme's syntax before "://" makes one: in "me:pa://ss@host" the
    // "://" belongs to the password.
    const size_t mark = server.find(u"://");
    if (mark != npos && IsScheme(server.substr(0, mark))) {
        scheme = AsciiLower(server.substr(0, mark));
        if (scheme != u"http" && scheme != u"https") Reject(u"the proxy's scheme is neither http nor https");
        authority.remove_prefix(mark + 3);
    }

    std::u16string userName, password;
    const size_t at = authority.rfind(u'@');
    if (at != npos) {
        const std::u16string_view userInfo = authority.substr(0, at);
        const size_t split = userInfo.find(u':');
        userName = PercentDecode(userInfo.substr(0, split));
        if (split != npos) password = PercentDecode(userInfo.substr(split + 1));
        authority.remove_prefix(at + 1);
    }

    UrlParts parts = ParseUrl(scheme + u"://" + std::u16string(authority));
    if (parts.host.empty()) Reject(u"no proxy host");
    // A pasted address may end in '/'; anything after it is a page, not a proxy.
    if (!parts.rest.empty() && parts.rest != u"/") Reject(u"a path after the proxy");
    // ParseUrl accepts a written 0, and also gives 0 for an implied scheme that has no default
    // port.
    if (parts.port == 0) Reject(u"port 0");
    parts.rest.clear();
    parts.userName = std::move(userName);
    parts.password = std::move(password);
    return parts;
}

}  // namespace varn::weblib
