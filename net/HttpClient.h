#pragma once
// THTTPClient: the client object each job creates, fills and releases.
// Custom headers keep the order in which they were first set; a form post
// puts its Content-Type ahead of them. Cookies from Set-Cookie replies are
// kept per client and sent back on its later requests.
//
// Headers of a request, in order: the leading headers (Post: Content-Type),
// the custom headers (a custom header named like a leading one is left out),
// then "Cookie" with the stored cookies, unless the caller set a Cookie header
// itself: a caller's Cookie header is sent as set and the stored cookies stay
// unsent, so the caller decides the whole cookie text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Http.h"

namespace varn::net {

class THTTPClient {
public:
    explicit THTTPClient(IHttpTransport& transport);
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    // Sets a custom header; setting a name again (in any letter case) replaces
    // its value in place. An empty value is sent as an empty header.
    void SetHeader(std::u16string_view name, std::u16string_view value);
    void RemoveHeader(std::u16string_view name);

    // Replaces any proxy settings the client had.
    void SetProxy(const ProxySettings& proxy) { proxy_ = proxy; }
    const std::optional<ProxySettings>& Proxy() const { return proxy_; }

    void SetTimeoutMs(unsigned ms) { timeoutMs_ = ms; }
    void SetFollowRedirects(bool on) { followRedirects_ = on; }

    // POST with the body as given; contentType (if not empty) goes first.
    HttpResponse Post(std::u16string_view url, std::string body, std::u16string_view contentType);
    HttpResponse Get(std::u16string_view url);
    // Any verb; the building block of the two above.
    HttpResponse Execute(std::u16string_view method, std::u16string_view url, std::string body,
                         std::vector<Header> leadingHeaders);

    // The stored cookies as a Cookie header value ("a=1; b=2"), or empty.
    // Set-Cookie keeps name=value (attributes are ignored); a name seen again
    // replaces the value and keeps its place.
    std::u16string CookieHeader() const;

private:
    void KeepCookies(const HttpResponse& response);

    IHttpTransport& transport_;
    std::vector<Header> headers_;
    std::optional<ProxySettings> proxy_;
    std::vector<Header> cookies_;  // name/value, in first-seen order
    unsigned timeoutMs_ = 0;
    bool followRedirects_ = true;
};

// The reply body as text: decoded with the charset the Content-Type names;
// with no charset, or "utf-8" in any letter case, strictly as UTF-8 (invalid
// bytes throw varn::Error). Other charsets go through the platform's code
// page tables; an unknown charset throws.
std::u16string ReplyText(const HttpResponse& response);

}  // namespace varn::net
