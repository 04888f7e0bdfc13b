// What the engine holds between reading boxes and writing lines: when a
// line is read turned round too, and the order of lines read another way
// than upright.
#include "ocrd/engine/Reading.h"

#include <gtest/gtest.h>

namespace varn::ocrd::ppocr {
namespace {

// A box `length` heights long read as `characters` characters, all with
// the same probability.
BoxRead BoxOf(float length, int characters, float confidence) {
    BoxRead box;
    box.frame.height = 40;
    box.frame.width = static_cast<int>(length * 40);
    PieceRead piece;
    for (int i = 0; i < characters; ++i) piece.reading.characters.push_back({"字", 4 * i, 1, confidence, {}});
    piece.reading.confidence = confidence;
    box.pieces.push_back(piece);
    return box;
}

TEST(Reading, ALineThatMayStandOnItsHeadIsReadTurnedRoundToo) {
    const struct {
        const char* what;
        BoxRead box;
        bool again;
    } cases[] = {
        {"read surely, a character a height", BoxOf(6, 6, 0.99F), false},
        {"read unsurely", BoxOf(6, 6, 0.85F), true},
        {"surely, but too few characters for its length: brackets read the same either way",
         BoxOf(2.8F, 2, 0.95F),
         true},
        {"a box about as long as high is no line", BoxOf(1.5F, 1, 0.2F), false},
    };
    for (const auto& c : cases) EXPECT_EQ(MayStandOnItsHead(c.box), c.again) << c.what;
}

TEST(Reading, ABoxTurnedRoundIsReadFromItsOtherEnd) {
    const Quad q{{{10, 20}, {110, 20}, {110, 40}, {10, 40}}};
    const Quad round = TurnedRound(q);
    EXPECT_EQ(round.corners[0].x, 110);
    EXPECT_EQ(round.corners[0].y, 40);
    EXPECT_EQ(round.corners[2].x, 10);
    EXPECT_EQ(round.corners[2].y, 20);
    const CropFrame frame = FrameOf(round);
    EXPECT_EQ(frame.width, 100);
    EXPECT_EQ(frame.height, 20);
    EXPECT_FALSE(frame.turned);
}

TextLine At(const char* text, int left, int top, int right, int bottom) { return {text, left, top, right, bottom}; }

std::vector<std::string> Texts(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const TextLine& l : lines) out.push_back(l.text);
    return out;
}

TEST(Reading, LinesReadAcrossThePictureComeInBands) {
    // Two couplet columns far apart, and a signature's column under them.
    const std::vector<TextLine> columns = {
        At("左联", 10, 10, 40, 300), At("右联", 400, 12, 430, 298), At("落款", 200, 320, 230, 400)};
    const auto down = AcrossBands(columns, true);
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(Texts(down[0]), (std::vector<std::string>{"右联", "左联"}));
    EXPECT_EQ(Texts(down[1]), (std::vector<std::string>{"落款"}));
    // Lines turned to read upwards: the first is on the left.
    const auto up = AcrossBands(columns, false);
    EXPECT_EQ(Texts(up[0]), (std::vector<std::string>{"左联", "右联"}));
}

TEST(Reading, ABlockGoesBeforeTheFirstLineBelowItsTopTidied) {
    std::vector<TextLine> lines = {At("一", 0, 10, 100, 30), At("三", 0, 90, 100, 110)};
    PlaceBlock(lines, {At("竖 排", 200, 50, 230, 300), At(" ", 160, 40, 190, 300), At("二列", 160, 45, 190, 300)});
    EXPECT_EQ(Texts(lines), (std::vector<std::string>{"一", "竖排", "二列", "三"}));
    PlaceBlock(lines, {});
    EXPECT_EQ(lines.size(), 4u);
}

}  // namespace
}  // namespace varn::ocrd::ppocr
