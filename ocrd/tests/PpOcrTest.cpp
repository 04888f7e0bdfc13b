// The ppocr engine's steps around its networks, on small made-up maps,
// crops and score tables.
#include "ocrd/engine/PpOcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace varn::ocrd::ppocr {
namespace {

struct Picture {
    int width, height;
    std::vector<uint32_t> words;
    Picture(int w, int h, uint32_t fill) : width(w), height(h), words(static_cast<size_t>(w) * h, fill) {}
    uint32_t& at(int x, int y) { return words[static_cast<size_t>(y) * width + x]; }
    RgbView view() const { return {words.data(), width, height, width}; }
};

constexpr uint32_t kWhite = 0xFFFFFF00, kBlack = 0x00000000;
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t{r} << 24) | (uint32_t{g} << 16) | (uint32_t{b} << 8); }

void ExpectCorners(const Quad& q, std::initializer_list<Point> expected, float tolerance = 0.01F) {
    int i = 0;
    for (const Point& p : expected) {
        EXPECT_NEAR(q.corners[i].x, p.x, tolerance) << "corner " << i;
        EXPECT_NEAR(q.corners[i].y, p.y, tolerance) << "corner " << i;
        ++i;
    }
}

TEST(PpOcr, DetectionSizeKeepsSmallPicturesAndRoundsToMultiplesOf32) {
    struct Case {
        Size picture, expected;
    } cases[] = {
        {{300, 40}, {288, 32}},      // never scaled up: 40 rounds to 32
        {{10, 10}, {32, 32}},        // at least one step of the network
        {{1920, 1080}, {960, 544}},  // the longest side at most 960
        {{40000, 1000}, {960, 32}},
        {{960, 49}, {960, 64}},  // 49 / 32 = 1.53 rounds up
        {{500, 80}, {512, 64}},  // 80 / 32 = 2.5 rounds half to even
    };
    for (const Case& c : cases) {
        const Size got = DetectionSize(c.picture);
        EXPECT_EQ(got.width, c.expected.width) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(got.height, c.expected.height) << c.picture.width << "x" << c.picture.height;
    }
}

TEST(PpOcr, DetectionInputIsBlueGreenRedPlanesNormalised) {
    Picture p(2, 2, Rgb(255, 0, 128));
    const std::vector<float> in = DetectionInput(p.view(), {2, 2});
    ASSERT_EQ(in.size(), 12u);
    EXPECT_NEAR(in[0], (128 / 255.0F - 0.485F) / 0.229F, 1e-4);  // blue plane first
    EXPECT_NEAR(in[4], (0 - 0.456F) / 0.224F, 1e-4);
    EXPECT_NEAR(in[8], (1 - 0.406F) / 0.225F, 1e-4);
}

TEST(PpOcr, MinAreaRectOfUprightAndTurnedPoints) {
    // Sides measured between the outer points' centres, corners clockwise
    // from the top left.
    ExpectCorners(MinAreaRect({{2, 3}, {10, 3}, {10, 7}, {2, 7}, {5, 5}}), {{2, 3}, {10, 3}, {10, 7}, {2, 7}});
    // A bar turned 45 degrees: the rectangle follows it, not the axes.
    std::vector<Point> bar;
    for (int i = 0; i <= 10; ++i) bar.push_back({10.0F + i, 10.0F + i}), bar.push_back({11.0F + i, 9.0F + i});
    const Quad q = MinAreaRect(bar);
    // 10 sqrt 2 along the bar and sqrt 2 across it, not the 11 x 11 of its
    // upright bounds.
    EXPECT_NEAR(QuadWidth(q) * QuadHeight(q), 20, 0.05);
    // One point, or points on a line, give a rectangle without area.
    EXPECT_EQ(QuadHeight(MinAreaRect({{4, 4}, {9, 4}})), 0);
    EXPECT_EQ(QuadWidth(MinAreaRect({{4, 4}})), 0);
}

