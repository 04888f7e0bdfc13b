// A Traditional capture's readings put right, on made-up readings over a
// small alphabet whose scripts are set by hand.
#include "ocrd/engine/Traditional.h"

#include <gtest/gtest.h>

namespace varn::ocrd::ppocr {
namespace {

// Classes: 1 真 (both scripts), 2 页 (stands in for 頁, which the alphabet
// lacks), 3 输 (Simplified; 輸 is a class), 4 輸 (Traditional), 5 面 (both),
// 6 a space, 7 直 (both).
const Keys& Alphabet() {
    static const Keys keys("真\n页\n输\n輸\n面\n \n直\n");
    return keys;
}
const ClassScripts& AlphabetScripts() {
    static const ClassScripts scripts = ClassScripts::Of(Alphabet().classes(), {2, 3}, {4}, {2});
    return scripts;
}

ReadCharacter Read(size_t cls, int step, float probability, std::vector<Candidate> others = {}) {
    return {std::string(Alphabet().Character(cls)), step, cls, probability, std::move(others)};
}

std::string TextOf(const Reading& r) {
    std::string text;
    for (const ReadCharacter& c : r.characters) text += c.text;
    return text;
}

TEST(Traditional, CharactersOfBothScriptsGiveWayToRunnersUpOfOne) {
    const struct {
        const char* what;
        ReadCharacter read;
        const char* expected;
    } cases[] = {
        {"a stand-in, however unlikely, beside a doubted look-alike",
         Read(1, 4, 0.79F, {{7, 0.07F}, {2, 0.02F}}),
         "页"},
        {"not once the look-alike is sure", Read(1, 4, 0.96F, {{2, 0.03F}}), "真"},
        {"nor for a stand-in under the least share", Read(1, 4, 0.79F, {{2, 0.01F}}), "真"},
        {"any runner-up of one script, for a character read unsurely", Read(5, 4, 0.6F, {{3, 0.3F}}), "输"},
        {"but not for one read fairly surely", Read(5, 4, 0.85F, {{3, 0.12F}}), "面"},
        {"never to a runner-up of both scripts", Read(1, 4, 0.5F, {{7, 0.45F}}), "真"},
        {"a Simplified character stays for OpenCC to write", Read(3, 4, 0.45F, {{4, 0.39F}}), "输"},
        {"so does a Traditional one", Read(4, 4, 0.5F, {{3, 0.45F}}), "輸"},
    };
    for (const auto& c : cases) {
        Reading r;
        r.characters = {c.read};
        ReadAsTraditional(r, AlphabetScripts(), Alphabet());
        EXPECT_EQ(TextOf(r), c.expected) << c.what;
    }
}

TEST(Traditional, LapsesBecomeTheGlyphsTheRecogniserLeftOut) {
    const struct {
        const char* what;
        std::vector<Candidate> candidates;
        const char* expected;
    } cases[] = {
        {"its likeliest character, when likely enough", {{7, 0.12F}}, "真直面"},
        {"a stand-in, however unlikely", {{7, 0.04F}, {2, 0.03F}}, "真页面"},
        {"a character of one script", {{3, 0.06F}}, "真输面"},
        {"nothing unlikely of both scripts", {{7, 0.06F}}, "真面"},
        {"never a space", {{6, 0.5F}}, "真面"},
        {"nothing without candidates", {}, "真面"},
    };
    for (const auto& c : cases) {
        Reading r;
        r.characters = {Read(1, 2, 1), Read(5, 10, 1)};
        r.lapses = {{6, c.candidates}};
        ReadAsTraditional(r, AlphabetScripts(), Alphabet());
        EXPECT_EQ(TextOf(r), c.expected) << c.what;
        EXPECT_TRUE(r.lapses.empty());
    }
}

// A crop 400 columns wide, read 1:1 at 50 steps: a step is 8 columns.
constexpr RecognitionWidths kWidths{400, 400};
constexpr int kSteps = 50;

Reading Wide(std::initializer_list<int> steps) {
    Reading r;
    for (int step : steps) r.characters.push_back(Read(5, step, 1));
    return r;
}

TEST(Traditional, MissedGlyphsAreWhereWideCharactersStandTwoPitchesApart) {
    // Characters every 4 steps (32 columns), but 8 steps between the third
    // and the fourth: a glyph between them, from 16 columns after the one to
    // 16 before the other.
    const auto missed = FindMissedGlyphs(Wide({2, 6, 10, 18, 22}), 400, kWidths, kSteps);
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].before, 3u);
    EXPECT_EQ(missed[0].from, 84 + 16);
    EXPECT_EQ(missed[0].to, 148 - 16);
    // Half the pairs may have lost a glyph: the usual pitch is the lower
    // quartile.
    EXPECT_EQ(FindMissedGlyphs(Wide({2, 6, 14, 18, 26}), 400, kWidths, kSteps).size(), 2u);
    // Too few pairs to know a pitch.
    EXPECT_TRUE(FindMissedGlyphs(Wide({2, 6, 14}), 400, kWidths, kSteps).empty());
    // Latin letters are narrow and spaced as words: no glyph between them.
    Reading latin = Wide({2, 6, 10, 14, 18, 26, 30});
    latin.characters[4].text = "A", latin.characters[5].text = "B";
    EXPECT_TRUE(FindMissedGlyphs(latin, 400, kWidths, kSteps).empty());
}

TEST(Traditional, AMissedGlyphGoesInWhenItsOwnReadingIsSure) {
    const MissedGlyph glyph{1, 40, 70};
    Reading own;
    own.characters = {Read(2, 1, 0.9F)};
    own.confidence = 0.9F;
    Reading r = Wide({2, 10});
    InsertMissed(r, glyph, own);
    EXPECT_EQ(TextOf(r), "面页面");
    EXPECT_EQ(r.characters[1].step, 6);
    own.confidence = kMissedConfidence - 0.01F;
    Reading unsure = Wide({2, 10});
    InsertMissed(unsure, glyph, own);
    EXPECT_EQ(TextOf(unsure), "面面");
}

}  // namespace
}  // namespace varn::ocrd::ppocr
