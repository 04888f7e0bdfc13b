#include <gtest/gtest.h>

#include "base/Error.h"
#include "weblib/TextCut.h"

namespace varn::weblib {
namespace {

struct CutCase {
    std::u16string start, stop, source, expected;
};

TEST(ExtractFirst, Table) {
    const CutCase cases[] = {
        {u"[", u"]", u"a[b]c[d]", u"b"},
        {u"", u":", u"zh:en:x", u"zh"},
        {u"=", u"", u"k=v=w", u"v=w"},
        {u"[", u"]", u"abc", u"abc"},
        {u"[", u"]", u"]a[b", u"b"},  // a stop marker ahead of the start marker is not taken
        {u"[", u"]", u"x[]y", u""},
        {u"a", u"a", u"xaya", u"y"},
        {u"[", u"]", u"", u""},
        {u"", u"", u"", u""},
        {u"<<", u">>", u"<<ab>>", u"ab"},  // multi-unit markers are skipped whole
    };
    for (const CutCase& c : cases) {
        std::u16string out;
        ExtractFirst(c.start, c.stop, c.source, out);
        EXPECT_EQ(out, c.expected) << "source " << testing::PrintToString(c.source);
    }
}

TEST(ExtractAll, Table) {
    const CutCase cases[] = {
        {u"[", u"]", u"[a]x[b]y", u"ab"},
        {u"[", u"]", u"[a][b", u"ab"},
        {u"|", u"|", u"a|b|c|d", u"bcd"},  // each stop marker also starts the next piece
        {u"[", u"]", u"abc", u""},
        {u"", u"]", u"[a]b", u""},
        {u"=", u"", u"a=b=c", u"b=c"},
        {u"http=", u";https", u"http=10.0.0.2:81;https=10.0.0.2:82", u"10.0.0.2:81"},
        {u"http=", u";https", u"http=10.0.0.2:81", u"10.0.0.2:81"},
        {u"http=", u";https", u"http=10.0.0.2:81;ftp=10.0.0.3:21", u"10.0.0.2:81;ftp=10.0.0.3:21"},
        {u"[", u"][", u"[a][b]", u"ab]"},  // a stop marker holding the start marker opens the next piece
        {u"[", u"]", u"", u""},
    };
    for (const CutCase& c : cases) {
        std::u16string out;
        ExtractAll(c.start, c.stop, c.source, out);
        EXPECT_EQ(out, c.expected) << "source " << testing::PrintToString(c.source);
    }
}

TEST(TextCut, AppendsToOutputAndAllowsAliasing) {
    std::u16string out = u"P";
    ExtractFirst(u"[", u"]", u"a[b]c[d]", out);
    EXPECT_EQ(out, u"Pb");
    ExtractAll(u"[", u"]", u"[c][d]", out);
    EXPECT_EQ(out, u"Pbcd");

    // The source may be the output itself: the input is read as it was on entry.
    std::u16string self = u"[x][y]";
    ExtractAll(u"[", u"]", self, self);
    EXPECT_EQ(self, u"[x][y]xy");
    std::u16string escaped = u"\\u0041";
    DecodeUnicodeEscapes(escaped, escaped);
    EXPECT_EQ(escaped, u"\\u0041A");
}

TEST(DecodeUnicodeEscapes, Table) {
    const struct {
        std::u16string source, expected;
    } cases[] = {
        {u"\\u4f60\\u597d!", u"你好!"},
        {u"a\\u0041b", u"aAb"},
        {u"\\u004A", u"J"},
        {u"\\u004a", u"J"},
        {u"\\u00410", u"A0"},  // four digits at most
        {u"x\\u41", u"xA"},    // a short escape at the very end
        {u"\\U0041\\n\\\"", u"\\U0041\\n\\\""},
        {u"\\\\u0041", u"\\A"},  // a backslash does not protect the next escape
        {u"\\ud83d\\ude00", u"\U0001F600"},
        {u"\\ud83d!", std::u16string(1, char16_t(0xD83D)) + u"!"},  // a lone surrogate survives
        {u"\\u0000", std::u16string(1, u'\0')},
        {u"\\uFFFF", std::u16string(1, char16_t(0xFFFF))},
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        std::u16string out = u">";
        DecodeUnicodeEscapes(c.source, out);
        EXPECT_EQ(out, u">" + c.expected) << "source " << testing::PrintToString(c.source);
    }
}

// A failing escape keeps what came before it, but not its own leading text.
TEST(DecodeUnicodeEscapes, FailsOnMalformedEscape) {
    const struct {
        std::u16string source, appendedBeforeFailure;
    } cases[] = {
        {u"\\u41 b", u""},
        {u"x\\u", u""},
        {u"ok\\u0041\\u00zz", u"okA"},
        {u"ok\\u0041tail\\u+041", u"okA"},
        {u"\\u-041", u""},
        {u"\\u0x41", u""},
        {u"a\\u0041\\u", u"aA"},
    };
    for (const auto& c : cases) {
        std::u16string out = u"P";
        EXPECT_THROW(DecodeUnicodeEscapes(c.source, out), ConvertError) << testing::PrintToString(c.source);
        EXPECT_EQ(out, u"P" + c.appendedBeforeFailure) << testing::PrintToString(c.source);
    }
}

}  // namespace
}  // namespace varn::weblib
