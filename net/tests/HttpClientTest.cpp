/*
 * Checks what THTTPClient hands to its transport and what it keeps between requests, using
 * FakeTransport in place of the network. A test queues its replies first, then makes the calls,
 * then inspects the recorded requests, whose index is the order of sending. Custom headers and
 * cookies live in the client and carry over from one call to the next, so several tests need two
 * or three requests to show an effect. The tests at the end take no client: they cover raw header
 * parsing and the lookups on HttpResponse.
 */
#include <gtest/gtest.h>

#include "base/Error.h"
#include "net/HttpClient.h"
#include "net/tests/FakeTransport.h"

using namespace varn;
using namespace varn::net;

namespace {

// Googletest builds a new fixture for each test, so headers, cookies and queued replies do not
// leak between tests. The transport is declared before the client because the client is
// constructed from it, and members are destroyed in reverse order.
class ClientTest : public ::testing::Test {
protected:
    FakeTransport transport;
    THTTPClient client{transport};
};

}  // namespace

TEST_F(ClientTest, PostSendsContentTypeFirstThenCustomHeadersInSetOrder) {
    client.SetHeader(u"User-Agent", u"UA");
    client.SetHeader(u"Accept", u"*/*");
    client.SetHeader(u"Cookie", u"BAIDUID=X:FG=1");
    client.SetHeader(u"Referer", u"r");
    client.SetHeader(u"accept", u"text/html");  // same name, other case: replaced in place
    client.SetProxy({u"https", u"10.0.0.2", 81, u"u", u"p"});
    client.SetTimeoutMs(2000);
    client.SetFollowRedirects(false);
    transport.Reply(200, "ok");

    const HttpResponse r = client.Post(u"https://h/aidemo", "type=commontext", u"application/x-www-form-urlencoded");

    EXPECT_EQ(r.body, "ok");
    // ASSERT rather than EXPECT: it leaves the test before the index below could read past an
    // empty list.
    ASSERT_EQ(transport.Requests().size(), 1u);
    const HttpRequest& sent = transport.Requests()[0];
    EXPECT_EQ(sent.method, u"POST");
    EXPECT_EQ(sent.url, u"https://h/aidemo");
    EXPECT_EQ(sent.body, "type=commontext");
    // Setting "accept" again changes the value but not the position, so it stays between
    // User-Agent and Cookie. The type passed to Post goes first although it arrives last.
    const std::vector<Header> expected = {{u"Content-Type", u"application/x-www-form-urlencoded"},
                                          {u"User-Agent", u"UA"},
                                          {u"Accept", u"text/html"},
                                          {u"Cookie", u"BAIDUID=X:FG=1"},
                                          {u"Referer", u"r"}};
    EXPECT_EQ(sent.headers, expected);
    // An empty optional is unequal to any value, so this also proves that a proxy was set.
    EXPECT_EQ(sent.proxy, (ProxySettings{u"https", u"10.0.0.2", 81, u"u", u"p"}));
    EXPECT_EQ(sent.timeoutMs, 2000u);
    EXPECT_FALSE(sent.followRedirects);
}

TEST_F(ClientTest, PostContentTypeReplacesACustomOneAndEmptyTypeKeepsTheCustom) {
    client.SetHeader(u"Accept", u"*/*");
    client.SetHeader(u"content-type", u"multipart/form-data; boundary=--x");
    transport.Reply(200, "");
    transport.Reply(200, "");

    client.Post(u"http://h/a", "body", u"application/x-www-form-urlencoded");
    // With an empty type the custom header must go out, because it carries the boundary that the
    // body is split by.
    client.Post(u"http://h/pic/upload_pic.jsp", "body", u"");

    const std::vector<Header> form = {{u"Content-Type", u"application/x-www-form-urlencoded"}, {u"Accept", u"*/*"}};
    EXPECT_EQ(transport.Requests()[0].headers, form);
    // The first Post replaced the type for its own request alone; the stored header survives and
    // is sent here in its set position, after Accept.
    const std::vector<Header> multipart = {{u"Accept", u"*/*"},
                                           {u"content-type", u"multipart/form-data; boundary=--x"}};
    EXPECT_EQ(transport.Requests()[1].headers, multipart);
}

TEST_F(ClientTest, GetSendsNoBodyAndRemovedHeadersStayAway) {
    client.SetHeader(u"Origin", u"http://s");
    client.SetHeader(u"Accept", u"application/json");
    client.RemoveHeader(u"ORIGIN");
    // An HTTP error status is an ordinary reply, returned to the caller and not thrown.
    transport.Reply(404, "missing");

    const HttpResponse r = client.Get(u"http://s/pic/ocr/ocrOnline.jsp?query=http://x/y.jpg");

    EXPECT_EQ(r.status, 404);
    const HttpRequest& sent = transport.Requests()[0];
    EXPECT_EQ(sent.method, u"GET");
    EXPECT_TRUE(sent.body.empty());
    EXPECT_EQ(sent.headers, (std::vector<Header>{{u"Accept", u"application/json"}}));
    EXPECT_FALSE(sent.proxy.has_value());
}

