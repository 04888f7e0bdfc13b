// The page fetcher against a scripted transport: the request it builds, the
// decoder it picks, the cookies it keeps, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <climits>

#include "base/Gbk.h"
#include "base/Str.h"
#include "net/tests/FakeTransport.h"
#include "weblib/FetchPage.h"

namespace varn::weblib {
namespace {

constexpr char16_t kAddress[] = u"http://127.0.0.9:8080/a.varnfetch./p?q=1";

// Each test gets a new fixture, so scripted replies, recorded requests and the proxy do not carry
// over. A test queues a reply with ReplyWith, runs Fetch and then looks at the recorded request.
// The default proxy_ is not InUse, so requests go direct unless a test replaces it.
class FetchPageTest : public ::testing::Test {
protected:
    // The call of the worker's dispatch: GET, 30 s, redirects on.
    static FetchPageArgs DispatchArgs() {
        FetchPageArgs a;
        a.address = kAddress;
        a.method = u"GET";
        a.timeoutSeconds = 30;
        a.redirect = true;
        return a;
    }
    void ReplyWith(std::string body, std::vector<net::Header> headers = {}, int status = 200) {
        transport_.Reply(status, std::move(body), std::move(headers));
    }
    // Starts from an empty record; a test of what happens to an earlier one calls FetchPage
    // itself.
    TResultWebHtml Fetch(const FetchPageArgs& args) {
        TResultWebHtml r;
        FetchPage(transport_, proxy_, args, r);
        return r;
    }
    // Uses EXPECT because ASSERT's bare return does not compile in a function with a result. At
    // least one request must have been recorded, since back() needs an element.
    const net::HttpRequest& OnlyRequest() const {
        EXPECT_EQ(transport_.Requests().size(), 1u);
        return transport_.Requests().back();
    }

