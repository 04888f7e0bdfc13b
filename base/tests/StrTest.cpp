#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Gbk.h"
#include "base/Str.h"

using namespace varn;

TEST(Utf8, RoundTripsWellFormedText) {
    const std::u16string text = u"a\u00e9\u4f60\U0001F600";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(Utf16ToUtf8(u"\u00e9"), "\xC3\xA9");
}

TEST(Utf8, StrictDecodingRejectsEveryInvalidForm) {
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\x80", "\xE4\xBD"}) {
        EXPECT_THROW(Utf8ToUtf16(bad), Error) << bad;
    }
}

TEST(Utf8, LenientDecodingReplacesInvalidBytes) {
    EXPECT_EQ(Utf8ToUtf16Lenient("a\xFF"
                                 "b"),
              u"a\uFFFDb");
}

TEST(Utf8, LoneSurrogateBecomesReplacementCharacter) {
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf8, CodeUnitFormKeepsSurrogateValue) {
    EXPECT_EQ(CodeUnitToUtf8(0xD83D), "\xED\xA0\xBD");
    EXPECT_EQ(CodeUnitToUtf8(0x41), "A");
    EXPECT_EQ(CodeUnitToUtf8(0x4F60), "\xE4\xBD\xA0");
}

TEST(Gbk, ConvertsBothWays) {
    const std::string gbk = "\xD6\xA7\xB3\xD6";  // 支持
    EXPECT_EQ(GbkToUtf16(gbk), u"\u652f\u6301");
    EXPECT_EQ(Utf16ToGbk(u"\u652f\u6301"), gbk);
    EXPECT_EQ(Utf16ToGbk(u"a\u0e01b"), "a?b");  // Thai has no GBK form
}

// A lone high surrogate took the unit after it along into one '?'.
TEST(Gbk, LoneSurrogatesBecomeOneQuestionMarkEach) {
    const char16_t hi = 0xD800, lo = 0xDC00;
    const struct {
        std::u16string text;
        std::string gbk;
    } cases[] = {
        {{hi, u'A'}, "?A"},
        {{hi, hi, u'A'}, "??A"},
        {{hi, u'\u652f'}, "?\xD6\xA7"},
        {{u'A', hi}, "A?"},
        {{lo, u'A'}, "?A"},
        {{lo, hi, u'A'}, "??A"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16ToGbk(c.text), c.gbk) << testing::PrintToString(c.text);
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualsNoCase(u"Content-TYPE", u"content-type"));
    EXPECT_FALSE(EqualsNoCase(u"gzip", u"gzi"));
    // Neighbours of the letter ranges and non-ASCII letters are compared as they are.
    EXPECT_FALSE(EqualsNoCase(u"@[", u"`{"));
    EXPECT_FALSE(EqualsNoCase(u"\u00C9", u"\u00E9"));
    const std::u16string lone(1, char16_t(0xDC00));
    EXPECT_EQ(AsciiLower(u"GET\u00C9@Z[" + lone), u"get\u00C9@z[" + lone);
}

TEST(HexDigitValue, AcceptsBothCasesAndNothingAround) {
    const struct {
        char16_t c;
        int value;
    } cases[] = {{u'0', 0},
                 {u'9', 9},
                 {u'a', 10},
                 {u'F', 15},
                 {u'f', 15},
                 {u'/', -1},
                 {u':', -1},
                 {u'@', -1},
                 {u'G', -1},
                 {u'`', -1},
                 {u'g', -1},
                 {u'\uFF10', -1}};
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << int(c.c);
}
