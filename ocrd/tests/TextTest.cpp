#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ocrd/text/Text.h"

using namespace varn::ocrd;

namespace {

struct TextCase {
    const char* in;
    const char* out;
};

// One step of the conventions on a UTF-8 line.
std::string TextStep(void (*step)(std::u32string&), std::string_view line) {
    std::u32string s = DecodeUtf8(line);
    step(s);
    return EncodeUtf8(s);
}

// One punctuation rule alone, over the line left to right as
// FitPunctuationToChinese runs them all.
template <typename Rule>
std::string TextRuleOverLine(std::string_view line, Rule rule) {
    std::u32string s = DecodeUtf8(line);
    for (size_t i = 0; i < s.size(); ++i) s[i] = rule(s[i], NeighboursAt(s, i));
    return EncodeUtf8(s);
}

}  // namespace

TEST(Text, Utf8DecodesEveryLengthAndReadsABrokenByteAsItself) {
    struct Case {
        const char* bytes;
        std::u32string codePoints;
    } cases[] = {
        {"a", U"a"},
        {"\xC3\xA9", U"\u00E9"},
        {"中文", U"中文"},
        {"\xF0\xA0\x80\x80", U"\U00020000"},
        {"", U""},
        // Bytes that start no sequence, and sequences cut short at the
        // line's end or by a byte that cannot continue them.
        {"\xFF"
         "a",
         U"\u00FF"
         "a"},
        {"a\xE4", U"a\u00E4"},
        {"中\xF0", U"中\u00F0"},
        {"\xE4"
         "ab",
         U"\u00E4"
         "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.bytes), c.codePoints) << c.bytes;
        size_t i = 0, steps = 0;
        for (const std::string_view bytes = c.bytes; i < bytes.size(); ++steps) NextCodePoint(bytes, i);
        EXPECT_EQ(i, std::string_view(c.bytes).size()) << c.bytes << ": never past the end";
        EXPECT_EQ(steps, c.codePoints.size()) << c.bytes;
    }
    // Well-formed text comes back byte for byte; a broken byte as the
    // Latin-1 character it was read as.
    for (const char* text : {"a", "中文 English，“引号”…", "\xF0\xA0\x80\x80\xF0\xA0\x80\x81", ""})
        EXPECT_EQ(EncodeUtf8(DecodeUtf8(text)), text) << text;
    EXPECT_EQ(EncodeUtf8(DecodeUtf8("\xFF")), "\xC3\xBF");
}

TEST(Text, CharacterClassesAndTheirEdges) {
    struct Case {
        char32_t c;
        bool cjk, ideograph, wide, closing, notAtLineStart;
    } cases[] = {
        {U'中', true, true, false, false, false},
        {U'\u3400', true, true, false, false, false},  // the first of extension A
        {U'\u33FF', true, false, false, false, false},
        {U'\u9FFF', true, true, false, false, false},
        {U'\uA000', false, false, false, false, false},
        {U'\uF900', true, true, false, false, false},  // compatibility ideographs
        {U'\uFAFF', true, true, false, false, false},
        {U'\U00020000', true, true, false, false, false},
        {U'\U0003FFFF', true, true, false, false, false},
        {U'\U00040000', false, false, false, false, false},
        {U'\u2E80', true, false, false, false, false},  // a radical
        {U'\u2E7F', false, false, false, false, false},
        {U'あ', true, false, false, false, false},
        {U'\uFE30', true, false, false, false, false},   // a vertical form
        {U'\u3002', true, false, true, false, true},     // 。
        {U'\u3001', true, false, true, false, true},     // 、
        {U'\u300C', true, false, true, false, false},    // 「
        {U'\u300D', true, false, true, true, true},      // 」
        {U'\u3011', true, false, true, true, true},      // 】
        {U'\uFF08', true, false, true, false, false},    // （
        {U'\uFF09', true, false, true, true, true},      // ）
        {U'\uFF1A', true, false, true, false, true},     // ：
        {U'\uFF1F', true, false, true, false, true},     // ？
        {U'\uFF10', true, false, false, false, false},   // a full-width digit is no punctuation
        {U'\uFF21', true, false, false, false, false},   // nor a full-width letter
        {U'\uFF5B', true, false, true, false, false},    // ｛
        {U'\u201C', false, false, true, false, false},   // “
        {U'\u201D', false, false, true, true, true},     // ”
        {U'\u2019', false, false, true, true, true},     // ’
        {U'\u2026', false, false, true, false, false},   // …
        {U'\u00B7', false, false, false, false, false},  // ·
        {U'A', false, false, false, false, false},
        {U':', false, false, false, false, false},
        {U')', false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<uint32_t>(c.c);
        EXPECT_EQ(IsCjk(c.c), c.cjk) << std::hex << code;
        EXPECT_EQ(IsIdeograph(c.c), c.ideograph) << std::hex << code;
        EXPECT_EQ(IsWidePunctuation(c.c), c.wide) << std::hex << code;
        EXPECT_EQ(IsClosingMark(c.c), c.closing) << std::hex << code;
        EXPECT_EQ(IsLineStartForbidden(c.c), c.notAtLineStart) << std::hex << code;
    }

    for (const char32_t c : {U'0', U'9', U'a', U'z', U'A', U'Z'}) EXPECT_TRUE(IsAsciiAlnum(c)) << char(c);
    for (const char32_t c : {U'/', U':', U'@', U'[', U'`', U'{', U'_', U'\uFF10', U'\uFF41', U'中'})
        EXPECT_FALSE(IsAsciiAlnum(c)) << std::hex << static_cast<uint32_t>(c);
    for (const char32_t c : {U'0', U'5', U'9'}) EXPECT_TRUE(IsAsciiDigit(c));
    for (const char32_t c : {U'/', U':', U'a', U'\uFF10'}) EXPECT_FALSE(IsAsciiDigit(c));
}

TEST(ChineseConventions, DotsBecomeEllipses) {
    const TextCase cases[] = {
        {"导出为PDF...", "导出为PDF…"},
        {"请稍候......", "请稍候……"},
        {"等....", "等……"},  // a fourth dot is one more ellipsis, rounded up
        {"等.......", "等………"},
        {"...后文", "…后文"},
        // Two dots end no line: an ellipsis read short. Elsewhere, or with
        // nothing before them, they stay.
        {"导出为PDF..", "导出为PDF…"},
        {"第1..3页", "第1..3页"},
        {"..", ".."},
        {"版本1.5。", "版本1.5。"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextStep(JoinDotsIntoEllipses, c.in), c.out) << c.in;
}

TEST(ChineseConventions, EllipsisPiecesMerge) {
    const TextCase cases[] = {
        {"导出为PDF-…", "导出为PDF…"},
        {"导出为PDF*…", "导出为PDF…"},
        {"导出为PDF·…", "导出为PDF…"},
        {"导出为PDF..….", "导出为PDF…"},
        {"请稍候……", "请稍候……"},  // two ellipses stay two
        {"等.…后", "等…后"},
        // A mark that stands as a word of its own is no piece of it.
        {"范围 -…", "范围 -…"},
        {"范围 - …", "范围 - …"},
        {"-…", "-…"},
        {"PDF-1", "PDF-1"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextStep(MergeEllipsisPieces, c.in), c.out) << c.in;
}

TEST(ChineseConventions, NeighboursSkipSpacesAndSeeTheEnds) {
    const std::u32string s = U"中 ,1";
    const Neighbours comma = NeighboursAt(s, 2);
    EXPECT_EQ(comma.before, U'中');
    EXPECT_EQ(comma.after, U'1');
    EXPECT_FALSE(comma.touching);
    const Neighbours first = NeighboursAt(s, 0), last = NeighboursAt(s, 3);
    EXPECT_EQ(first.before, 0u);
    EXPECT_EQ(last.after, 0u);
    EXPECT_FALSE(first.touching);
    EXPECT_FALSE(last.touching);
    EXPECT_TRUE(NeighboursAt(U"1,2", 1).touching);
}

TEST(ChineseConventions, AsciiPunctuationBesideChineseWidens) {
    const TextCase cases[] = {
        {"手机:138 0013 8000", "手机：138 0013 8000"},
        {"注意 : 专色", "注意 ： 专色"},  // the spaces are another step's
        {"中文,English", "中文，English"},
        {"保存更改吗?", "保存更改吗？"},
        {"好!", "好！"},
        {"转CMYK;", "转CMYK；"},  // ending the line after a Latin word
        {"10:30 开会", "10:30 开会"},
        {"a,b 中", "a,b 中"},
        {"中.", "中."},  // not one of its characters
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextRuleOverLine(c.in, WidenBesideChinese), c.out) << c.in;
}

TEST(ChineseConventions, NumbersKeepAsciiSeparators) {
    const TextCase cases[] = {
        {"包装盒展开图（1：1）", "包装盒展开图（1:1）"},
        {"总价：￥1，280．00", "总价：￥1,280.00"},
        {"时间：10：30", "时间：10:30"},
        {"第3页，5页", "第3页，5页"},
        {"共3 ，5页", "共3 ，5页"},  // a space parts the numbers
        {"共3， 5页", "共3， 5页"},
        {"1；2", "1；2"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextRuleOverLine(c.in, NarrowNumberSeparator), c.out) << c.in;
}

TEST(ChineseConventions, ADotAfterAnIdeographIsAFullStop) {
    const TextCase cases[] = {
        {"领取优惠券.", "领取优惠券。"},
        {"优惠.领取", "优惠。领取"},
        {"优惠 .", "优惠 。"},
        {"字号10.5", "字号10.5"},
        {"版本.2", "版本.2"},
        {"导出PDF.", "导出PDF."},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextRuleOverLine(c.in, FullStopAfterIdeograph), c.out) << c.in;
}

TEST(ChineseConventions, BracketsWidenAndClosePairs) {
    const TextCase cases[] = {
        {"文件(F)", "文件（F）"},
        {"编辑（E)", "编辑（E）"},
        {"文件（F) 编辑（E)", "文件（F） 编辑（E）"},
        {"总价 (含税)", "总价 （含税）"},
        {"Hello (World)", "Hello (World)"},
        // A pair closes once: the next bracket stands on its own.
        {"（F) x)", "（F） x)"},
    };
    for (const TextCase& c : cases) {
        bool open = false;
        EXPECT_EQ(TextRuleOverLine(c.in, [&](char32_t ch, const Neighbours& n) { return MatchBracket(ch, n, open); }),
                  c.out)
            << c.in;
    }
}

TEST(ChineseConventions, QuotesCurlInTurn) {
    const TextCase cases[] = {
        {"说\"颜色\"", "说“颜色”"},
        {"\"好\"的", "“好”的"},
        {"\"甲\"和\"乙\"", "“甲”和“乙”"},
        {"say \"hi\"", "say \"hi\""},
    };
    for (const TextCase& c : cases) {
        bool open = false;
        EXPECT_EQ(TextRuleOverLine(c.in, [&](char32_t ch, const Neighbours& n) { return CurlQuote(ch, n, open); }),
                  c.out)
            << c.in;
    }
}

TEST(ChineseConventions, PunctuationRulesSeeWhatTheyRewroteBefore) {
    const TextCase cases[] = {
        // The comma, widened first, puts the bracket next to Chinese; a
        // rule run over the whole line on its own would miss it.
        {"中,(x)", "中，（x）"},
        {"客户说: \"颜色再亮一点。\"", "客户说： “颜色再亮一点。”"},
        {"总价:¥1,280.00 (含税)", "总价：¥1,280.00 （含税）"},
        {"包装盒展开图(1:1)", "包装盒展开图（1:1）"},
        {"扫码关注 , 领取优惠券.", "扫码关注 ， 领取优惠券。"},
        {"10:30 开会", "10:30 开会"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextStep(FitPunctuationToChinese, c.in), c.out) << c.in;
}

TEST(ChineseConventions, AShortLabelEndsInAColon) {
    const TextCase cases[] = {
        {"注意；专色不要转CMYK；", "注意：专色不要转CMYK；"},
        {"注意 ；专色", "注意 ：专色"},
        {"描边；", "描边："},
        {"专色设置；中", "专色设置：中"},      // four ideographs are a label
        {"专色设置项；中", "专色设置项；中"},  // five are a clause
        {"请先保存文件；再导出", "请先保存文件；再导出"},
        {"；开头", "；开头"},
        {"PDF；中", "PDF；中"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextStep(MendLabelColon, c.in), c.out) << c.in;
}

TEST(ChineseConventions, WidePunctuationCarriesNoSpaces) {
    const TextCase cases[] = {
        {"注意 ： 专色", "注意：专色"},
        {"文件（F） 编辑（E）", "文件（F）编辑（E）"},
        {"a  ，  b", "a，b"},
        {"“好” 的", "“好”的"},
        {"导出 …", "导出…"},
        {"中文 English 混排", "中文 English 混排"},
        {"范围 - …", "范围 -…"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextStep(DropSpacesBesideWidePunctuation, c.in), c.out) << c.in;
}

TEST(ChineseConventions, IconsAtTheLineStartGo) {
    const TextCase cases[] = {
        {"”邮箱：design@varn-studio.cn", "邮箱：design@varn-studio.cn"},
        {"， 》导出", "导出"},
        {" 导出", "导出"},
        // An icon read as a glyph and a closing mark.
        {"鱼”邮箱", "邮箱"},
        {"A”邮箱", "邮箱"},
        {"鱼 ”导出", "导出"},
        {"鱼”", ""},
        // Marks that something opened, or that follow more than one glyph.
        {"“好”的", "“好”的"},
        {"他说”好", "他说”好"},
        {"（F）文件", "（F）文件"},
        {"-”中", "-”中"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextStep(DropIconAtLineStart, c.in), c.out) << c.in;
}
