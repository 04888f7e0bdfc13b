#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ocrd/text/Lines.h"

using namespace varn::ocrd;

namespace {

struct LineCase {
    const char* in;
    const char* out;
};

}  // namespace

TEST(Lines, ChineseConventions) {
    const LineCase cases[] = {
        {"手机:138 0013 8000", "手机：138 0013 8000"},
        {"注意 : 专色不要转CMYK ;", "注意：专色不要转CMYK；"},
        // A label's colon read as a semicolon; a clause's semicolon stays.
        {"注意；专色不要转CMYK；", "注意：专色不要转CMYK；"},
        {"描边;", "描边："},
        {"客户说 ; 颜色", "客户说：颜色"},
        {"请先保存文件；再导出", "请先保存文件；再导出"},
        {"文件(F)", "文件（F）"},
        {"总价:¥1,280.00 (含税)", "总价：¥1,280.00（含税）"},
        {"包装盒展开图(1:1)", "包装盒展开图（1:1）"},
        {"名片印刷:300g铜版纸,双面四色", "名片印刷：300g铜版纸，双面四色"},
        {"保存更改吗?", "保存更改吗？"},
        {"客户说: \"颜色再亮一点。\"", "客户说：“颜色再亮一点。”"},
        {"扫码关注 , 领取优惠券.", "扫码关注，领取优惠券。"},
        {"官网:https://www.varn-studio.cn/print", "官网：https://www.varn-studio.cn/print"},
        {"活动时间: 2024.10.01-10.07", "活动时间：2024.10.01-10.07"},
        {"10:30 开会", "10:30 开会"},
        {"文件名:海报_终稿_v3.cdr", "文件名：海报_终稿_v3.cdr"},
        {"字号10.5 pt", "字号10.5 pt"},
        {"导出为PDF...", "导出为PDF…"},
        {"请稍候......", "请稍候……"},
        // Two dots end no line: an ellipsis read short. Inside a line they
        // stay.
        {"导出为PDF..", "导出为PDF…"},
        {"第1..3页", "第1..3页"},
        // Numbers keep ASCII separators that a recogniser read full-width.
        {"包装盒展开图（1：1）", "包装盒展开图（1:1）"},
        {"总价：￥1，280.00（含税）", "总价：￥1,280.00（含税）"},
        {"时间：10：30", "时间：10:30"},
        {"共3，5页", "共3,5页"},
        {"第3页，5页", "第3页，5页"},
        // A closing bracket matches its opening one.
        {"编辑（E)", "编辑（E）"},
        {"文件（F) 编辑（E)", "文件（F）编辑（E）"},
        // An ellipsis read in pieces.
        {"导出为PDF-…", "导出为PDF…"},
        {"导出为PDF*…", "导出为PDF…"},
        {"导出为PDF..….", "导出为PDF…"},
        {"请稍候……", "请稍候……"},
        {"范围 - …", "范围 -…"},
        // An icon read as closing punctuation at the start of a line.
        {"”邮箱:design@varn-studio.cn", "邮箱：design@varn-studio.cn"},
        {"， 》导出", "导出"},
        // An icon read as a glyph and a closing mark.
        {"鱼”邮箱:design@varn-studio.cn", "邮箱：design@varn-studio.cn"},
        {"鱼”", ""},
        {"鱼 ” 导出", "导出"},
        {"“好”的", "“好”的"},
        {"他说”好", "他说”好"},
        {"“颜色”", "“颜色”"},
        {"（F）文件", "（F）文件"},
        // Lines without Chinese are never touched.
        {"design@varn-studio.cn", "design@varn-studio.cn"},
        {"https://www.varn-studio.cn/print?a=1,2", "https://www.varn-studio.cn/print?a=1,2"},
        {"10.5 pt", "10.5 pt"},
        {"Hello (World): ok.", "Hello (World): ok."},
        {") ok", ") ok"},
        {"Loading...", "Loading..."},
        {"", ""},
    };
    for (const LineCase& c : cases) EXPECT_EQ(ApplyChineseConventions(c.in), c.out) << c.in;
}

// A colour channel's zero read as "O", and a Latin word's "o" read as "0".
TEST(Lines, MendsOfZerosAndOs) {
    const struct {
        std::string (*mend)(std::string_view);
        const char* in;
        const char* out;
    } cases[] = {
        {MendColourValues, "填充：CO M100 Y100 KO", "填充：C0 M100 Y100 K0"},
        {MendColourValues, "co M100 Y100 K0", "C0 M100 Y100 K0"},
        {MendColourValues, "R255 G128 BO", "R255 G128 B0"},
        {MendColourValues, "R2O5 G0 B0", "R205 G0 B0"},
        // One value alone says too little; words stay words.
        {MendColourValues, "CO M100", "CO M100"},
        {MendColourValues, "CO2 KO", "CO2 KO"},
        {MendColourValues, "Go to M100 Y100", "Go to M100 Y100"},
        {MendColourValues, "Go to C100 K100", "Go to C100 K100"},
        {MendColourValues, "M100 Y100 OK", "M100 Y100 OK"},
        {MendLatinWordZeros, "请将L0g0放大到120%。", "请将Logo放大到120%。"},
        {MendLatinWordZeros, "Log0", "Logo"},
        {MendLatinWordZeros, "L0GO", "L0GO"},  // no lower-case letter beside the zero
        {MendLatinWordZeros, "300g铜版纸", "300g铜版纸"},
        {MendLatinWordZeros, "v30", "v30"},
        {MendLatinWordZeros, "C0 M100", "C0 M100"},
        {MendLatinWordZeros, "0x10", "0x10"},
        {MendLatinWordZeros, "b0ok", "book"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.mend(c.in), c.out) << c.in;
}

TEST(Lines, FinishLineRunsAllThree) {
    EXPECT_EQ(FinishLine("填充:CO M100 Y100 KO L0g0"), "填充：C0 M100 Y100 K0 Logo");
}

TEST(Lines, TidyLineDropsOnlySpacesBetweenCjk) {
    const LineCase cases[] = {
        {"识 别 屏 幕", "识别屏幕"},
        {"中文 ， 标点 。", "中文，标点。"},     // CJK punctuation counts as CJK
        {"全角 ＡＢＣ １２", "全角ＡＢＣ１２"},  // so do full-width forms
        {"Readlet reads  text", "Readlet reads  text"},
        {"中文 English 混排", "中文 English 混排"},  // a space beside a Latin word stays
        {"版本 2.0", "版本 2.0"},
        {"  前后  \n", "前后"},
        {"a\tb\x01"
         "c",
         "a b c"},
        {" \n", ""},
        {"\xFF 中 \xFE", "\xFF 中 \xFE"},  // broken UTF-8 passes through
        {"𠀀 𠀁", "𠀀𠀁"},                 // beyond the BMP
    };
    for (const LineCase& c : cases) EXPECT_EQ(TidyLine(c.in), c.out) << c.in;
}

TEST(Lines, ArrangeLinesTopToBottomWithoutEmptyOnes) {
    std::vector<TextLine> lines = {
        {"third", 0, 40, 9, 48},
        {" ", 0, 5, 9, 9},
        {"second b", 30, 20, 40, 28},
        {"first", 0, 10, 9, 18},
        {"second a", 0, 20, 9, 28},
        {"\n", 0, 0, 9, 3},
    };
    std::vector<std::string> texts;
    for (const TextLine& l : ArrangeLines(lines)) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second a", "second b", "third"}));
}