TEST(PpOcr, UnclipGrowsEachSideByAreaTimesRatioOverPerimeter) {
    const Quad core = MinAreaRect({{0, 0}, {30, 0}, {30, 10}, {0, 10}});
    const float grow = 30 * 10 * kUnclipRatio / 80;
    ExpectCorners(Unclip(core), {{-grow, -grow}, {30 + grow, -grow}, {30 + grow, 10 + grow}, {-grow, 10 + grow}});
}

TEST(PpOcr, BoxesFromMapFindsTextCoresAndDropsFaintOrThinOnes) {
    const Size mapSize{64, 32};
    std::vector<float> map(static_cast<size_t>(mapSize.width) * mapSize.height, 0.0F);
    auto fill = [&](int left, int top, int right, int bottom, float v) {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) map[static_cast<size_t>(y) * mapSize.width + x] = v;
    };
    fill(10, 8, 39, 13, 0.9F);   // a line of text
    fill(44, 8, 60, 13, 0.45F);  // above the threshold, but too faint a box
    fill(4, 24, 60, 25, 0.95F);  // a rule two pixels thin
    // The picture is twice the map's size.
    const std::vector<Quad> boxes = BoxesFromMap(map.data(), mapSize, {128, 64});
    ASSERT_EQ(boxes.size(), 1u);
    const float grow = 29 * 5 * kUnclipRatio / 68;
    auto at = [](float v) { return std::nearbyint(v * 2); };
    ExpectCorners(boxes[0],
                  {{at(10 - grow), at(8 - grow)},
                   {at(39 + grow), at(8 - grow)},
                   {at(39 + grow), at(13 + grow)},
                   {at(10 - grow), at(13 + grow)}});
}

TEST(PpOcr, CutOutCopiesAnUprightBoxAndTurnsAStandingOne) {
    Picture p(8, 8, kWhite);
    p.at(2, 1) = kBlack;
    const CropFrame flatFrame = FrameOf(MinAreaRect({{1, 1}, {5, 1}, {5, 3}, {1, 3}}));
    const Crop flat = CutOut(p.view(), flatFrame, 0, flatFrame.width);
    ASSERT_EQ(flat.width, 4);
    ASSERT_EQ(flat.height, 2);
    EXPECT_EQ(flat.pixels[1], kBlack);
    EXPECT_EQ(flat.pixels[0], kWhite);
    // Two wide and six tall: read as a line turned a quarter to the left,
    // so the box's top right pixel is the crop's top left.
    p.at(2, 1) = kWhite;
    p.at(3, 1) = kBlack;
    const CropFrame standingFrame = FrameOf(MinAreaRect({{2, 1}, {4, 1}, {4, 7}, {2, 7}}));
    const Crop standing = CutOut(p.view(), standingFrame, 0, standingFrame.width);
    ASSERT_EQ(standing.width, 6);
    ASSERT_EQ(standing.height, 2);
    EXPECT_EQ(standing.pixels[0], kBlack);
}

