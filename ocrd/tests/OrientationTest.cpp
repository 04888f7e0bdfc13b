// Columns and turned lines: the parts of a picture looked at again turned,
// and which of a place's two readings is kept, on made-up boxes.
#include "ocrd/engine/Orientation.h"

#include <gtest/gtest.h>

namespace varn::ocrd::ppocr {
namespace {

// A box as the upright picture reads it: taller than wide, it is read as a
// column.
Seen Box(float left, float top, float right, float bottom, int characters, float confidence = 1, bool ideographs = true,
         float spacing = 0) {
    // Equality counts, so a box exactly kVerticalRatio times as tall as it is wide is already a
    // column. The ratio is the engine's own, so these boxes follow it when it changes.
    const bool turned = bottom - top >= kVerticalRatio * (right - left);
    return {{left, top, right, bottom}, characters, confidence, ideographs, turned, spacing};
}

// A box of the turned part, placed in the picture: wide in the part (`turned`
// false) is tall in the picture.
Seen Side(float left, float top, float right, float bottom, int characters, bool turned = false, float spacing = 0) {
    // The caller says whether the part was read as a column, since the shape in the picture
    // doesn't settle it here; confidence is fixed at 1 and the characters count as ideographs.
    return {{left, top, right, bottom}, characters, 1, true, turned, spacing};
}

TEST(Orientation, TurnedLeftTheTopRightCornerComesFirstAndMapsBack) {
    // A 3x2 part at (1, 1) of a 5x4 picture whose pixels are numbered.
    std::vector<uint32_t> words(20);
    // Pixel (x, y) holds y * 5 + x, so a value tells its place: 8 is (3, 1) and 13 is (3, 2).
    for (uint32_t i = 0; i < 20; ++i) words[i] = i;
    const RgbView picture{words.data(), 5, 4, 5};
    const Rect part{1, 1, 3, 2};
    const TurnedPart turned = TurnLeft(picture, part);
    // A quarter turn swaps the sides, and the loop below relies on these sizes, hence ASSERT.
    ASSERT_EQ(turned.width, 2);
    ASSERT_EQ(turned.height, 3);
    // Rows of the turned part: the part's columns from the right, top down.
    EXPECT_EQ(turned.pixels, (std::vector<uint32_t>{8, 13, 7, 12, 6, 11}));
    // Each turned pixel must map back to the one it was copied from: (0, 0) goes to (3, 1), which
    // holds 8, and (1, 2) goes to (1, 2), which holds 11.
    for (int v = 0; v < turned.height; ++v)
        for (int u = 0; u < turned.width; ++u) {
            const Point p = FromTurned(Point{static_cast<float>(u), static_cast<float>(v)}, part);
            EXPECT_EQ(turned.view().at(u, v), picture.at(static_cast<int>(p.x), static_cast<int>(p.y)));
        }
}

TEST(Orientation, SuspectPartsAreWhereColumnsMayStand) {
    const struct {
        const char* what;
        std::vector<Seen> boxes;
        size_t parts;
    } cases[] = {
        {"plain lines", {Box(10, 10, 300, 30, 14), Box(10, 40, 280, 60, 13)}, 0},
        {"a box read as a column", {Box(100, 10, 130, 200, 7)}, 1},
        {"short boxes of Chinese characters stacked", {Box(10, 10, 60, 40, 2), Box(12, 44, 60, 74, 2)}, 1},
        {"stacked labels with their colons", {Box(10, 10, 70, 30, 3, 1, false), Box(10, 40, 70, 60, 3, 1, false)}, 0},
        {"short boxes with a line's gap between them", {Box(10, 10, 60, 40, 2), Box(10, 80, 60, 110, 2)}, 0},
        {"one short box", {Box(10, 10, 60, 40, 2), Box(10, 80, 300, 110, 12)}, 0},
        {"unsure icons stacked before lines",
         {Box(10, 10, 300, 30, 14), Box(10, 40, 30, 60, 1, 0.3F), Box(10, 64, 30, 84, 1, 0.2F)},
         0},
        {"a thick blob read as nothing among thin lines", {Box(10, 10, 300, 30, 14), Box(10, 50, 200, 130, 0, 0)}, 1},
        {"a blob read as nothing, alone", {Box(3, 5, 238, 99, 0, 0)}, 1},
        {"two columns side by side are one part", {Box(100, 10, 130, 200, 7), Box(150, 10, 180, 200, 7)}, 1},
        {"columns far apart are two", {Box(10, 10, 40, 200, 7), Box(300, 10, 330, 200, 7)}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(SuspectParts(c.boxes, 400, 300).size(), c.parts) << c.what;
}

TEST(Orientation, APartHoldsItsBoxesAndAMarginWithinThePicture) {
    // The box is 30 wide, so the margin is 30. Left is 100 - 30 = 70, and the right end is 130 +
    // 30 + 1 = 161, one past the last column. Above, 10 - 30 falls outside and becomes 0; below,
    // 200 + 30 is cut to the picture's 210.
    const std::vector<Rect> parts = SuspectParts({Box(100, 10, 130, 200, 7)}, 400, 210);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].left, 70);  // a thickness on each side
    EXPECT_EQ(parts[0].top, 0);
    EXPECT_EQ(parts[0].left + parts[0].width, 161);
    EXPECT_EQ(parts[0].top + parts[0].height, 210);
}

// No single count decides. Twelve characters in one box beat the same twelve split 3, 3 and 6; a
// column cut into 3 and 2 characters loses to a row of 4; a row of 13 sure characters beats three
// fragments of one each. A box with no counterpart in the other reading is kept, whichever reading
// it came from.
TEST(Orientation, EachPlaceKeepsTheReadingThatReadsItAsRows) {
    const struct {
        const char* what;
        std::vector<Seen> upright, turned;
        // One flag per box, the upright ones first and then the turned ones, each in the order
        // given.
        std::vector<bool> keep;
    } cases[] = {
        {"rows across short columns, their characters far apart, against the columns",
         {Box(50, 35, 160, 88, 2, 1, true, 1.6F), Box(50, 75, 160, 125, 2, 1, true, 1.6F)},
         {Side(60, 35, 100, 125, 2, false, 1.1F), Side(110, 35, 150, 125, 2, false, 1.1F)},
         {false, false, true, true}},
        {"a line read as a line both ways: fewer, longer boxes",
         {Box(10, 10, 300, 40, 12, 1, true, 1.0F)},
         {Side(10, 10, 80, 40, 3, false, 1.0F),
          Side(90, 10, 160, 40, 3, false, 1.0F),
          Side(170, 10, 300, 40, 6, false, 1.0F)},
         {true, false, false, false}},
        {"a column read as a column, against the same text read as a row",
         {Box(40, 20, 60, 300, 13)},
         {Side(38, 22, 62, 298, 13)},
         {false, true}},
        {"a column cut in two with a stray mark, against the whole row",
         {Box(42, 9, 74, 65, 3, 0.817F), Box(41, 55, 74, 113, 2)},
         {Side(42, 11, 74, 109, 4)},
         {false, false, true}},
        {"lines the turned part could only read as columns",
         {Box(10, 10, 200, 30, 9), Box(10, 40, 190, 60, 8)},
         {Side(10, 10, 200, 30, 9, true), Side(12, 40, 190, 60, 8, true)},
         {true, true, false, false}},
        {"fragments read unsurely, against one sure row",
         {Box(24, 18, 57, 71, 1, 0), Box(24, 77, 56, 110, 1, 0.5F), Box(24, 127, 57, 158, 1, 1)},
         {Side(11, 18, 53, 282, 13)},
         {false, false, false, true}},
        {"a box of one reading that overlaps none of the other stays",
         {Box(10, 10, 200, 30, 9)},
         {Side(300, 10, 320, 200, 6)},
         {true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseReadings(c.upright, c.turned), c.keep) << c.what;
}

}  // namespace
}  // namespace varn::ocrd::ppocr
