#pragma once
// The worker's general synchronous web request: one request with a
// browser-like header set, the system proxy unless it is a local one, one
// time-out for every phase; the reply body as text and the cookies it sets.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/Http.h"
#include "weblib/SystemProxy.h"

namespace varn::weblib {

struct TResultWebHtml {
    std::u16string Html;
    std::u16string Cookie;
    bool operator==(const TResultWebHtml&) const = default;
};

// The arguments in their order; an empty text (or 0) takes the default.
struct FetchPageArgs {
    std::u16string address;  // empty: nothing is requested
    std::u16string method;   // "get" when empty; lower-cased (ASCII) otherwise
    std::u16string charset;  // lower-cased; see FetchPage
    std::u16string body;
    std::u16string cookie;       // a "Cookie" header when not empty
    int32_t timeoutSeconds = 0;  // 0 (or less): 15 s; for all four phases
    std::u16string referer;      // the address when empty
    std::u16string accept;
    std::u16string acceptLanguage;
    std::u16string userAgent;
    std::u16string contentType;  // sent on every request, GET included
    bool redirect = false;
    bool compression = false;     // "Accept-Encoding: gzip,deflate"
    bool xRequestedWith = false;  // "X-Requested-With: XMLHttpRequest"
};

inline constexpr char16_t kFetchDefaultAccept[] = u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr char16_t kFetchDefaultAcceptLanguage[] = u"zh-CN,zh;q=0.8,en-US;q=0.6,en;q=0.4";
inline constexpr char16_t kFetchDefaultUserAgent[] =
    u"Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/38.0.2107.3 Safari/537.36";
inline constexpr char16_t kFetchDefaultContentType[] = u"application/x-www-form-urlencoded";

// Sends the request through a fresh request object on `transport` (through
// the proxy's server while the proxy is InUse) and, only when every
// step has succeeded, stores the decoded body and the reply's cookies in
// `result` together. Any failure of the exchange (bad address, no connection,
// time-out, a body that the chosen decoder rejects) leaves `result` exactly as
// it was; so does an empty address, which sends nothing.
//
// Decoding: charset "utf-8" is strict UTF-8; any other charset is GBK (code
// page 936, lenient); no charset is UTF-8 when IsUtf8Body holds, else GBK.
void FetchPage(net::IHttpTransport& transport, const SystemProxy& proxy, const FetchPageArgs& args,
               TResultWebHtml& result);

// True when the body holds at least one byte of 0x80 or above and every byte
// from the first such byte on is ASCII or part of a complete, well-formed
// UTF-8 sequence (ED A0..BF counts as well-formed here).
bool IsUtf8Body(std::string_view bytes);

// The cookie pieces of "Set-Cookie:" lines (exact letter case, anywhere in
// the line): from the line's 12th unit up to and including its first ";",
// concatenated; a line with no ";" there adds nothing.
std::u16string CookiesOfHeaders(std::u16string_view allHeaders);

}  // namespace varn::weblib