// Read in pieces, a crop must be the same pixels as cut out whole, upright
// and standing; a box taller than kCropMaxHeight is cut out smaller.
TEST(PpOcr, CropsComeInPiecesAndTallOnesScaledDown) {
    Picture p(64, 64, kWhite);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) p.at(x, y) = Rgb(static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 7);
    for (const Quad& quad : {MinAreaRect({{1, 3}, {60, 3}, {60, 20}, {1, 20}}),    // upright
                             MinAreaRect({{10, 1}, {20, 1}, {20, 62}, {10, 62}}),  // standing: turned
                             MinAreaRect({{2, 10}, {50, 30}, {45, 42}, {-3, 22}})}) {
        const CropFrame frame = FrameOf(quad);
        const Crop whole = CutOut(p.view(), frame, 0, frame.width);
        ASSERT_EQ(frame.width, whole.width);
        ASSERT_EQ(frame.height, whole.height);
        std::vector<uint32_t> joined(whole.pixels.size());
        for (int from = 0, width = 0; from < frame.width; from += width) {
            width = std::min(7, frame.width - from);
            const Crop piece = CutOut(p.view(), frame, from, width);
            for (int y = 0; y < piece.height; ++y)
                for (int x = 0; x < width; ++x)
                    joined[static_cast<size_t>(y) * whole.width + from + x] =
                        piece.pixels[static_cast<size_t>(y) * width + x];
        }
        EXPECT_EQ(joined, whole.pixels);
    }
    // 40 columns and 400 rows read as a line turned, 400 long and 40 high;
    // 400 columns and 400 rows are scaled to 192 rows.
    Picture big(500, 500, kWhite);
    const CropFrame standing = FrameOf(MinAreaRect({{0, 0}, {40, 0}, {40, 400}, {0, 400}}));
    EXPECT_TRUE(standing.turned);
    EXPECT_EQ(standing.width, 400);
    EXPECT_EQ(standing.height, 40);
    const CropFrame square = FrameOf(MinAreaRect({{0, 0}, {400, 0}, {400, 400}, {0, 400}}));
    EXPECT_EQ(square.height, kCropMaxHeight);
    EXPECT_EQ(square.width, kCropMaxHeight);
    EXPECT_EQ(CutOut(big.view(), square, 0, square.width).pixels.size(), size_t{kCropMaxHeight} * kCropMaxHeight);
}

TEST(PpOcr, LongCropsAreCutAtAPaleColumn) {
    // The widest piece the recogniser reads whole, at any height.
    for (const int height : {1, 24, 48, 191}) {
        const int widest = MaxPieceWidth(height);
        EXPECT_LE(RecognitionWidth({widest, height}).padded, kRecognitionMaxWidth) << height;
        EXPECT_GT(RecognitionWidth({widest + 1, height}).scaled, kRecognitionMaxWidth - 1) << height;
    }
    // Ink everywhere but one blank column in the last quarter, and one
    // before it that does not count.
    Picture p(40, 10, kWhite);
    for (int y = 2; y < 8; ++y)
        for (int x = 0; x < 40; ++x)
            if (x != 12 && x != 33) p.at(x, y) = kBlack;
    EXPECT_EQ(PieceEnd(p.view()), 34);
    // A space only where the cut fell between two Latin words.
    const struct {
        const char *left, *right, *joined;
    } joins[] = {{"Readlet", "reads", "Readlet reads"},
                 {"2024", "text", "2024 text"},
                 {"识别屏幕", "截图", "识别屏幕截图"},
                 {"", "reads", "reads"},
                 {"识别", "Readlet", "识别Readlet"}};
    for (const auto& j : joins) EXPECT_EQ(JoinPieces(j.left, j.right), j.joined) << j.joined;
}

TEST(PpOcr, RecognitionWidthFollowsTheCropsAspectPaddedTo320) {
    struct Case {
        Size crop;
        RecognitionWidths expected;
    } cases[] = {
        {{100, 24}, {200, 320}},
        {{400, 24}, {800, 800}},
        {{10, 30}, {16, 320}},
    };
    for (const Case& c : cases) {
        const RecognitionWidths got = RecognitionWidth(c.crop);
        EXPECT_EQ(got.scaled, c.expected.scaled) << c.crop.width;
        EXPECT_EQ(got.padded, c.expected.padded) << c.crop.width;
    }
    Picture p(2, 1, kWhite);
    const std::vector<float> in = RecognitionInput(p.view(), {4, 6});
    ASSERT_EQ(in.size(), 3u * 6 * kRecognitionHeight);
    EXPECT_EQ(in[0], 1.0F);  // white
    EXPECT_EQ(in[4], 0.0F);  // padding
}

TEST(PpOcr, KeysPutTheBlankFirstAndASpaceLast) {
    const Keys keys("a\r\n中\nb\n");
    EXPECT_EQ(keys.classes(), 5u);
    EXPECT_EQ(keys.Character(0), "");
    EXPECT_EQ(keys.Character(2), "中");
    EXPECT_EQ(keys.Character(3), "b");
    EXPECT_EQ(keys.Character(4), " ");
    EXPECT_EQ(keys.Character(5), "");
}

