#pragma once
// The page fetcher's request object: the operations of WinHttp.WinHttpRequest
// that FetchPage uses, over the worker's HTTP transport. The COM object itself
// is not used because it accepts SetProxy and then ignores it under Wine;
// the transport gives a proxy to WinHTTP when the session is opened, which
// both Wine and Windows honour.
//
// One object serves one request: Open, headers and options, Send, then the
// reply. Operations out of that order throw varn::Error, as the COM object
// fails them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Http.h"

namespace varn::weblib {

// Option indexes of WinHttpRequest that this object knows.
inline constexpr int WinHttpRequestOption_EnableRedirects = 6;
// SetProxy settings.
inline constexpr int HTTPREQUEST_PROXYSETTING_DIRECT = 1;
inline constexpr int HTTPREQUEST_PROXYSETTING_PROXY = 2;

class WebRequest {
public:
    explicit WebRequest(net::IHttpTransport& transport) : transport_(transport) {}
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // The verb goes on the wire exactly as given. Only synchronous requests
    // exist here: async must be false.
    void Open(std::u16string_view verb, std::u16string_view url, bool async);
    // Setting a header again (any letter case) replaces its value in place.
    void SetRequestHeader(std::u16string_view name, std::u16string_view value);
    // Only WinHttpRequestOption_EnableRedirects; redirects are followed
    // until it is set to false.
    void PutOption(int option, bool value);
    // HTTPREQUEST_PROXYSETTING_PROXY with a server as ParseProxyServer reads
    // it ("host[:port]", port 80 when none is given and no https:// is
    // written) sends the request through that proxy; DIRECT sends it
    // straight. A server text it cannot understand throws.
    void SetProxy(int setting, std::u16string_view server = {});
    // Name resolution, connection, sending and receiving each give up after
    // their time. The transport has one limit for every phase, so the four
    // must be equal (the fetcher always passes one value four times).
    void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
    // Blocks until the whole reply is in; the body text goes out as UTF-8.
    // Throws varn::Error on every transport failure. An HTTP error status is
    // a reply like any other.
    void Send(std::u16string_view body = {});

    // The reply body bytes (Content-Encoding already undone), any status.
    const std::string& ResponseBody() const;
    // The reply's header lines, "Name: value" each ended by CR LF, in the
    // order received; no status line.
    std::u16string GetAllResponseHeaders() const;

private:
    const net::HttpResponse& Reply() const;

    net::IHttpTransport& transport_;
    bool opened_ = false;
    net::HttpRequest request_;
    std::optional<net::HttpResponse> reply_;
};

}  // namespace varn::weblib
