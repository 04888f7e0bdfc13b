// Simplified and Traditional Chinese through OpenCC's own tables: what
// belongs to one script only, when a capture is Traditional, and a line
// written in Traditional phrase by phrase.
#include "ocrd/text/Script.h"

#include <gtest/gtest.h>

namespace varn::ocrd {
namespace {

const ChineseScripts& Scripts() {
    static const ChineseScripts scripts(OCRD_OPENCC_DIR);
    return scripts;
}

TEST(Script, EachCharacterBelongsToOneScriptOrBoth) {
    const struct {
        const char* character;
        Script script;
    } cases[] = {
        {"纸", Script::Simplified},
        {"识", Script::Simplified},
        {"紙", Script::Traditional},
        {"識", Script::Traditional},
        {"人", Script::Both},
        {"台", Script::Both},  // also its own Traditional form
        {"里", Script::Both},
        {"a", Script::Both},
        {"，", Script::Both},
        {"", Script::Both},
    };
    for (const auto& c : cases) EXPECT_EQ(Scripts().Of(c.character), c.script) << c.character;
}

TEST(Script, TraditionalFormsOfSimplifiedCharactersOnly) {
    EXPECT_EQ(Scripts().TraditionalForms("发"), (std::vector<std::string>{"發", "髮"}));
    EXPECT_EQ(Scripts().TraditionalForms("页"), (std::vector<std::string>{"頁"}));
    EXPECT_TRUE(Scripts().TraditionalForms("台").empty());
    EXPECT_TRUE(Scripts().TraditionalForms("頁").empty());
}

TEST(Script, ACaptureIsTraditionalWhenItShowsTraditionalCharactersAmongNotManyMoreSimplified) {
    const struct {
        ScriptCount count;
        bool traditional;
    } cases[] = {
        {{0, 0}, false},   // no Chinese, or characters of both scripts only
        {{12, 0}, false},  // Simplified
        {{0, 1}, true},
        {{8, 2}, true},   // the recogniser read the Traditional glyphs it lacks as Simplified ones
        {{9, 2}, false},  // a Traditional name among Simplified words
        {{40, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTraditional(c.count), c.traditional) << c.count.simplified << " " << c.count.traditional;
}

TEST(Script, ToTraditionalConvertsSimplifiedOnlyCharactersByTheirPhrase) {
    const struct {
        const char* line;
        const char* traditional;
    } cases[] = {
        {"识别手册第2页", "識別手冊第2頁"},
        {"纸張大小A4，边界10 mm", "紙張大小A4，邊界10 mm"},  // mixed as read: Latin, digits, punctuation kept
        {"头发很长，发送邮件", "頭髮很長，發送郵件"},        // 发 by its phrase
        {"台湾", "台灣"},                                    // 台 is Traditional too and stays
        {"檔案（F）編輯（E）", "檔案（F）編輯（E）"},
        {"Layer 3 OK", "Layer 3 OK"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Scripts().ToTraditional(c.line), c.traditional) << c.line;
}

TEST(Script, TablesThatCannotBeReadStopTheStart) {
    EXPECT_THROW(ChineseScripts("/nonexistent/opencc"), std::runtime_error);
}

}  // namespace
}  // namespace varn::ocrd
