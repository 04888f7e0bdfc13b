/*
 * Builds requests from the client's stored settings, sends them through the transport and
 * remembers the cookies that come back. Post and Get both end in Execute, which merges the
 * headers, adds the cookie text from CookieHeader, sends, and passes the reply to KeepCookies.
 * Cookies stored by one call therefore go out with the next. ReplyText stands apart from the
 * client and needs only a response.
 */
#include "net/HttpClient.h"

#include <algorithm>

#include "base/Str.h"
#include "net/Charset.h"

namespace varn::net {
namespace {

// The predicate holds a view, not a copy, so the name must outlive it; the callers here use it up
// within one expression.
auto NamedLike(std::u16string_view name) {
    return [name](const Header& h) { return EqualsNoCase(h.name, name); };
}

bool Contains(const std::vector<Header>& headers, std::u16string_view name) {
    return std::any_of(headers.begin(), headers.end(), NamedLike(name));
}

}  // namespace

THTTPClient::THTTPClient(IHttpTransport& transport) : transport_(transport) {}

void THTTPClient::SetHeader(std::u16string_view name, std::u16string_view value) {
    const auto it = std::find_if(headers_.begin(), headers_.end(), NamedLike(name));
    if (it != headers_.end()) {
        // Only the value changes: after "Accept" and "Referer", setting "accept" again keeps both
        // the first place and the spelling "Accept".
        it->value = value;
    } else {
        headers_.push_back({std::u16string(name), std::u16string(value)});
    }
}

void THTTPClient::RemoveHeader(std::u16string_view name) { std::erase_if(headers_, NamedLike(name)); }

HttpResponse THTTPClient::Post(std::u16string_view url, std::string body, std::u16string_view contentType) {
    std::vector<Header> leading;
    if (!contentType.empty()) leading.push_back({u"Content-Type", std::u16string(contentType)});
    return Execute(u"POST", url, std::move(body), std::move(leading));
}

HttpResponse THTTPClient::Get(std::u16string_view url) { return Execute(u"GET", url, {}, {}); }

HttpResponse THTTPClient::Execute(std::u16string_view method, std::u16string_view url, std::string body,
                                  std::vector<Header> leadingHeaders) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(leadingHeaders);
    // A leading header (the post's own Content-Type) wins over a custom one
    // of the same name, so a header never goes out twice.
    const size_t leadingCount = request.headers.size();
    for (const Header& h : headers_) {
        // Recomputed on each pass because push_back may reallocate and invalidate iterators. The
        // range stops at the leading headers, so custom headers are compared with those alone.
        const auto leadEnd = request.headers.begin() + static_cast<std::ptrdiff_t>(leadingCount);
        if (std::none_of(request.headers.begin(), leadEnd, NamedLike(h.name))) request.headers.push_back(h);
    }
    // This looks at the merged list, so a Cookie header suppresses the stored ones whether it came
    // as a leading or a custom header, even with an empty value.
    if (!Contains(request.headers, u"Cookie")) {
        const std::u16string stored = CookieHeader();
        if (!stored.empty()) request.headers.push_back({u"Cookie", stored});
    }
    request.body = std::move(body);
    request.proxy = proxy_;
    request.followRedirects = followRedirects_;
    request.timeoutMs = timeoutMs_;
    HttpResponse response = transport_.Send(request);
    // Reached only when Send returns; if it throws, the stored cookies stay as they were. An error
    // status is no exception, so its cookies are kept too.
    KeepCookies(response);
    return response;
}

std::u16string THTTPClient::CookieHeader() const {
    std::u16string out;
    for (const Header& c : cookies_) {
        if (!out.empty()) out += u"; ";
        out += c.name + u"=" + c.value;
    }
    return out;
}

void THTTPClient::KeepCookies(const HttpResponse& response) {
    for (const Header& h : response.headers) {
        if (!EqualsNoCase(h.name, u"Set-Cookie")) continue;
        // With no ";" find gives npos, which min cuts down to the whole value. "a=1; Path=/"
        // leaves "a=1".
        const std::u16string_view pair(h.value.data(), std::min(h.value.find(u';'), h.value.size()));
        const size_t eq = pair.find(u'=');
        if (eq == std::u16string_view::npos) continue;
        const std::u16string name(TrimBlanks(pair.substr(0, eq)));
        if (name.empty()) continue;
        // Splitting at the first "=" keeps later ones in the value: "a=b=c" stores "b=c" under
        // "a". "a=" stores an empty value and does not remove the cookie.
        const std::u16string value(TrimBlanks(pair.substr(eq + 1)));
        // Cookie names are case-sensitive, unlike header names.
        const auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const Header& c) { return c.name == name; });
        if (it != cookies_.end()) {
            it->value = value;
        } else {
            cookies_.push_back({name, value});
        }
    }
}

std::u16string ReplyText(const HttpResponse& response) { return DecodeCharset(response.body, response.Charset()); }

}  // namespace varn::net