TEST(PpOcr, CtcMergesRepeatsAndDropsBlanks) {
    const Keys keys("a\nb\n");  // classes: blank, a, b, space
    // Steps: a a blank a b b space; the mean of the kept steps' scores.
    const int best[] = {1, 1, 0, 1, 2, 2, 3};
    const float score[] = {0.9F, 0.8F, 0.99F, 0.7F, 0.6F, 0.5F, 0.8F};
    std::vector<float> table(7 * 4, 0.0F);
    for (int t = 0; t < 7; ++t) table[static_cast<size_t>(t) * 4 + best[t]] = score[t];
    const Reading r = DecodeCtc(table.data(), 7, keys);
    std::string text;
    for (const ReadCharacter& c : r.characters) text += c.text;
    EXPECT_EQ(text, "aab ");
    EXPECT_EQ(r.characters[1].step, 3);
    EXPECT_NEAR(r.confidence, (0.9F + 0.7F + 0.6F + 0.8F) / 4, 1e-6);
    EXPECT_EQ(DecodeCtc(table.data(), 0, keys).confidence, 0);
}

// What a Traditional capture puts right comes from what the greedy reading
// passed over: each character's runners-up, and the steps where the blank
// won narrowly away from every character.
TEST(PpOcr, CtcKeepsRunnersUpAndLapses) {
    const Keys keys("a\nb\nc\n");  // classes: blank, a, b, c, space
    const std::vector<std::vector<float>> rows = {
        {0.0F, 0.8F, 0.15F, 0.05F, 0.0F},  // a, b the runner-up
        {0.99F, 0, 0, 0.01F, 0},           //
        {0.99F, 0, 0, 0.01F, 0},           //
        {0.7F, 0, 0.05F, 0.25F, 0},        // the blank narrowly, 3 steps from a and from b
        {0.8F, 0, 0, 0.2F, 0},             // the same lapse, less narrowly
        {0.99F, 0, 0, 0.01F, 0},           //
        {0.05F, 0, 0.9F, 0.05F, 0},        // b
        {0.85F, 0.15F, 0, 0, 0},           // narrowly, but next to b: its tail
        {1.0F, 0, 0, 0, 0},
    };
    std::vector<float> table;
    for (const auto& row : rows) table.insert(table.end(), row.begin(), row.end());
    const Reading r = DecodeCtc(table.data(), static_cast<int>(rows.size()), keys);
    ASSERT_EQ(r.characters.size(), 2u);
    EXPECT_EQ(r.characters[0].cls, 1u);
    EXPECT_FLOAT_EQ(r.characters[0].probability, 0.8F);
    ASSERT_EQ(r.characters[0].others.size(), 3u);  // every other class but the blank
    EXPECT_EQ(r.characters[0].others[0].cls, 2u);
    EXPECT_EQ(r.characters[0].others[1].cls, 3u);
    ASSERT_EQ(r.lapses.size(), 1u);
    EXPECT_EQ(r.lapses[0].step, 3);
    EXPECT_EQ(r.lapses[0].candidates[0].cls, 3u);
    EXPECT_FLOAT_EQ(r.lapses[0].candidates[0].probability, 0.25F);
}

