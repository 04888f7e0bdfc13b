/*
 * Builds one HTTP request step by step and hands it to the transport in a single blocking call.
 * Open starts from a blank request, so headers, options, proxy and time-outs set before it are
 * lost. The setters then fill request_, and Send stores the answer in reply_, which both readers
 * reach through Reply. A setter that throws leaves request_ as it was.
 */
#include "weblib/WebRequest.h"

#include <algorithm>

#include "base/Error.h"
#include "base/Str.h"
#include "weblib/Url.h"

namespace varn::weblib {

void WebRequest::Open(std::u16string_view verb, std::u16string_view url, bool async) {
    if (async) throw Error(u"Only synchronous requests are supported.");
    request_ = net::HttpRequest{};
    request_.method = verb;
    request_.url = url;
    request_.followRedirects = true;
    // The earlier reply goes too, so a Send that throws leaves none that could be read as the new
    // one.
    reply_.reset();
    opened_ = true;
}

void WebRequest::SetRequestHeader(std::u16string_view name, std::u16string_view value) {
    if (!opened_) throw Error(u"SetRequestHeader before Open.");
    auto& headers = request_.headers;
    const auto it = std::find_if(
        headers.begin(), headers.end(), [name](const net::Header& h) { return EqualsNoCase(h.name, name); });
    if (it != headers.end()) {
        // Only the value changes: the name keeps its first spelling and its place in the order.
        it->value = value;
    } else {
        headers.push_back({std::u16string(name), std::u16string(value)});
    }
}

void WebRequest::PutOption(int option, bool value) {
    if (option != WinHttpRequestOption_EnableRedirects) throw Error(u"Unsupported request option.");
    request_.followRedirects = value;
}

void WebRequest::SetProxy(int setting, std::u16string_view server) {
    if (setting == HTTPREQUEST_PROXYSETTING_DIRECT) {
        request_.proxy.reset();
        return;
    }
    if (setting != HTTPREQUEST_PROXYSETTING_PROXY) throw Error(u"Unsupported proxy setting.");
    // A proxy is spoken to in plain HTTP, so a bare host takes port 80.
    UrlParts parts = ParseProxyServer(server, u"http");
    request_.proxy = net::ProxySettings{std::move(parts.scheme),
                                        std::move(parts.host),
                                        parts.port,
                                        std::move(parts.userName),
                                        std::move(parts.password)};
}

void WebRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
    // Once the four are known to be equal, testing one for a positive value covers them all, and
    // the cast below cannot wrap.
    if (resolveMs != connectMs || connectMs != sendMs || sendMs != receiveMs || resolveMs <= 0) {
        throw Error(u"The time-outs must be one positive value for every phase.");
    }
    request_.timeoutMs = static_cast<unsigned>(resolveMs);
}

void WebRequest::Send(std::u16string_view body) {
    if (!opened_) throw Error(u"Send before Open.");
    request_.body = Utf16ToUtf8(body);
    reply_ = transport_.Send(request_);
}

// The reference points into reply_ and is good until the next Open or Send.
const net::HttpResponse& WebRequest::Reply() const {
    if (!reply_) throw Error(u"The response is not available before Send has completed.");
    return *reply_;
}

const std::string& WebRequest::ResponseBody() const { return Reply().body; }

std::u16string WebRequest::GetAllResponseHeaders() const {
    std::u16string text;
    for (const net::Header& h : Reply().headers) text += h.name + u": " + h.value + u"\r\n";
    return text;
}

}  // namespace varn::weblib
