#include <gtest/gtest.h>

#include "base/Error.h"
#include "weblib/Url.h"

namespace varn::weblib {
namespace {

TEST(ParseUrl, SplitsParts) {
    const struct {
        std::u16string url, scheme, host;
        int port;
        std::u16string user, password, rest;
    } cases[] = {
        {u"https://10.0.0.2:81", u"https", u"10.0.0.2", 81, u"", u"", u""},
        {u"https://10.0.0.2", u"https", u"10.0.0.2", 443, u"", u"", u""},
        {u"HTTP://Proxy.example:8080/p?q#f", u"http", u"Proxy.example", 8080, u"", u"", u"/p?q#f"},
        {u"http://host", u"http", u"host", 80, u"", u"", u""},
        {u"http://host:", u"http", u"host", 80, u"", u"", u""},
        {u"ftp://host", u"ftp", u"host", 0, u"", u"", u""},
        {u"https://host:00081", u"https", u"host", 81, u"", u"", u""},
        {u"https://host:65535", u"https", u"host", 65535, u"", u"", u""},
        {u"https://me:secret@10.0.0.2:81", u"https", u"10.0.0.2", 81, u"me", u"secret", u""},
        {u"https://me@host", u"https", u"host", 443, u"me", u"", u""},
        // The user info splits at its first ':'; the host starts after the last '@'.
        {u"https://me:a:b@c@host:1", u"https", u"host", 1, u"me", u"a:b@c", u""},
        {u"https://m%65:p%40%3A%E4%BD%A0%zz@host", u"https", u"host", 443, u"me", u"p@:你%zz", u""},
        {u"https://[::1]:8080", u"https", u"[::1]", 8080, u"", u"", u""},
        {u"https://[fe80::1]", u"https", u"[fe80::1]", 443, u"", u"", u""},
        {u"https://", u"https", u"", 443, u"", u"", u""},
        {u"https://代理.example", u"https", u"代理.example", 443, u"", u"", u""},
    };
    for (const auto& c : cases) {
        const UrlParts p = ParseUrl(c.url);
        const auto& u = c.url;
        EXPECT_EQ(p.scheme, c.scheme) << testing::PrintToString(u);
        EXPECT_EQ(p.host, c.host) << testing::PrintToString(u);
        EXPECT_EQ(p.port, c.port) << testing::PrintToString(u);
        EXPECT_EQ(p.userName, c.user) << testing::PrintToString(u);
        EXPECT_EQ(p.password, c.password) << testing::PrintToString(u);
        EXPECT_EQ(p.rest, c.rest) << testing::PrintToString(u);
    }
}

TEST(ParseUrl, RejectsWhatItCannotSplit) {
    const std::u16string bad[] = {
        u"",
        u"10.0.0.2:81",
        u"://10.0.0.2:81",
        u"1http://host",
        u"ht tp://host",
        u"https:/host",
        u"https:host",
        u"https://host:8a",
        u"https://host:-1",
        u"https://host:65536",
        u"https://host:99999999999999999999",
        u"https://10.0.0.2:81;ftp=10.0.0.3:21",  // two ports
        u"https://host name",
        u"https://ho\\st",
        u"https://[::1",
        u"https://[zz::1]",
    };
    for (const auto& url : bad) EXPECT_THROW(ParseUrl(url), Error) << testing::PrintToString(url);
}

// An error box must not show the proxy password.
TEST(ParseUrl, ErrorDoesNotEchoTheUrl) {
    try {
        ParseUrl(u"https://me:hunter2@host:x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Message().find(u"hunter2"), std::u16string::npos);
        EXPECT_FALSE(e.Message().empty());
    }
}

}  // namespace
}  // namespace varn::weblib
