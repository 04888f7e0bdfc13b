/*
 * Performs one blocking web request and turns the reply into text and a cookie string. FetchPage
 * first settles the defaults, then opens, configures and sends the request, and only then decodes
 * the body and scans the headers. Results gather in a local value that replaces the caller's at
 * the very end, so an exception from any step of the exchange leaves the caller's value alone. The
 * remaining functions keep no state and depend only on their arguments.
 */
#include "weblib/FetchPage.h"

#include <climits>
#include <exception>
#include <utility>

#include "base/Gbk.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "weblib/WebRequest.h"

namespace varn::weblib {
namespace {

// Returns a reference to one of its arguments, so the result must not outlive either of them.
const std::u16string& Or(const std::u16string& value, const std::u16string& fallback) {
    return value.empty() ? fallback : value;
}

// Seconds to the one millisecond value of every phase. The argument is a
// 32-bit count of seconds, so the product is taken in 64 bits and kept within
// what the request object takes.
int TimeoutMs(int32_t seconds) {
    if (seconds <= 0) return 15000;
    const int64_t ms = int64_t{seconds} * 1000;
    // 2147483 seconds still fits as 2147483000 ms; one second more would pass INT_MAX (2147483647)
    // and is cut to it.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Continuation bytes after a lead byte: the range of the first, the count of
// further ones (each 80..BF); 0 when the byte cannot lead a sequence.
struct LeadRule {
    unsigned char secondLow, secondHigh;
    int further;
};

// The narrowed second-byte ranges shut out overlong forms (E0 and F0) and code points above
// U+10FFFF (F4). C0, C1, F5 and above, and stray continuation bytes fall through to the last line.
LeadRule RuleOf(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF, 0};
    if (lead == 0xE0) return {0xA0, 0xBF, 1};
    if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF, 1};
    if (lead == 0xF0) return {0x90, 0xBF, 2};
    if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF, 2};
    if (lead == 0xF4) return {0x80, 0x8F, 2};
    // The mark for a byte that cannot lead is -1, because 0 already stands for a two-byte
    // sequence.
    return {0, 0, -1};
}

bool InRange(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

std::u16string DecodeBody(std::string_view bytes, const std::u16string& charset) {
    if (charset == u"utf-8") return Utf8ToUtf16(bytes);
    if (!charset.empty()) return GbkToUtf16(bytes);
    return IsUtf8Body(bytes) ? Utf8ToUtf16(bytes) : GbkToUtf16(bytes);
}

}  // namespace

bool IsUtf8Body(std::string_view bytes) {
    bool sawHigh = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        sawHigh = true;
        const LeadRule rule = RuleOf(lead);
        if (rule.further < 0) return false;
        // Lead and second byte plus the further ones: E4 BD A0 has further = 1, so its length is
        // 3.
        const size_t length = 2 + static_cast<size_t>(rule.further);
        // A sequence cut off at the end of the body fails here, before any byte past the end is
        // read. Since i is below the size, the subtraction cannot wrap.
        if (bytes.size() - i < length) return false;
        if (!InRange(static_cast<unsigned char>(bytes[i + 1]), rule.secondLow, rule.secondHigh)) return false;
        for (size_t k = 2; k < length; ++k) {
            if (!InRange(static_cast<unsigned char>(bytes[i + k]), 0x80, 0xBF)) return false;
        }
        i += length;
    }
    // Pure ASCII gives false and so goes to the GBK decoder, which reads those bytes the same way.
    return sawHigh;
}

std::u16string CookiesOfHeaders(std::u16string_view allHeaders) {
    constexpr std::u16string_view kSetCookie = u"Set-Cookie:";
    std::u16string cookies;
    while (!allHeaders.empty()) {
        const size_t eol = allHeaders.find_first_of(u"\r\n");
        const std::u16string_view line = allHeaders.substr(0, eol);
        if (eol == std::u16string_view::npos) {
            allHeaders = {};
        } else {
            // CR LF counts as one line break; a lone CR or a lone LF also ends a line.
            const bool crlf = allHeaders[eol] == u'\r' && eol + 1 < allHeaders.size() && allHeaders[eol + 1] == u'\n';
            allHeaders.remove_prefix(eol + (crlf ? 2 : 1));
        }
        // The piece starts after the first 11 units, where the name ends
        // when the line begins with it.
        if (line.find(kSetCookie) == std::u16string_view::npos) continue;
        // The line contains the 11-unit name, so it is at least that long and substr cannot throw.
        const std::u16string_view rest = line.substr(kSetCookie.size());
        const size_t semi = rest.find(u';');
        // The ";" is kept as the separator between pieces: "Set-Cookie: a=1; path=/" followed by
        // "Set-Cookie: b=2; path=/" gives " a=1; b=2;".
        if (semi != std::u16string_view::npos) cookies += rest.substr(0, semi + 1);
    }
    return cookies;
}

void FetchPage(net::IHttpTransport& transport, const SystemProxy& proxy, const FetchPageArgs& args,
               TResultWebHtml& result) {
    WebRequest request(transport);
    if (args.address.empty()) return;

    const std::u16string method = args.method.empty() ? u"get" : AsciiLower(args.method);
    const std::u16string charset = AsciiLower(args.charset);
    const int timeoutMs = TimeoutMs(args.timeoutSeconds);
    const std::u16string& referer = Or(args.referer, args.address);
    // These four are copies, unlike referer, because the default is an array converted to a
    // temporary string that dies at the end of the statement; a reference to it would dangle.
    const std::u16string accept = Or(args.accept, kFetchDefaultAccept);
    const std::u16string acceptLanguage = Or(args.acceptLanguage, kFetchDefaultAcceptLanguage);
    const std::u16string userAgent = Or(args.userAgent, kFetchDefaultUserAgent);
    const std::u16string contentType = Or(args.contentType, kFetchDefaultContentType);

    // Html is filled before Cookie, so a failure while reading the headers would otherwise leave a
    // new body beside old cookies.
    TResultWebHtml fetched;
    try {
        // The false asks for a synchronous exchange, so the reply can be read as soon as Send
        // returns.
        request.Open(method, args.address, false);
        request.SetRequestHeader(u"Referer", referer);
        request.SetRequestHeader(u"Accept", accept);
        request.SetRequestHeader(u"Accept-Language", acceptLanguage);
        request.SetRequestHeader(u"User-Agent", userAgent);
        request.SetRequestHeader(u"Content-Type", contentType);
        request.SetRequestHeader(u"Connection", u"keep-alive");
        if (!args.cookie.empty()) request.SetRequestHeader(u"Cookie", args.cookie);
        if (args.compression) request.SetRequestHeader(u"Accept-Encoding", u"gzip,deflate");
        request.PutOption(WinHttpRequestOption_EnableRedirects, args.redirect);
        if (args.xRequestedWith) request.SetRequestHeader(u"X-Requested-With", u"XMLHttpRequest");
        if (proxy.InUse()) request.SetProxy(HTTPREQUEST_PROXYSETTING_PROXY, proxy.Server());
        request.SetTimeouts(timeoutMs, timeoutMs, timeoutMs, timeoutMs);
        request.Send(args.body);
        fetched.Html = DecodeBody(request.ResponseBody(), charset);
        fetched.Cookie = CookiesOfHeaders(request.GetAllResponseHeaders());
    } catch (const std::exception& e) {
        // Nothing of a failed exchange reaches the caller, not even a part.
        NoteSwallowedError(u"FetchPage", e);
        return;
    }
    result = std::move(fetched);
}

}  // namespace varn::weblib