    net::FakeTransport transport_;
    SystemProxy proxy_;
};

TEST_F(FetchPageTest, DispatchCallSendsTheDefaultHeaderSetInOrder) {
    ReplyWith("ok");
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Fetch(DispatchArgs()), (TResultWebHtml{u"ok", u""}));
    const net::HttpRequest& r = OnlyRequest();
    // WebRequest sends the verb as given, so the lower case comes from FetchPage.
    EXPECT_EQ(r.method, u"get");
    EXPECT_EQ(r.url, kAddress);
    const std::vector<net::Header> expected = {
        {u"Referer", kAddress},
        {u"Accept", u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {u"Accept-Language", u"zh-CN,zh;q=0.8,en-US;q=0.6,en;q=0.4"},
        {u"User-Agent",
         u"Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/38.0.2107.3 "
         u"Safari/537.36"},
        {u"Content-Type", u"application/x-www-form-urlencoded"},
        {u"Connection", u"keep-alive"},
    };
    // Vectors compare by order and length, so this also shows that no Cookie, Accept-Encoding or
    // X-Requested-With header is sent unasked.
    EXPECT_EQ(r.headers, expected);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(r.followRedirects);
    EXPECT_EQ(r.timeoutMs, 30000u);
    EXPECT_FALSE(r.proxy.has_value());
}

TEST_F(FetchPageTest, EveryArgumentTakesItsPlace) {
    FetchPageArgs a;
    a.address = kAddress;
    a.method = u"POST";
    // Concerns the decoding of the reply: no expected header below holds it.
    a.charset = u"UTF-8";
    a.body = u"k=值";
    a.cookie = u"s=1; t=2";
    a.referer = u"http://ref/";
    a.accept = u"A";
    a.acceptLanguage = u"L";
    a.userAgent = u"U";
    a.contentType = u"C";
    a.redirect = false;
    a.compression = true;
    a.xRequestedWith = true;
    ReplyWith("{}");
    Fetch(a);
    const net::HttpRequest& r = OnlyRequest();
    EXPECT_EQ(r.method, u"post");
    const std::vector<net::Header> expected = {
        {u"Referer", u"http://ref/"},
        {u"Accept", u"A"},
        {u"Accept-Language", u"L"},
        {u"User-Agent", u"U"},
        {u"Content-Type", u"C"},
        {u"Connection", u"keep-alive"},
        {u"Cookie", u"s=1; t=2"},
        {u"Accept-Encoding", u"gzip,deflate"},
        {u"X-Requested-With", u"XMLHttpRequest"},
    };
    EXPECT_EQ(r.headers, expected);
    // The body goes out as UTF-8: 值 is U+503C, bytes E5 80 BC.
    EXPECT_EQ(r.body, "k=\xe5\x80\xbc");
    EXPECT_FALSE(r.followRedirects);
}

// A time of zero or less means 15 s, and an empty method means get. The largest row would need
// 2147483647 × 1000 ms and is held at INT_MAX.
TEST_F(FetchPageTest, MethodAndTimeOutAreWorkedOut) {
    const struct {
        std::u16string method;
        int32_t seconds;
        std::u16string wireMethod;
        unsigned ms;
    } cases[] = {
        {u"GET", 30, u"get", 30000},
        {u"", 0, u"get", 15000},
        {u"Post", 1, u"post", 1000},
        {u"GET", -5, u"get", 15000},
        // seconds × 1000 does not fit 32 bits: the longest time, not a wrap.
        {u"GET", INT32_MAX, u"get", static_cast<unsigned>(INT_MAX)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.method) + " " + std::to_string(c.seconds));
        FetchPageArgs a = DispatchArgs();
        a.method = c.method;
        a.timeoutSeconds = c.seconds;
        ReplyWith("x");
        Fetch(a);
        // One transport serves all rows and records every request, so the last one belongs to this
        // row.
        EXPECT_EQ(transport_.Requests().back().method, c.wireMethod);
        EXPECT_EQ(transport_.Requests().back().timeoutMs, c.ms);
    }
}

// A bare host gets port 80 here, since WebRequest::SetProxy implies http; ApplySystemProxy implies
// https and gives the same text port 443.
TEST_F(FetchPageTest, ProxyUnlessLocal) {
    const struct {
        std::u16string server;
        std::u16string host;  // empty: no proxy
        int port;
        std::u16string userName = {}, password = {};
    } cases[] = {
        {u"", u"", 0},
        {u"127.0.0.1:8888", u"", 0},
        // Any text holding "127.0.0.1" counts as local.
        {u"127.0.0.10:81", u"", 0},
        {u"10.0.0.1:8080", u"10.0.0.1", 8080},
        {u"10.0.0.1", u"10.0.0.1", 80},
        // The forms the jobs' clients read are the fetcher's too; "http://"
        // in front used to make the proxy host "http".
        {u"http://10.0.0.1:8080", u"10.0.0.1", 8080},
        {u"HTTPS://10.0.0.1", u"10.0.0.1", 443},
        {u"http://me:pa/ss@10.0.0.1:8080/", u"10.0.0.1", 8080, u"me", u"pa/ss"},
        // Not understood: the request goes direct instead of failing.
        {u"10.0.0.2:port", u"", 0},
        {u"socks://10.0.0.1:1080", u"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.server));
        // The constructor decides InUse, so each row needs a new object.
        proxy_ = SystemProxy(c.server);
        ReplyWith("x");
        EXPECT_EQ(Fetch(DispatchArgs()).Html, u"x");
        const auto& proxy = transport_.Requests().back().proxy;
        EXPECT_EQ(proxy.has_value(), !c.host.empty());
        if (proxy) {
            EXPECT_EQ(proxy->host, c.host);
            EXPECT_EQ(proxy->port, c.port);
            EXPECT_EQ(proxy->userName, c.userName);
            EXPECT_EQ(proxy->password, c.password);
        }
    }
}

// Only a charset that lower-cases to "utf-8" names UTF-8; the "utf8" row gets GBK bytes and must
// read them as GBK. With no charset IsUtf8Body decides, and plain ASCII, which fails it, reads the
// same in GBK.
TEST_F(FetchPageTest, CharsetPicksTheDecoder) {
    const std::string gbk = Utf16ToGbk(u"中文页");  // D6 D0 CE C4 D2 B3: not UTF-8
    const std::string utf8 = "\xe4\xb8\xad\xe6\x96\x87";
    const struct {
        const char* name;
        std::u16string charset;
        std::string body;
        std::u16string html;
    } cases[] = {
        {"UTF-8 is lower-cased", u"UTF-8", utf8, u"中文"},
        {"utf8 is not utf-8", u"utf8", gbk, u"中文页"},
        {"gbk", u"GBK", gbk, u"中文页"},
        {"no charset, ASCII", u"", "plain <b>ascii</b>", u"plain <b>ascii</b>"},
        {"no charset, UTF-8", u"", "<p>" + utf8 + "</p>", u"<p>中文</p>"},
        {"no charset, GBK", u"", gbk, u"中文页"},
        // A sequence cut off by the end fails the test: the lenient decoder reads it.
        {"no charset, cut UTF-8", u"", utf8 + "\xe4\xb8", GbkToUtf16(utf8 + "\xe4\xb8")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchPageArgs a = DispatchArgs();
        a.charset = c.charset;
        ReplyWith(c.body);
        EXPECT_EQ(Fetch(a).Html, c.html);
    }
}

// True needs at least one multi-byte sequence and no malformed one, so empty and pure ASCII bodies
// give false. Among the refused are values that fit a shorter sequence or lie past the end of
// Unicode: C1 BF would be 0x7F, E0 9F BF 0x7FF, F0 8F BF BF 0xFFFF and F4 90 80 80 0x110000. ED A0
// 80, which is U+D800, passes here although the strict decoder refuses it; the failure test below
// relies on that.
TEST(IsUtf8Body, FollowsTheLeadByteTable) {
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", false},
        {"pure ascii", false},
        {"a\xc2\x80z", true},
        {"\xdf\xbf", true},
        {"\xc1\xbf", false},  // overlong lead
        {"\x80", false},      // continuation byte in lead position
        {"\xe0\xa0\x80", true},
        {"\xe0\x9f\xbf", false},  // overlong three-byte form
        {"\xed\xa0\x80", true},   // a surrogate passes the test
        {"\xef\xbf\xbf", true},
        {"\xf0\x90\x80\x80", true},
        {"\xf0\x8f\xbf\xbf", false},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xe4\xb8", false},  // cut off
        {"\xe4\xb8\xad\xe4\xb8", false},
        {"\xe4\x41\xad", false},  // ASCII where a continuation belongs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUtf8Body(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
    }
}

// "Set-Cookie:" is 11 units long, so each piece starts with the blank after it and runs through
// the first ';'. "c=3" has no ';' and is left out.
TEST_F(FetchPageTest, CookiesComeFromSetCookieLines) {
    ReplyWith("x",
              {{u"Content-Type", u"text/html"},
               {u"Set-Cookie", u"a=1; path=/"},
               {u"Set-Cookie", u"b=2; HttpOnly"},
               {u"Set-Cookie", u"c=3"}});
    EXPECT_EQ(Fetch(DispatchArgs()).Cookie, u" a=1; b=2;");
}

// A line may end in CR LF, LF or CR. In "X-Set-Cookie: y=2; p" the name matches from the third
// unit, yet the cut still starts at the line's twelfth, the last 'e' of the name, giving "e:
// y=2;".
TEST(CookiesOfHeaders, TakesThePieceFromTheTwelfthUnit) {
    const struct {
        std::u16string headers;
        std::u16string cookie;
    } cases[] = {
        {u"Set-Cookie: a=1; path=/\r\nSet-Cookie:b=2;\r\n", u" a=1;b=2;"},
        {u"Set-Cookie: a=1; path=/\nSet-Cookie: b=2;\rSet-Cookie: c=3;", u" a=1; b=2; c=3;"},
        {u"set-cookie: a=1;\r\n", u""},             // letter case is exact
        {u"X-Set-Cookie: y=2; p\r\n", u"e: y=2;"},  // a match inside the line: still from unit 12
        {u"Set-Cookie: c=3\r\n", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CookiesOfHeaders(c.headers), c.cookie) << Utf16ToUtf8(c.headers);
    }
}

TEST_F(FetchPageTest, ErrorPagesAndHugeBodiesAreReturned) {
    // The status plays no part: a 404 gives its body and cookies just as a 200 does.
    ReplyWith("<h1>not found</h1>", {{u"Set-Cookie", u"n=1; path=/"}}, 404);
    EXPECT_EQ(Fetch(DispatchArgs()), (TResultWebHtml{u"<h1>not found</h1>", u" n=1;"}));

    std::string huge;
    for (int i = 0; i < 400000; ++i) huge += "\xe5\xad\x97 ";  // 1.6 MB of "字 "
    ReplyWith(huge, {}, 500);
    const TResultWebHtml r = Fetch(DispatchArgs());
    // Each of the 400000 pairs of 字 and a blank is 4 bytes but 2 units, which makes 800000 units.
    // Comparing sizes first keeps a failure from printing the whole text.
    ASSERT_EQ(r.Html.size(), 800000u);
    EXPECT_EQ(r.Html.substr(0, 4), u"字 字 ");
}

// A failed fetch must not hand back half a reply (body without cookies, or
// the other way round), nor clear what the caller had.
TEST_F(FetchPageTest, FailureLeavesTheCallersRecordUntouched) {
    const TResultWebHtml before{u"earlier page", u" earlier=1;"};
    struct Case {
        const char* name;
        std::u16string charset;
        bool refuse;
        std::string body;
    };
    // Each row fails at a different point: no reply at all, a byte that cannot occur in UTF-8
    // under a named charset, and a body that IsUtf8Body accepts but the strict decoder refuses.
    const Case cases[] = {
        {"refused", u"", true, ""},
        {"strict UTF-8 rejects the body", u"utf-8", false, "ok \xff"},
        {"encoded surrogate passes the test, not the decoder", u"", false, "\xed\xa0\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refuse) {
            transport_.Fail();
        } else {
            // The cookie is well formed, so a record written before decoding had succeeded would
            // show " new=1;".
            ReplyWith(c.body, {{u"Set-Cookie", u"new=1; path=/"}});
        }
        FetchPageArgs a = DispatchArgs();
        a.charset = c.charset;
        TResultWebHtml record = before;
        FetchPage(transport_, proxy_, a, record);
        EXPECT_EQ(record, before);
    }
}

TEST_F(FetchPageTest, SuccessReplacesTheWholeRecord) {
    ReplyWith("new page");
    TResultWebHtml record{u"earlier page", u" earlier=1;"};
    FetchPage(transport_, proxy_, DispatchArgs(), record);
    // No Set-Cookie came, so the old cookie is replaced by an empty one, not kept.
    EXPECT_EQ(record, (TResultWebHtml{u"new page", u""}));
}

TEST_F(FetchPageTest, EmptyAddressSendsNothing) {
    FetchPageArgs a = DispatchArgs();
    a.address.clear();
    TResultWebHtml record{u"kept", u" k=1;"};
    FetchPage(transport_, proxy_, a, record);
    EXPECT_TRUE(transport_.Requests().empty());
    EXPECT_EQ(record, (TResultWebHtml{u"kept", u" k=1;"}));
}

}  // namespace
}  // namespace varn::weblib