// Missing spaces between Chinese and a number were most of what the
// recogniser got wrong: "第 12 页" came back as "第12页".
TEST(PpOcr, ReadingTextPutsInTheSpacesTheCropShows) {
    // A crop 40 high with ink 20 high: glyphs at columns 10-29, 50-59 and
    // 64-73. Widths 1:1, so a step's middle is at (step + 0.5) x 100 / 12.
    Picture p(100, 40, kWhite);
    for (int y = 10; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x >= 10 && x < 30) || (x >= 50 && x < 60) || (x >= 64 && x < 74)) p.at(x, y) = Rgb(20, 20, 20);
    const RecognitionWidths widths{100, 100};
    const int steps = 12;  // 100 / 12 columns a step
    auto reading = [](std::initializer_list<std::pair<const char*, int>> chars) {
        Reading r;
        for (const auto& [text, step] : chars) r.characters.push_back({text, step});
        return r;
    };
    // 20 blank columns between "第" and "1": a typed space (more than 0.2 x 20).
    EXPECT_EQ(ReadingText(reading({{"第", 2}, {"1", 6}, {"2", 8}}), p.view(), widths, steps), "第 12");
    // Between "1" and "2" nothing is added: both are Latin.
    // Glyphs set close (4 blank columns, under 0.2 x 20): none.
    EXPECT_EQ(ReadingText(reading({{"1", 6}, {"页", 8}}), p.view(), widths, steps), "1页");
    // Chinese punctuation next to Chinese is never parted.
    EXPECT_EQ(ReadingText(reading({{"第", 2}, {"，", 6}}), p.view(), widths, steps), "第，");
}

// Tabular digits centre a narrow "1" in a full cell: "13" showed a blank
// as wide as a typed space and came back as "1 3".
TEST(PpOcr, ReadingTextMeasuresANarrowGlyphByItsCell) {
    // "1" (2 columns wide in a 10-column cell), "3", a space, "8", "0":
    // ink 20 rows high, letters 2 columns apart, the space 8.
    Picture p(100, 40, kWhite);
    const std::pair<int, int> glyphs[] = {{4, 6}, {13, 23}, {31, 41}, {43, 53}};
    for (int y = 10; y < 30; ++y)
        for (const auto& [left, right] : glyphs)
            for (int x = left; x < right; ++x) p.at(x, y) = Rgb(0, 0, 0);
    Reading r;
    for (const auto& [text, step] : {std::pair{"1", 0}, {"3", 2}, {"8", 4}, {"0", 5}})
        r.characters.push_back({text, step});
    EXPECT_EQ(ReadingText(r, p.view(), {100, 100}, 12), "13 80");
}

// "24" drawn touching counted as one wide digit, so every digit looked
// narrow and the space of "产品目录 2024" was measured away.
TEST(PpOcr, ReadingTextTakesCellWidthsFromLoneGlyphsOnly) {
    Picture p(120, 40, kWhite);
    const std::pair<int, int> glyphs[] = {{0, 20}, {27, 35}, {36, 44}, {46, 64}};  // 录 2 0 "24"
    for (int y = 10; y < 30; ++y)
        for (const auto& [left, right] : glyphs)
            for (int x = left; x < right; ++x) p.at(x, y) = Rgb(0, 0, 0);
    Reading r;
    for (const auto& [text, step] : {std::pair{"录", 1}, {"2", 3}, {"0", 4}, {"2", 6}, {"4", 7}})
        r.characters.push_back({text, step});
    EXPECT_EQ(ReadingText(r, p.view(), {120, 120}, 15), "录 2024");
}

// The recogniser read every "¥1,280" as "￥1,280" and every "￥" of a
// Chinese price list the same: the two differ only in their cell's width.
TEST(PpOcr, AYenSignsWidthIsToldByItsCell) {
    struct Case {
        const char* what;
        int yenRight, digitLeft;  // the yen's ink is [10, yenRight), ink 20 high
        const char* read;
        const char* expected;
    } cases[] = {
        {"half-width: close to its number",
         20,
         22,
         "\uFFE5",
         "\u00A5"
         "12"},
        {"full-width: a wide margin",
         20,
         26,
         "\u00A5",
         "\uFFE5"
         "12"},
        {"full-width: a wide glyph",
         24,
         26,
         "\u00A5",
         "\uFFE5"
         "12"},
    };
    for (const Case& c : cases) {
        Picture p(80, 40, kWhite);
        const std::pair<int, int> glyphs[] = {
            {10, c.yenRight}, {c.digitLeft, c.digitLeft + 8}, {c.digitLeft + 10, c.digitLeft + 18}};
        for (int y = 10; y < 30; ++y)
            for (const auto& [left, right] : glyphs)
                for (int x = left; x < right; ++x) p.at(x, y) = Rgb(0, 0, 0);
        Reading r;
        // Steps of 4 columns: each character's step lands inside its glyph.
        r.characters = {{c.read, 12 / 4}, {"1", (c.digitLeft + 4) / 4}, {"2", (c.digitLeft + 14) / 4}};
        EXPECT_EQ(ReadingText(r, p.view(), {80, 80}, 20), c.expected) << c.what;
    }
}