TEST_F(ClientTest, KeepsSetCookiePairsReplacesByNameAndSendsThemLast) {
    client.SetHeader(u"Accept", u"*/*");
    // The first pair ends at ";", so a=1 loses its attributes, and blanks around the name and
    // value of b are trimmed. An entry without "=" or with an empty name is dropped.
    transport.Reply(200,
                    "",
                    {{u"Set-Cookie", u"a=1; Path=/; HttpOnly"},
                     {u"Content-Type", u"text/plain"},
                     {u"set-cookie", u" b = 2 "},
                     {u"Set-Cookie", u"no-pair; Path=/"},
                     {u"Set-Cookie", u"=orphan"}});
    // a=3 takes over the place of a=1 ahead of b, while A=4 is added at the end.
    transport.Reply(200, "", {{u"Set-Cookie", u"a=3"}, {u"Set-Cookie", u"A=4"}});
    transport.Reply(200, "");

    client.Get(u"http://h/1");
    EXPECT_EQ(client.CookieHeader(), u"a=1; b=2");
    client.Get(u"http://h/2");
    client.Get(u"http://h/3");

    // With nothing stored yet, the Cookie header is left out altogether, not sent empty.
    EXPECT_EQ(transport.Requests()[0].headers, (std::vector<Header>{{u"Accept", u"*/*"}}));
    EXPECT_EQ(transport.Requests()[1].headers, (std::vector<Header>{{u"Accept", u"*/*"}, {u"Cookie", u"a=1; b=2"}}));
    // Cookie names are case-sensitive: "A" is a cookie of its own.
    EXPECT_EQ(transport.Requests()[2].headers.back(), (Header{u"Cookie", u"a=3; b=2; A=4"}));
}

TEST_F(ClientTest, CallerCookieHeaderIsSentAloneWhileStoredCookiesWait) {
    client.SetHeader(u"Cookie", u"BAIDUID=X:FG=1");
    transport.Reply(200, "", {{u"Set-Cookie", u"s=1"}});
    transport.Reply(200, "");
    transport.Reply(200, "");

    client.Get(u"http://h/1");
    client.Get(u"http://h/2");
    client.RemoveHeader(u"Cookie");
    client.Get(u"http://h/3");

    // s=1 was already stored when this request went out, but the caller's header wins and the two
    // are not merged.
    EXPECT_EQ(transport.Requests()[1].headers, (std::vector<Header>{{u"Cookie", u"BAIDUID=X:FG=1"}}));
    // Once the caller's header is gone the stored cookie appears, which shows that replies were
    // still being collected meanwhile.
    EXPECT_EQ(transport.Requests()[2].headers, (std::vector<Header>{{u"Cookie", u"s=1"}}));
}

TEST_F(ClientTest, TransportFailureReachesTheCaller) {
    transport.Fail(u"refused");
    try {
        client.Post(u"http://h/", "x", u"text/plain");
        // Without this the test would pass when Post returns normally. FAIL leaves the test by
        // returning, so the catch below does not see it.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Message(), u"refused");
    }
    EXPECT_EQ(client.CookieHeader(), u"");
}

TEST(ParseRawHeaders, SkipsTheStatusLineJoinsFoldedLinesAndTrims) {
    // Each folded line is trimmed and joined with one space, so "x", "\ty\t" and "  z " give "x y
    // z". No space is added when either side is empty: an empty value followed by " y " gives "y".
    // A line without a colon is skipped, and a last line without CRLF still counts.
    const struct {
        const char* what;
        std::u16string raw;
        std::vector<Header> headers;
    } cases[] = {
        {"plain", u"HTTP/1.1 200 OK\r\nA: 1\r\nB:2\r\n\r\n", {{u"A", u"1"}, {u"B", u"2"}}},
        {"blanks around values", u"HTTP/1.1 200 OK\r\nA: \t x y \t\r\n", {{u"A", u"x y"}}},
        // The joined value kept the folded line's trailing blanks ("x y ").
        {"folded", u"HTTP/1.1 200 OK\r\nA: x\r\n y \r\n", {{u"A", u"x y"}}},
        {"folded with tabs, twice",
         u"HTTP/1.1 200 OK\r\nA: x\r\n\ty\t\r\n  z \r\nB: 2\r\n",
         {{u"A", u"x y z"}, {u"B", u"2"}}},
        {"folded onto an empty value", u"HTTP/1.1 200 OK\r\nA:\r\n y \r\n", {{u"A", u"y"}}},
        {"blank-only folded line", u"HTTP/1.1 200 OK\r\nA: x\r\n \t \r\n", {{u"A", u"x"}}},
        {"folded before any header", u"HTTP/1.1 200 OK\r\n y\r\nA: x\r\n", {{u"A", u"x"}}},
        {"no colon, no end", u"HTTP/1.1 200 OK\r\nnonsense\r\nA: x", {{u"A", u"x"}}},
        {"status line only", u"HTTP/1.1 204 No Content", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseRawHeaders(c.raw), c.headers) << c.what;
}

TEST(HttpResponse, HeaderValueIsFirstMatchInAnyCase) {
    HttpResponse r;
    r.headers = {{u"X-A", u"1"}, {u"x-a", u"2"}};
    EXPECT_EQ(r.HeaderValue(u"X-a"), u"1");
    // A missing header reads as empty text, so callers cannot tell it from one sent with an empty
    // value.
    EXPECT_EQ(r.HeaderValue(u"X-B"), u"");
}

TEST(HttpResponse, CharsetComesFromContentTypeParameters) {
    // Quotes and surrounding blanks are removed but the value keeps its case, so GBK stays GBK.
    // The parameter name must match whole, which is why charsetx gives nothing.
    const struct {
        const char16_t* contentType;
        const char16_t* charset;
    } cases[] = {
        {u"text/html; charset=GBK", u"GBK"},
        {u"application/json;charset=\"utf-8\"", u"utf-8"},
        {u"text/html; foo=bar ; Charset = big5 ", u"big5"},
        {u"text/html", u""},
        {u"text/html; charsetx=gbk", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        HttpResponse r;
        // The empty entry sends no header at all, so it covers a reply without Content-Type.
        if (*c.contentType) r.headers = {{u"content-type", c.contentType}};
        EXPECT_EQ(r.Charset(), c.charset) << testing::PrintToString(std::u16string(c.contentType));
    }
}
