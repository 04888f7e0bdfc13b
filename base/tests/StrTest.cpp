/*
 * Checks the UTF-8 and GBK conversions and the ASCII helpers at their edges: invalid bytes, lone
 * surrogates and the ends of each range. Many expected values are spelled out as bytes, because a
 * round trip alone would miss two faults that cancel out. The tests share no state and can run in
 * any order.
 */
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
    // In order: a cut two-byte form, an overlong NUL, an encoded surrogate, a lead byte above F4,
    // a continuation byte without a lead, and a cut three-byte form.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\x80", "\xE4\xBD"}) {
        EXPECT_THROW(Utf8ToUtf16(bad), Error) << bad;
    }
}

TEST(Utf8, LenientDecodingReplacesInvalidBytes) {
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xFF escape.
    EXPECT_EQ(Utf8ToUtf16Lenient("a\xFF"
                                 "b"),
              u"a\uFFFDb");
}

TEST(Utf8, LoneSurrogateBecomesReplacementCharacter) {
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf8, CodeUnitFormKeepsSurrogateValue) {
    // 0xD83D splits into the bits 1101, 100000 and 111101, which give ED, A0 and BD.
    EXPECT_EQ(CodeUnitToUtf8(0xD83D), "\xED\xA0\xBD");
    EXPECT_EQ(CodeUnitToUtf8(0x41), "A");
    EXPECT_EQ(CodeUnitToUtf8(0x4F60), "\xE4\xBD\xA0");
}

// readlet-ocrd writes back whatever its lenient decoder read, so every form
// up to 0x1FFFFF must come out whole, the boundaries of each length too.
TEST(Utf8, CodePointFormCoversEveryLength) {
    const struct {
        char32_t codePoint;
        const char* utf8;
    } cases[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xFF, "\xC3\xBF"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x20000, "\xF0\xA0\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // The x already there shows that AppendUtf8 adds to the string and leaves its content
        // alone.
        std::string out = "x";
        AppendUtf8(out, c.codePoint);
        EXPECT_EQ(out, std::string("x") + c.utf8) << std::hex << static_cast<uint32_t>(c.codePoint);
    }
    // NUL is tested apart from the table, where a const char* would end before it.
    std::string nul;
    AppendUtf8(nul, 0);
    EXPECT_EQ(nul, std::string(1, '\0'));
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
    // These two differ by 0x20 just as A and a do, so folding without a check for the ASCII range
    // would make them equal.
    EXPECT_FALSE(EqualsNoCase(u"\u00C9", u"\u00E9"));
    const std::u16string lone(1, char16_t(0xDC00));
    EXPECT_EQ(AsciiLower(u"GET\u00C9@Z[" + lone), u"get\u00C9@z[" + lone);
}

TEST(HexDigitValue, AcceptsBothCasesAndNothingAround) {
    // The refused ASCII characters sit directly beside 0 to 9, A to F and a to f; U+FF10 is the
    // full-width zero, a digit in looks only.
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
