/*
 * Feeds hand-built responses to ReplyText and compares the UTF-16 text that comes back, or expects
 * an Error when the bytes or the charset cannot be decoded. No client or transport takes part: the
 * helper puts the charset into a Content-Type header, and ReplyText has to find it there. The last
 * test checks the lookup from charset name to code page on its own.
 */
#include <gtest/gtest.h>

#include "base/Error.h"
#include "net/Charset.h"
#include "net/HttpClient.h"

using namespace varn;
using namespace varn::net;

namespace {

HttpResponse Reply(const char16_t* contentType, std::string body) {
    HttpResponse r;
    r.status = 200;
    // A null type leaves the header list empty, which is a different case from a Content-Type
    // without a charset; both are read as UTF-8.
    if (contentType) r.headers = {{u"Content-Type", contentType}};
    r.body = std::move(body);
    return r;
}

}  // namespace

TEST(ReplyText, DecodesWithTheNamedCharset) {
    // The UTF-16 bodies need their explicit length of 4, since a plain literal would end at its
    // first zero byte. Byte 0x80 tells the two Latin charsets apart: U+0080 in iso-8859-1, U+20AC
    // in windows-1252.
    const struct {
        const char16_t* contentType;
        std::string body;
        std::u16string text;
    } cases[] = {
        {nullptr, "\xE4\xBD\xA0\xF0\x9F\x98\x80", u"\u4f60\U0001F600"},
        {u"application/json", "{\"a\":1}", u"{\"a\":1}"},
        {u"text/html; charset=UTF-8", "\xC3\xA9", u"\u00e9"},
        {u"text/html; charset=Utf-8", "\xC3\xA9", u"\u00e9"},
        {u"text/html; charset=gbk", "\xD6\xA7\xB3\xD6", u"\u652f\u6301"},
        {u"text/html; charset=GB2312", "\xD6\xA7\xB3\xD6", u"\u652f\u6301"},
        {u"text/html; charset=big5", "\xA4\xA4", u"\u4e2d"},
        {u"text/html; charset=iso-8859-1", "\xE9\x80", u"\u00e9\u0080"},
        {u"text/html; charset=windows-1252", "\xE9\x80", u"\u00e9\u20ac"},
        {u"text/html; charset=shift_jis", "\x82\xA0", u"\u3042"},
        {u"text/plain; charset=utf-16le", std::string("a\0\x60\x4f", 4), u"a\u4f60"},
        {u"text/plain; charset=utf-16be", std::string("\0a\x4f\x60", 4), u"a\u4f60"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplyText(Reply(c.contentType, c.body)), c.text) << c.body;
    }
}

TEST(ReplyText, Utf8IsStrictAndUnknownCharsetsFail) {
    // Invalid UTF-8 must not turn into replacement characters silently.
    EXPECT_THROW(ReplyText(Reply(nullptr, "ok\xFF")), Error);
    // D6 A7 happens to be well-formed UTF-8; it is B3, which cannot start a sequence, that has to
    // make this fail.
    EXPECT_THROW(ReplyText(Reply(u"text/html; charset=UTF-8", "\xD6\xA7\xB3\xD6")), Error);
    EXPECT_THROW(ReplyText(Reply(u"text/html; charset=x-klingon", "abc")), Error);
}

TEST(ReplyText, LegacyCodePagesAreLenient) {
    // A GBK lead byte cut off at the end still gives the text before it.
    const std::u16string text = ReplyText(Reply(u"text/html; charset=gbk", "ab\xD6"));
    // Two letters plus one unit for the cut-off byte, whose value is left open.
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 2), u"ab");
}

TEST(CodePageOfCharset, MapsNamesInAnyCase) {
    EXPECT_EQ(CodePageOfCharset(u"GBK"), 936u);
    EXPECT_EQ(CodePageOfCharset(u"ISO-8859-1"), 28591u);
    EXPECT_EQ(CodePageOfCharset(u"Windows-1251"), 1251u);
    EXPECT_EQ(CodePageOfCharset(u"UTF-8"), kCodePageUtf8);
    // Zero means unknown, and a known name as a mere prefix does not match.
    EXPECT_EQ(CodePageOfCharset(u"gbk2"), 0u);
}