TEST(PpOcr, InkColumnsAndTheWidestBlankBetweenThem) {
    GrayImage ink(12, 3);
    for (const int x : {0, 1, 5, 6, 11}) ink.at(x, 1) = 0;
    ink.at(8, 0) = 200;  // paler than mid-grey: no ink
    const std::vector<bool> columns = InkColumns(ink);
    EXPECT_EQ(columns,
              (std::vector<bool>{true, true, false, false, false, true, true, false, false, false, false, true}));
    const struct {
        int from, to, widest;
    } cases[] = {
        {0, 12, 4},  // columns 7 to 10
        {0, 6, 3},   // columns 2 to 4
        {3, 9, 2},   // each blank cut by the range
        {-5, 3, 1},  // the range clipped to the columns
        {10, 40, 1},
        {6, 6, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WidestGap(columns, c.from, c.to), c.widest) << c.from << ".." << c.to;
}

TEST(PpOcr, InkOfTellsTheGroundByTheCropsEdge) {
    Picture dark(6, 4, Rgb(30, 30, 30));
    dark.at(2, 1) = dark.at(3, 2) = Rgb(230, 230, 230);
    const GrayImage ink = InkOf(dark.view());
    EXPECT_EQ(ink.at(2, 1), 0);
    EXPECT_EQ(ink.at(0, 0), 255);
}

// A layer panel's eye or swatch came back as a glyph of its own before the
// line ("中海报尺寸…").
TEST(PpOcr, AStrayIconBeforeALineGoes) {
    auto box = [](float left, float right, const char* text, float confidence) {
        return ReadBox{MinAreaRect({{left, 40}, {right, 40}, {right, 54}, {left, 54}}), text, confidence};
    };
    struct Case {
        const char* what;
        ReadBox first, next;
        bool stray;
    } cases[] = {
        {"a doubted glyph set apart", box(11, 26, "中", 0.72F), box(42, 264, "海报尺寸", 0.98F), true},
        {"a sure glyph", box(11, 26, "宽", 0.97F), box(42, 264, "度", 0.98F), false},
        {"close to the text", box(11, 26, "中", 0.72F), box(30, 264, "海报尺寸", 0.98F), false},
        {"more than a glyph", box(11, 26, "中国", 0.72F), box(42, 264, "海报尺寸", 0.98F), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsStrayIcon(c.first, c.next), c.stray) << c.what;
    const std::vector<TextLine> lines = GroupLines({cases[0].first, cases[0].next});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "海报尺寸");
    EXPECT_EQ(lines[0].left, 42);
}

TEST(PpOcr, GroupLinesJoinsBoxesOfOneRowAndAppliesTheConventions) {
    auto box = [](float left, float top, float right, float bottom, const char* text) {
        return ReadBox{MinAreaRect({{left, top}, {right, top}, {right, bottom}, {left, bottom}}), text};
    };
    const std::vector<TextLine> lines = GroupLines({
        box(120, 41, 200, 59, "210 mm"),  // a value set a little lower than its label
        box(10, 40, 80, 58, "宽度："),
        box(10, 10, 90, 28, "图层"),
        box(100, 12, 150, 26, "背景"),
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "图层 背景");
    EXPECT_EQ(lines[1].text, "宽度：210 mm");  // no space after full-width punctuation
    EXPECT_EQ(lines[1].left, 10);
    EXPECT_EQ(lines[1].right, 200);
}

}  // namespace
}  // namespace varn::ocrd::ppocr
