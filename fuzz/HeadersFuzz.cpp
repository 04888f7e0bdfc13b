// Reply headers as the client reads them: the raw header text WinHTTP hands
// over (folded lines included), the charset of Content-Type, the reply text,
// and the cookies kept from Set-Cookie and sent back.
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/Str.h"
#include "fuzz/FuzzInput.h"
#include "net/HttpClient.h"
#include "net/tests/FakeTransport.h"

namespace {

using varn::net::Header;
using varn::net::HttpResponse;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool Trimmed(std::u16string_view text) { return text.empty() || (!IsBlank(text.front()) && !IsBlank(text.back())); }

// Headers written out with random folding and blanks must read back as
// their pieces joined by one blank, trimmed. Names are letters and "-", pieces
// printable ASCII without blanks at their ends.
void CheckFolding(varn::fuzz::Input& in) {
    std::u16string raw = u"HTTP/1.1 200 OK\r\n";
    std::vector<Header> expected;
    const size_t count = in.Byte() % 4 + 1;
    for (size_t i = 0; i < count; ++i) {
        Header h;
        for (char c : in.Field(':'))
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')
                h.name.push_back(static_cast<char16_t>(c));
        if (h.name.empty()) h.name = u"X";
        raw += h.name + u":";
        const size_t pieces = in.Byte() % 4 + 1;
        for (size_t k = 0; k < pieces; ++k) {
            std::u16string piece;
            for (char c : in.Field('\n'))
                if (c > ' ' && c < 127) piece.push_back(static_cast<char16_t>(c));
            if (piece.empty()) piece = u"v";
            const uint8_t blanks = in.Byte();
            // Blanks before a piece and after the last one (those inside a
            // value stay, as sent); a folded piece starts its own line.
            const std::u16string lead(blanks & 3, (blanks & 4) ? u'\t' : u' ');
            const std::u16string trail(k + 1 == pieces ? blanks >> 3 & 3 : 0, u' ');
            raw +=
                (k ? u"\r\n" + std::u16string(1 + (blanks >> 5 & 1), u' ') : std::u16string()) + lead + piece + trail;
            h.value += (k ? u" " : u"") + piece;
        }
        raw += u"\r\n";
        expected.push_back(h);
    }
    raw += u"\r\n";
    FUZZ_CHECK(varn::net::ParseRawHeaders(raw) == expected);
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
    if (op & 2) {
        CheckFolding(in);
        return 0;
    }
    const std::u16string raw = (op & 1) ? varn::fuzz::Units(in.Field('\x01')) : varn::fuzz::Widen(in.Field('\x01'));
    const std::string body(in.Rest());

    HttpResponse reply;
    reply.status = 200;
    reply.headers = varn::net::ParseRawHeaders(raw);
    size_t lines = 0;
    for (size_t at = raw.find(u"\r\n"); at != std::u16string::npos; at = raw.find(u"\r\n", at + 2)) ++lines;
    FUZZ_CHECK(reply.headers.size() <= lines);
    for (const Header& h : reply.headers) {
        FUZZ_CHECK(h.name.find(u':') == std::u16string::npos);
        FUZZ_CHECK(h.name.find(u"\r\n") == std::u16string::npos && h.value.find(u"\r\n") == std::u16string::npos);
        FUZZ_CHECK(Trimmed(h.value));
    }
    reply.body = body;

    // The charset parameter: one parameter's value, trimmed, or unquoted
    // (blanks inside the quotes belong to it).
    const std::u16string charset = reply.Charset();
    if (!charset.empty()) {
        const std::u16string contentType = reply.HeaderValue(u"content-type");
        FUZZ_CHECK(Trimmed(charset) || contentType.find(u'"' + charset + u'"') != std::u16string::npos);
        FUZZ_CHECK(charset.find(u';') == std::u16string::npos);
        FUZZ_CHECK(contentType.find(charset) != std::u16string::npos);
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
            found |= varn::EqualsNoCase(h.name, u"Set-Cookie") &&
                     h.value.find(pair.substr(0, eq)) != std::u16string::npos &&
                     h.value.find(pair.substr(eq + 1)) != std::u16string::npos;
        FUZZ_CHECK(found);
    }
    (void)client.Get(u"http://example.test/b");
    const auto& sent = transport.Requests().back().headers;
    std::u16string sentCookie;
    size_t cookieHeaders = 0;
    for (const Header& h : sent) {
        if (varn::EqualsNoCase(h.name, u"Cookie")) {
            sentCookie = h.value;
            ++cookieHeaders;
        }
    }
    FUZZ_CHECK(cookieHeaders == (cookie.empty() ? 0u : 1u));
    FUZZ_CHECK(sentCookie == cookie);
    return 0;
}
