// Reply headers as the client reads them: the charset of Content-Type, the
// reply text, and the cookies kept from Set-Cookie and sent back.
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Str.h"
#include "fuzz/FuzzInput.h"
#include "net/FakeTransport.h"
#include "net/HttpClient.h"

namespace {

using varn::net::Header;
using varn::net::HttpResponse;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// "name:value" lines, one header each; the parts are kept as sent.
std::vector<Header> HeaderLines(std::u16string_view raw) {
    std::vector<Header> headers;
    while (!raw.empty()) {
        const size_t eol = raw.find(u'\n');
        const std::u16string_view line = raw.substr(0, eol);
        raw.remove_prefix(eol == std::u16string_view::npos ? raw.size() : eol + 1);
        const size_t colon = line.find(u':');
        if (colon != std::u16string_view::npos)
            headers.push_back({std::u16string(line.substr(0, colon)), std::u16string(line.substr(colon + 1))});
    }
    return headers;
}

std::vector<std::u16string> Split(std::u16string_view text, std::u16string_view separator) {
    std::vector<std::u16string> parts;
    if (text.empty()) return parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::u16string_view::npos) return parts;
        text.remove_prefix(at + separator.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    varn::fuzz::Input in(data, size);
    const uint8_t op = in.Byte();
    const std::string_view rawHeaders = in.Field('\x01');
    const std::string body(in.Rest());

    HttpResponse reply;
    reply.status = 200;
    reply.headers = HeaderLines((op & 1) ? varn::fuzz::Units(rawHeaders) : varn::fuzz::Widen(rawHeaders));
    reply.body = body;

    // The charset parameter: unquoted, trimmed, one parameter's value.
    const std::u16string charset = reply.Charset();
    if (!charset.empty()) {
        FUZZ_CHECK(!IsBlank(charset.front()) && !IsBlank(charset.back()));
        FUZZ_CHECK(charset.find(u';') == std::u16string::npos);
        FUZZ_CHECK(reply.HeaderValue(u"content-type").find(charset) != std::u16string::npos);
    }
    try {
        (void)varn::net::ReplyText(reply);
    } catch (const varn::Error&) {
    }

    // Cookies: each name kept once, from a Set-Cookie header, and the next
    // request carries exactly the stored text.
    varn::net::FakeTransport transport;
    transport.Reply(reply);
    transport.Reply(200, "");
    varn::net::THTTPClient client(transport);
    (void)client.Get(u"http://example.test/a");
    const std::u16string cookie = client.CookieHeader();
    std::set<std::u16string> names;
    for (const std::u16string& pair : Split(cookie, u"; ")) {
        const size_t eq = pair.find(u'=');
        FUZZ_CHECK(eq != std::u16string::npos && eq > 0);
        FUZZ_CHECK(names.insert(pair.substr(0, eq)).second);
        // It came from a Set-Cookie header that holds both parts.
        bool found = false;
        for (const Header& h : reply.headers)
            found |= varn::net::EqualsNoCase(h.name, u"Set-Cookie") && h.value.find(pair.substr(0, eq)) != std::u16string::npos &&
                     h.value.find(pair.substr(eq + 1)) != std::u16string::npos;
        FUZZ_CHECK(found);
    }
    (void)client.Get(u"http://example.test/b");
    const auto& sent = transport.Requests().back().headers;
    std::u16string sentCookie;
    size_t cookieHeaders = 0;
    for (const Header& h : sent) {
        if (varn::net::EqualsNoCase(h.name, u"Cookie")) {
            sentCookie = h.value;
            ++cookieHeaders;
        }
    }
    FUZZ_CHECK(cookieHeaders == (cookie.empty() ? 0u : 1u));
    FUZZ_CHECK(sentCookie == cookie);
    return 0;
}
