#pragma once
// The worker's HTTP client, shaped after the run-time library's THTTPClient:
// a client object carries ordered custom headers, proxy settings and a cookie
// store, and sends synchronous requests through a transport. The transport is
// WinHTTP on Windows (HttpTransport_win.cpp) and a scripted fake in native
// tests, so every client's requests can be checked byte for byte.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::net {

struct Header {
    std::u16string name;
    std::u16string value;
    bool operator==(const Header&) const = default;
};

// What a URL parser split out of the proxy URL (ApplySystemProxy).
struct ProxySettings {
    std::u16string scheme;
    std::u16string host;
    int port = 0;
    std::u16string userName;
    std::u16string password;
    bool operator==(const ProxySettings&) const = default;
};

struct HttpRequest {
    std::u16string method;        // sent as given ("POST", or "get" for the fetcher)
    std::u16string url;           // absolute
    std::vector<Header> headers;  // in the order they go to the request
    std::string body;             // raw bytes
    // The proxy's host and port; its scheme is not used (proxies are spoken
    // to in plain HTTP, https goes through CONNECT). With a user name the
    // credentials answer a 407 challenge once.
    std::optional<ProxySettings> proxy;
    bool followRedirects = true;
    unsigned timeoutMs = 0;  // 0: the transport's defaults, else every phase
};

struct HttpResponse {
    int status = 0;
    std::vector<Header> headers;  // in the order received
    // Content-Encoding gzip/deflate already decoded (DecodeContentEncoding);
    // the headers still name the encoding as it came.
    std::string body;
    // First header of that name (ASCII case-insensitive), or empty.
    std::u16string HeaderValue(std::u16string_view name) const;
    // The charset parameter of Content-Type, unquoted, or empty.
    std::u16string Charset() const;
};

// The reply headers of raw "Name: value" CR LF text after the status line (as
// WinHTTP gives them), in order. A folded line (one that begins with a blank)
// continues the previous value after one blank; every value, joined or not,
// is trimmed of blanks. Lines without ":" are dropped.
std::vector<Header> ParseRawHeaders(std::u16string_view raw);

class IHttpTransport {
public:
    virtual ~IHttpTransport() = default;
    // Throws varn::Error when no reply arrives (refused, time-out, TLS, bad
    // URL, a header that would break the request) or the body cannot be
    // decoded. An HTTP error status is a reply like any other.
    virtual HttpResponse Send(const HttpRequest& request) = 0;
};

// WinHTTP on Windows; elsewhere a transport whose every Send throws.
std::unique_ptr<IHttpTransport> MakeSystemTransport();

}  // namespace varn::net
