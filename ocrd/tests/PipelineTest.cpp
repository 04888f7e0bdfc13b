/*
 * Checks the picture and text steps around a line recogniser on small drawn images, hand-written
 * blobs and made-up recogniser words, so no model or image file is needed. Pictures go through
 * Analyse, which yields an ink image and line boxes, and a line box then goes with its analysis to
 * PrepareLine. The later tests take words with boxes, symbols and confidences, and check how they
 * are joined, mended or replaced with the help of the line's ink columns. The tests share the
 * drawing and word helpers but no state, so they can run in any order. Boxes, runs and column
 * ranges are half-open throughout: right, bottom and last lie one past the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocrd/Pipeline.h"

using namespace varn::ocrd;

namespace {

// Right and bottom are exclusive, so neighbouring boxes can share an edge value without
// overlapping, and an empty box draws nothing. The box is not clipped here, so callers must keep
// it inside the image.
void Fill(GrayImage& image, Box box, uint8_t level) {
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) image.at(x, y) = level;
}

// A "glyph": a ring of ink, hollow like most strokes, box-sized.
void Glyph(GrayImage& image, int left, int top, int size, uint8_t level) {
    Fill(image, {left, top, left + size, top + 2}, level);
    Fill(image, {left, top + size - 2, left + size, top + size}, level);
    Fill(image, {left, top, left + 2, top + size}, level);
    Fill(image, {left + size - 2, top, left + size, top + size}, level);
    // The middle bar is one row thick where the ring's strokes are two, so a glyph of size 16 has
    // 112 ring pixels and 12 more inside it.
    Fill(image, {left, top + size / 2, left + size, top + size / 2 + 1}, level);
}

// Two lines of five glyphs each, `size` pixels high.
GrayImage TwoLines(int size, uint8_t ground, uint8_t ink) {
    // The canvas leaves a margin of half a glyph at the top and left. For size 16 it is 128 by 80,
    // the glyphs start at columns 8, 28, 48, 68 and 88, and the lines cover rows 8 to 24 and 40 to
    // 56. Tests below rely on these positions.
    GrayImage image(8 * size, 5 * size, ground);
    for (int line = 0; line < 2; ++line)
        for (int k = 0; k < 5; ++k)
            Glyph(image, size / 2 + k * (size + size / 4), size / 2 + line * 2 * size, size, ink);
    return image;
}

}  // namespace

TEST(PipelineAnalyse, BackgroundOtsuAndFlattening) {
    GrayImage dark = TwoLines(16, 40, 220);
    EXPECT_NEAR(BackgroundLevel(dark), 40, 2);
    // Any threshold above 30 and up to 250 parts the two levels when ink is taken as the values
    // below it, so the test accepts that whole range instead of one number.
    const uint8_t t = OtsuThreshold(TwoLines(16, 250, 30));
    EXPECT_GT(t, 30);
    EXPECT_LE(t, 250);

    // A faint vertical gradient from white to light grey beneath dark ink:
    // the ground comes out near white everywhere, the ink stays dark.
    GrayImage shaded(200, 120);
    // Integer division darkens the ground by one level every three rows, from 255 at the top to
    // 216 in row 119.
    for (int y = 0; y < shaded.height; ++y)
        for (int x = 0; x < shaded.width; ++x) shaded.at(x, y) = static_cast<uint8_t>(255 - y / 3);
    Glyph(shaded, 20, 90, 16, 40);
    // Guards the set-up: row 110 is 255 - 36 = 219 before flattening, so reaching 240 further down
    // must be the work of FlattenBackground.
    EXPECT_LT(shaded.at(150, 110), 225);
    const GrayImage flat = FlattenBackground(shaded, 32);
    EXPECT_GE(flat.at(150, 5), 240);
    EXPECT_GE(flat.at(150, 110), 240);
    // Column 20, row 95 lies in the glyph's left stroke, drawn at level 40. Lifting the ground
    // must not lift the ink with it.
    EXPECT_LE(flat.at(20, 95), 80);
}

TEST(PipelineAnalyse, ClutterByShape) {
    struct Case {
        const char* what;
        // A box and its count of ink pixels. The count matters as much as the box: the swatch
        // fills 196 of 196 pixels, the busy glyph 120 of 256.
        Blob blob;
        bool clutter;
    } cases[] = {
        {"horizontal rule", {{0, 10, 200, 11}, 200}, true},
        {"vertical frame side", {{5, 0, 7, 100}, 200}, true},
        {"field frame", {{10, 10, 120, 32}, 2 * 110 + 2 * 22}, true},
        {"solid swatch", {{0, 0, 14, 14}, 196}, true},
        {"the glyph \"一\" (wide, thin, one em)", {{0, 8, 16, 10}, 32}, false},
        {"the glyph \"口\" (hollow, one em)", {{0, 0, 16, 16}, 60}, false},
        {"a busy glyph", {{0, 0, 16, 16}, 120}, false},
        {"a full stop", {{0, 12, 3, 15}, 9}, false},
    };
    // The 16 is the em the cases are measured against. Neither fill nor thinness decides alone:
    // the full stop fills its box like the swatch but is far smaller, and the wide thin glyph is
    // shaped like a rule but is just one em long.
    for (const Case& c : cases) EXPECT_EQ(IsClutter(c.blob, 16), c.clutter) << c.what;
}

TEST(PipelineAnalyse, LineBands) {
    // Width and ink count are the same for every blob here, so the rows alone decide the bands; a
    // left of 20 sets a blob beside another one.
    auto blob = [](int top, int bottom, int left = 0) { return Blob{{left, top, left + 10, bottom}, 30}; };
    struct Case {
        const char* what;
        std::vector<Blob> blobs;
        std::vector<std::pair<int, int>> bands;  // top, bottom
    } cases[] = {
        {"two lines", {blob(0, 16), blob(2, 15, 20), blob(30, 46)}, {{0, 16}, {30, 46}}},
        {"a gap of one row joins", {blob(0, 8), blob(9, 16)}, {{0, 16}}},
        {"the dot of an i joins its line", {blob(10, 12), blob(14, 30)}, {{10, 30}}},
        {"a lone speck goes", {blob(0, 16), blob(40, 42)}, {{0, 16}}},
    };
    for (const Case& c : cases) {
        // Blobs must be joined before short bands are dropped. The dot in rows 10 to 12 is as low
        // as the lone speck in rows 40 to 42, yet it must survive, because the two blank rows
        // below it join it to the blob at 14.
        const std::vector<Box> bands = FindLineBands(c.blobs, 100, 2, 5);
        // An ASSERT, because the loop below indexes both lists by the same counter and a differing
        // count would read past the end of one.
        ASSERT_EQ(bands.size(), c.bands.size()) << c.what;
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].top, c.bands[i].first) << c.what;
            EXPECT_EQ(bands[i].bottom, c.bands[i].second) << c.what;
        }
    }
}

TEST(PipelineAnalyse, BandsPartAtWideBlanks) {
    // The band is 20 rows high, while the glyph blobs cover rows 2 to 18. That difference lets the
    // test tell the band's rows from the blobs' rows.
    const Box band{0, 0, 400, 20};
    auto at = [](int left, int right) { return Blob{{left, 2, right, 18}, 60}; };
    // Two pixels of ink, small enough to count as a speck and not as a glyph that could begin a
    // piece.
    auto speck = [](int left) { return Blob{{left, 9, left + 2, 10}, 2}; };
    struct Case {
        const char* what;
        std::vector<Blob> blobs;
        std::vector<std::pair<int, int>> pieces;  // left, right
    } cases[] = {
        {"one line of glyphs", {at(0, 18), at(20, 38), at(42, 60)}, {{0, 60}}},
        {"a typed space stays inside", {at(0, 18), at(26, 44)}, {{0, 44}}},
        {"two columns", {at(0, 18), at(20, 38), at(100, 118), at(120, 138)}, {{0, 38}, {100, 138}}},
        {"a blank just under the limit", {at(0, 18), at(47, 60)}, {{0, 60}}},
        {"a blank just over it", {at(0, 18), at(49, 60)}, {{0, 18}, {49, 60}}},
        // A small colon's dots were left outside its label's piece.
        {"specks widen the piece beside them", {at(0, 18), speck(24), at(100, 118)}, {{0, 26}, {100, 118}}},
        {"specks part nothing", {at(0, 18), speck(30), speck(45), at(60, 78)}, {{0, 32}, {60, 78}}},
    };
    for (const Case& c : cases) {
        // The limit is 1.5 times the band's 20 rows, so 30 columns: the blank from 18 to 47 is 29
        // wide and stays, the one from 18 to 49 is 31 wide and parts. Specks do not shorten a
        // blank. In the last case the glyphs lie 42 columns apart and are parted although no blank
        // between the specks exceeds 13; the speck at 30 widens the left piece to 32, the one at
        // 45 joins neither piece.
        const std::vector<Box> pieces = SplitAtGaps(band, c.blobs, 1.5);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.what;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].left, c.pieces[i].first) << c.what;
            EXPECT_EQ(pieces[i].right, c.pieces[i].second) << c.what;
            // A piece keeps the full height of its band, not the 2 to 18 of its blobs.
            EXPECT_EQ(pieces[i].top, 0) << c.what;
            EXPECT_EQ(pieces[i].bottom, 20) << c.what;
        }
    }
}

TEST(PipelineAnalyse, DarkThemeFramedDialog) {
    struct Case {
        const char* what;
        uint8_t ground, ink;
        // Whether the ink is lighter than the ground. Pale grey on grey is low in contrast but
        // still darker than its ground, so it must not count as inverted.
        bool inverted;
    } cases[] = {
        {"black on white", 255, 0, false},
        {"light on a dark theme", 43, 220, true},
        {"pale grey on grey", 235, 150, false},
    };
    for (const Case& c : cases) {
        GrayImage image = TwoLines(16, c.ground, c.ink);
        // A frame around the whole dialog, in the text's colour.
        Fill(image, {0, 0, image.width, 1}, c.ink);
        // The bottom and right strokes start at the size minus one, the last row and column that
        // exist, so the frame touches the image's border on all four sides.
        Fill(image, {0, image.height - 1, image.width, image.height}, c.ink);
        Fill(image, {0, 0, 1, image.height}, c.ink);
        Fill(image, {image.width - 1, 0, image.width, image.height}, c.ink);
        const Analysis a = Analyse(image);
        EXPECT_EQ(a.inverted, c.inverted) << c.what;
        ASSERT_EQ(a.lines.size(), 2u) << c.what;
        // Row 8 is where the first glyphs start. A frame left in the ink would pull the band up to
        // row 0.
        EXPECT_EQ(a.lines[0].top, 8) << c.what;
        // The margin of 8, two glyph heights down to the second line, and that line's own 16 rows:
        // row 56, clear of the frame at row 79.
        EXPECT_EQ(a.lines[1].bottom, 8 + 2 * 16 + 16) << c.what;
        // Row 30 lies between the two lines, so the frame was the one thing drawn at column 0
        // there. The expected 255 holds for the dark theme too: the ink image has dark text on
        // white whatever the source looked like.
        EXPECT_EQ(a.ink.at(0, 30), 255) << c.what << ": the frame is painted over";
        EXPECT_LT(a.ink.at(8, 9), 200) << c.what << ": the glyphs stay";
    }
}

// A glyph touching a field's frame (the tail of "p" on its lower edge) went
// with the frame, and "12 pt" was read "12 t".
TEST(PipelineAnalyse, AGlyphTouchingAFrameStays) {
    // The frame, the tail and its hook form one connected shape, so neither keeping nor dropping
    // the shape as a whole can satisfy the four checks below.
    GrayImage image(140, 50, 255);
    for (int k = 0; k < 4; ++k) Glyph(image, 16 + k * 20, 14, 16, 0);
    Fill(image, {8, 6, 130, 7}, 0);  // the field's frame
    Fill(image, {8, 40, 130, 41}, 0);
    Fill(image, {8, 6, 9, 41}, 0);
    Fill(image, {129, 6, 130, 41}, 0);
    // Ends at row 40, exactly where the lower edge of the frame begins, so the two touch without
    // overlapping.
    Fill(image, {100, 18, 102, 40}, 0);  // a tail down to the lower edge
    Fill(image, {96, 18, 100, 20}, 0);
    const Analysis a = Analyse(image);
    EXPECT_EQ(a.ink.at(50, 40), 255) << "the frame's lower edge goes";
    EXPECT_EQ(a.ink.at(8, 20), 255) << "its side goes";
    EXPECT_LT(a.ink.at(100, 35), 128) << "the tail stays";
    EXPECT_LT(a.ink.at(97, 19), 128) << "and what it hangs from";
    // A swatch beside a line still goes whole.
    GrayImage swatch = image;
    Fill(swatch, {0, 0, 140, 50}, 255);
    // The glyphs start further right than before to leave room for the swatch, which has the same
    // 16 rows as they have. Its height therefore cannot give it away; its solid fill can.
    for (int k = 0; k < 4; ++k) Glyph(swatch, 40 + k * 20, 14, 16, 0);
    Fill(swatch, {10, 14, 26, 30}, 0);
    EXPECT_EQ(Analyse(swatch).ink.at(18, 22), 255);
}

TEST(PipelinePrepare, ScalesEachBandTowardsTheLineModelsHeight) {
    struct Case {
        int size;
        // The target height over the glyph size, but not below 0.5: size 42 gives 28 / 42, while
        // size 80 would give 0.35 and is held at 0.5. Enlarging by 3.5 for size 8 is still
        // allowed.
        double scale;
    } cases[] = {{8, 3.5}, {14, 2.0}, {28, 1.0}, {42, 28.0 / 42}, {80, 0.5}};
    // The expected scales are written out as numbers, so a new target height must stop the build
    // here instead of failing every case with a puzzling value.
    static_assert(kTargetLineHeight == 28, "the cases above assume the line model's height");
    for (const Case& c : cases) {
        const Analysis a = Analyse(TwoLines(c.size, 250, 120));
        ASSERT_EQ(a.lines.size(), 2u) << c.size;
        const PreparedLine line = PrepareLine(a, a.lines[0]);
        EXPECT_DOUBLE_EQ(line.scale, c.scale) << c.size;
        // The prepared image adds one target line height of padding in all to the scaled crop; the
        // tolerance of 2 leaves room for rounding.
        EXPECT_NEAR(line.image.height, (line.source.height()) * c.scale + kTargetLineHeight, 2) << c.size;
        // Pale ink becomes black (a thin stroke softened after enlarging
        // nearly so), the ground white, around the padding too.
        uint8_t darkest = 255;
        for (uint8_t v : line.image.pixels) darkest = std::min(darkest, v);
        // The ink was drawn at 120, so a value of 40 or less shows that the contrast was stretched
        // and not just carried over.
        EXPECT_LE(darkest, 40) << c.size;
        EXPECT_EQ(line.image.at(0, 0), 255) << c.size;
        // The crop never reaches into the next line.
        EXPECT_LE(line.source.bottom, a.lines[1].top) << c.size;
    }
}

TEST(PipelinePrepare, BitmapLikeInkIsSoftened) {
    GrayImage sharp(40, 20, 255);
    Glyph(sharp, 4, 4, 12, 0);
    GrayImage smooth = sharp;
    // Draws grey just outside the glyph, which covers columns and rows 4 to 15. The black strokes
    // stay as they are, so the grey edge is the whole difference between the two pictures.
    for (int x = 3; x < 17; ++x) smooth.at(x, 3) = 128, smooth.at(x, 16) = 128;  // grey edges
    for (int y = 3; y < 17; ++y) smooth.at(3, y) = 128, smooth.at(16, y) = 128, smooth.at(2, y) = 160;
    EXPECT_TRUE(IsBitmapLike(sharp));
    EXPECT_FALSE(IsBitmapLike(smooth));
    // A blank picture has no ink to judge by and counts as not bitmap-like.
    EXPECT_FALSE(IsBitmapLike(GrayImage(8, 8, 255)));

    const GrayImage soft = BoxBlur(sharp, 1);
    // Far from any stroke, so the blur must leave the white ground exactly as it was.
    EXPECT_EQ(soft.at(30, 10), 255);
    EXPECT_GT(soft.at(3, 10), 0);  // outside the stroke: grey now
    EXPECT_LT(soft.at(3, 10), 255);
    // A radius of 0 is a plain copy, so a caller can pass it without a special case.
    EXPECT_EQ(BoxBlur(sharp, 0).pixels, sharp.pixels);
}

// Softened one-pixel strokes of small bitmap glyphs stayed mid-grey, and
// the line model lost some of them.
TEST(PipelinePrepare, SoftenedBitmapStrokesStayInk) {
    GrayImage image(120, 30, 255);
    for (int k = 0; k < 6; ++k) {
        const int left = 8 + k * 16;
        Fill(image, {left, 10, left + 12, 11}, 0);  // one-pixel strokes
        Fill(image, {left + 6, 10, left + 7, 22}, 0);
        Fill(image, {left, 21, left + 12, 22}, 0);
    }
    const Analysis a = Analyse(image);
    ASSERT_EQ(a.lines.size(), 1u);
    const PreparedLine line = PrepareLine(a, a.lines[0]);
    // Without this the darkness check could pass on a line that was never softened, and would say
    // nothing about softened strokes.
    ASSERT_TRUE(line.bitmapLike);
    uint8_t darkest = 255;
    for (uint8_t v : line.image.pixels) darkest = std::min(darkest, v);
    EXPECT_LE(darkest, 40);
}

TEST(PipelinePrepare, ResizeKeepsLevels) {
    GrayImage image(4, 2, 255);
    Fill(image, {0, 0, 2, 2}, 0);
    const GrayImage big = Resize(image, 8, 4);
    // The corners must come out at their exact levels: sampling at the border may not mix in
    // anything from outside the picture or from the other half.
    EXPECT_EQ(big.at(0, 0), 0);
    EXPECT_EQ(big.at(7, 3), 255);
    const GrayImage same = Resize(image, 4, 2);
    // Resizing to the same size must not soften anything, so the pixels are compared one for one.
    EXPECT_EQ(same.pixels, image.pixels);
}

TEST(PipelinePostProcess, JoinWordsSpacesFromBlankColumns) {
    // Ink columns: 0..19 ink, 20..(20+gap) blank, then ink.
    auto columns = [](int gap) {
        std::vector<bool> ink(100, true);
        for (int x = 20; x < 20 + gap; ++x) ink[static_cast<size_t>(x)] = false;
        return ink;
    };
    auto words = [](const char* a, const char* b) {
        // The boxes overlap on purpose: the first ends at column 22, the second starts at 18.
        // Measured by the boxes there would be no gap at all, so a space can come from the ink
        // columns alone.
        return std::vector<Word>{{a, {0, 0, 22, 40}, 90, {}}, {b, {18, 0, 60, 40}, 90, {}}};
    };
    struct Case {
        const char* what;
        std::vector<Word> words;
        int gap;
        const char* out;
    } cases[] = {
        {"Chinese then Latin, typed space", words("黑体", "Medium"), 14, "黑体 Medium"},
        {"Chinese then Latin, touching", words("导出", "JPG"), 4, "导出JPG"},
        {"digits then Chinese, touching", words("5", "月"), 5, "5月"},
        {"two Chinese words never", words("图层", "管理"), 20, "图层管理"},
        {"two Latin words always", words("Open", "Day"), 2, "Open Day"},
        {"an underscore joins", words("终稿_", "v3.cdr"), 2, "终稿_v3.cdr"},
        {"an underscore joins, after", words("file", "_name"), 2, "file_name"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinWords(c.words, 40, columns(c.gap)), c.out) << c.what;
    EXPECT_EQ(WidestGap(columns(7), 0, 100), 7);
    // The range ends before column 23, so of the blank columns 20 to 26 just 20, 21 and 22 count.
    EXPECT_EQ(WidestGap(columns(7), 0, 23), 3);
}

TEST(PipelinePostProcess, DoubtedWordsBeforeAWideBlankGo) {
    // Ink at 0..19 (the first word), blank for `gap` columns, then ink.
    auto columns = [](int gap) {
        std::vector<bool> ink(120, true);
        for (int x = 20; x < 20 + gap; ++x) ink[static_cast<size_t>(x)] = false;
        return ink;
    };
    auto line = [](float firstConfidence) {
        // The first two boxes stand 20 columns apart in every case, while the ink gap varies. The
        // case with 12 blank columns keeps its doubted word, so it is the ink that is measured and
        // not the boxes.
        return std::vector<Word>{{"咎", {0, 0, 20, 28}, firstConfidence, {}},
                                 {"邮箱", {40, 0, 80, 28}, 95, {}},
                                 {"（E）", {82, 0, 110, 28}, 20, {}}};
    };
    struct Case {
        const char* what;
        float confidence;
        int gap;
        size_t kept;
    } cases[] = {
        {"an icon: doubted, set apart", 10, 20, 2},
        {"a doubted word close to the text stays", 10, 12, 3},
        {"a trusted word set apart stays", 90, 20, 3},
    };
    for (const Case& c : cases) {
        const std::vector<Word> kept = DropStrayLeadingWords(line(c.confidence), 28, columns(c.gap));
        EXPECT_EQ(kept.size(), c.kept) << c.what;
        // The last word has a confidence of just 20, so confidence alone would remove it; its
        // place at the end protects it.
        EXPECT_EQ(kept.back().text, "（E）") << c.what << ": the line's end is never dropped";
    }
    // A line's sole word stays even at confidence 0 before a blank of 50 columns, so dropping
    // cannot empty a line.
    EXPECT_EQ(DropStrayLeadingWords({{"咎", {0, 0, 20, 28}, 0, {}}}, 28, columns(50)).size(), 1u);
}

TEST(PipelinePostProcess, ChineseConventions) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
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
    // The neighbours decide, not the sign. In "时间：10：30" the first colon follows Chinese and stays
    // full-width, while the second stands between digits and becomes ASCII; the comma in "第3页，5页"
    // follows a character and stays. The result can be empty, as for "鱼”", so callers must expect
    // that.
    for (const Case& c : cases) EXPECT_EQ(ApplyChineseConventions(c.in), c.out) << c.in;

    const Case values[] = {
        {"填充：CO M100 Y100 KO", "填充：C0 M100 Y100 K0"},
        {"co M100 Y100 K0", "C0 M100 Y100 K0"},
        {"R255 G128 BO", "R255 G128 B0"},
        {"R2O5 G0 B0", "R205 G0 B0"},
        // One value alone says too little; words stay words.
        {"CO M100", "CO M100"},
        {"CO2 KO", "CO2 KO"},
        {"Go to M100 Y100", "Go to M100 Y100"},
        {"Go to C100 K100", "Go to C100 K100"},
        {"M100 Y100 OK", "M100 Y100 OK"},
    };
    // A lone look-alike is not enough evidence: the mended rows each hold three or more values of
    // one colour model, while "CO M100" has two and is left alone. Mending also covers a letter
    // inside a number, R2O5 to R205, and a lower-case name, co to C0.
    for (const Case& c : values) EXPECT_EQ(MendColourValues(c.in), c.out) << c.in;

    const Case zeros[] = {
        {"请将L0g0放大到120%。", "请将Logo放大到120%。"},
        {"Log0", "Logo"},
        {"L0GO", "L0GO"},  // no lower-case letter beside the zero
        {"300g铜版纸", "300g铜版纸"},
        {"v30", "v30"},
        {"C0 M100", "C0 M100"},
        {"0x10", "0x10"},
        {"b0ok", "book"},
    };
    // A lower-case letter next to the zero is needed but does not suffice: the last zero of "300g"
    // touches one and must stay, as must the leading zero of "0x10".
    for (const Case& c : zeros) EXPECT_EQ(MendLatinWordZeros(c.in), c.out) << c.in;
    // Every engine's lines get all three.
    EXPECT_EQ(FinishLine("填充:CO M100 Y100 KO L0g0"), "填充：C0 M100 Y100 K0 Logo");

    struct Label {
        const char* text;
        bool label;
    } labels[] = {{"宽度：", true}, {"Width:", true}, {"宽度", false}, {"10:30", false}, {"", false}};
    // The colon must be the last character, in either width; the one inside "10:30" does not
    // count, and empty text is no label.
    for (const Label& l : labels) EXPECT_EQ(EndsAsLabel(l.text), l.label) << l.text;
}

namespace {

// A word of one-byte-or-more symbols, each 10 columns wide, with their
// confidences.
Word Symbols(std::vector<std::pair<const char*, float>> symbols) {
    Word w;
    int x = 0;
    for (const auto& [text, confidence] : symbols) {
        // The boxes touch without gaps, so symbol k covers columns 10k to 10k + 10. The tests
        // below work out their expected columns from this.
        w.symbols.push_back({text, {x, 0, x + 10, 28}, confidence});
        w.text += text;
        x += 10;
    }
    w.box = {0, 0, x, 28};
    return w;
}

}  // namespace

TEST(PipelinePostProcess, LatinRunsAreTheAsciiPartsWithALetterOrDigit) {
    const Word word = Symbols({{"导", 99},
                               {"出", 99},
                               {"|", 90},
                               {"P", 99},
                               {"G", 99},
                               {"时", 99},
                               {":", 99},
                               {"1", 99},
                               {"。", 99},
                               {";", 99}});
    const std::vector<SymbolRun> runs = LatinRuns(word);
    ASSERT_EQ(runs.size(), 2u);  // "|PG" and ":1"; the lone ";" holds no letter or digit
    // Runs are half-open index ranges into the word's symbols: 2 to 5 covers "|", "P" and "G", and
    // the Chinese character at index 5 ends the run.
    EXPECT_EQ(runs[0].first, 2u);
    EXPECT_EQ(runs[0].last, 5u);
    EXPECT_EQ(runs[1].first, 6u);
    EXPECT_EQ(runs[1].last, 8u);
    EXPECT_TRUE(LatinRuns(Symbols({{"颜", 99}, {"色", 99}})).empty());
    // A doubted sign beside the run goes with it, a sure one and a Chinese
    // character do not.
    const std::vector<SymbolRun> degrees = LatinRuns(Symbols({{"”", 80}, {"9", 99}, {"0", 99}, {"”", 60}, {"转", 60}}));
    ASSERT_EQ(degrees.size(), 1u);
    // The signs at 80 and 60 on either side are drawn in, giving 0 to 4. The Chinese character is
    // equally doubted at 60 but still ends the run.
    EXPECT_EQ(degrees[0].first, 0u);
    EXPECT_EQ(degrees[0].last, 4u);
    const std::vector<SymbolRun> sure = LatinRuns(Symbols({{"9", 99}, {"0", 99}, {"”", 99}}));
    ASSERT_EQ(sure.size(), 1u);
    EXPECT_EQ(sure[0].last, 2u);
    EXPECT_TRUE(LatinRuns(Word{"RGB", {0, 0, 30, 28}, 99, {}}).empty()) << "a word without symbols is read whole";

    Word replaced = word;
    // The reading carries a space and a line break, as a recogniser may return them; both must
    // vanish before the text goes in.
    ReplaceRun(replaced, runs[0], "J PG\n");
    EXPECT_EQ(replaced.text, "导出JPG时:1。;");
    // Three symbols become one, so ten shrink to eight. Later symbols move down by two, which
    // means runs found before the call, such as runs[1], no longer point at their old symbols.
    ASSERT_EQ(replaced.symbols.size(), 8u);
    // The new symbol spans all the boxes it replaced, columns 20 to 50, so later steps that go by
    // position still work.
    EXPECT_EQ(replaced.symbols[2].box.left, 20);
    EXPECT_EQ(replaced.symbols[2].box.right, 50);
}

TEST(PipelinePostProcess, RunColumnsTakeWholeGlyphsAndStopAtNeighbours) {
    // Ink: a wide glyph 0..24, a gap, letters 27..34 and 36..43, then a glyph
    // 44..70 that touches the second letter: that letter goes with it.
    std::vector<bool> ink(80, false);
    for (auto [from, to] : {std::pair{0, 24}, {27, 34}, {36, 71}})
        for (int x = from; x < to; ++x) ink[static_cast<size_t>(x)] = true;
    struct Case {
        const char* what;
        Box box;
        int left, right;
    } cases[] = {
        {"a box cutting into the first letter still takes it whole", {30, 0, 43, 28}, 24, 36},
        {"a box reaching into the left neighbour leaves it", {20, 0, 34, 28}, 24, 36},
        {"blank columns beside the run are kept up to the next ink", {8, 0, 18, 28}, 0, 27},
        {"a box over no ink's middle is taken as it is", {72, 0, 78, 28}, 72, 78},
    };
    for (const Case& c : cases) {
        // A stretch of ink belongs to the run when its middle lies in the box. For 30 to 43, the
        // stretch 27 to 34 has its middle at 30.5 and is taken whole, while 36 to 71 has its
        // middle at 53.5 and is left. The range then widens over blank columns to the neighbouring
        // ink, giving 24 to 36.
        const Columns got = RunColumns(c.box, ink);
        EXPECT_EQ(got.left, c.left) << c.what;
        EXPECT_EQ(got.right, c.right) << c.what;
    }
}

TEST(PipelinePostProcess, LatinReadingReplacesOnlyADoubtfulRunItDoesNotSpoil) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, float>> chinese;
        const char* latin;
        int latinConfidence;
        // Two separate questions: whether the run deserves a second reading, and whether that
        // reading may replace it. Most rows are doubtful and still refuse the replacement.
        bool doubtful, prefer;
    } cases[] = {
        {"a misread separator", {{"0", 99}, {"2", 99}, {"1", 99}, {".", 90}, {"5", 99}}, "021-5", 96, true, true},
        {"a sure run is left alone", {{"R", 99}, {"G", 99}, {"B", 99}}, "RGE", 96, false, false},
        {"an unsure Latin reading", {{"1", 99}, {"8", 99}, {"6", 99}, {"(", 90}}, "186C", 81, true, false},
        {"digits turned into letters", {{"K", 99}, {"0", 94}}, "KO", 91, true, false},
        {"a touching neighbour's glyphs come along", {{"2", 93}, {"0", 99}}, "20AF", 90, true, false},
        {"a touching first letter lost",
         {{"C", 99}, {"M", 99}, {"Y", 99}, {"K", 99}, {";", 92}},
         "MYK;",
         91,
         true,
         false},
        {"a touching first letter lost and the next misread",
         {{"P", 99}, {"D", 99}, {"F", 99}, {".", 90}},
         "OF.",
         93,
         true,
         false},
        {"a misread first letter", {{"{", 90}, {"F", 99}, {")", 99}}, "(F)", 92, true, true},
        {"the same reading", {{"1", 92}, {"2", 99}}, "1 2", 96, true, false},
        {"an empty reading", {{"1", 92}}, " \n", 96, true, false},
    };
    for (const Case& c : cases) {
        const Word word = Symbols(c.chinese);
        const SymbolRun run{0, word.symbols.size()};
        // One symbol below the rest is enough for doubt: the 94 beside a 99 already counts. The
        // check after this one joins both questions with &&, so for a sure run the Latin reading
        // is not even looked at.
        EXPECT_EQ(DoubtfulRun(word, run), c.doubtful) << c.what;
        // What the engine decides: a sure run is never read again.
        EXPECT_EQ(DoubtfulRun(word, run) && PreferLatinReading(word, run, c.latin, c.latinConfidence), c.prefer)
            << c.what;
    }
}

TEST(PipelinePostProcess, UnderscoresAtTheFootOfTheInk) {
    // Two glyphs with an underscore between them that a third glyph's foot
    // touches, a dash at mid height, a long rule at the foot, a short tick
    // there, and the glyphs' own flat feet.
    GrayImage line(200, 40, 255);
    Glyph(line, 10, 8, 20, 0);
    Glyph(line, 60, 8, 20, 0);
    Fill(line, {32, 28, 48, 30}, 0);    // underscore
    // Makes the underscore part of a shape ten rows high, so it cannot be found by looking for
    // flat separate blobs.
    Fill(line, {48, 20, 50, 30}, 0);    // a foot touching it
    Fill(line, {80, 17, 96, 19}, 0);    // dash
    Fill(line, {100, 28, 150, 30}, 0);  // rule, longer than two glyphs
    Fill(line, {160, 28, 163, 30}, 0);  // too short for an underscore
    const std::vector<Box> found = FindUnderscores(line);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].left, 32);
    // The touching foot has ink in the same two rows, so the stroke runs on to column 50 instead
    // of ending at 48.
    EXPECT_EQ(found[0].right, 50);
    // Just the stroke's own rows, 28 to 30, are reported, not the foot that rises from it to row
    // 20.
    EXPECT_EQ(found[0].height(), 2);
    EXPECT_TRUE(FindUnderscores(GrayImage(20, 20, 255)).empty());
}

TEST(PipelinePostProcess, UnderscoresGoBackBetweenTheirSymbols) {
    // Symbols every 10 columns from x = 0; a second word from x = 50.
    auto words = [] {
        Word second = Symbols({{"终", 99}, {"稿", 99}});
        // The symbols and the word's box both have to move, since positions are kept in both. The
        // shift leaves columns 30 to 50 blank between the two words.
        for (Symbol& s : second.symbols) s.box.left += 50, s.box.right += 50;
        second.box = {50, 0, 70, 28};
        return std::vector<Word>{Symbols({{"海", 99}, {"报", 99}, {"v", 99}}), second};
    };
    auto text = [](const std::vector<Word>& ws) {
        std::string t;
        // The bar after each word shows which word an underscore went to; joined text alone would
        // hide that.
        for (const Word& w : ws) t += w.text + "|";
        return t;
    };
    struct Case {
        const char* what;
        std::vector<Box> underscores;
        const char* out;
    } cases[] = {
        {"inside a word", {{6, 26, 13, 28}}, "海_报v|终稿|"},
        {"between two words", {{32, 26, 46, 28}}, "海报v_|终稿|"},
        {"found twice", {{6, 26, 13, 28}, {6, 26, 13, 28}}, "海_报v|终稿|"},
        {"before the first symbol", {{-10, 26, -2, 28}}, "海报v|终稿|"},
        {"after the last symbol", {{75, 26, 90, 28}}, "海报v|终稿|"},
    };
    for (const Case& c : cases) {
        // InsertUnderscores changes the words in place, so every case starts from a fresh pair.
        std::vector<Word> ws = words();
        // The place follows from the columns: 6 to 13 is centred at 9.5, between the first two
        // symbols' centres at 5 and 15. One that falls between two words is added to the end of
        // the first. Outside the outermost symbols nothing is inserted, and a repeated box counts
        // once.
        InsertUnderscores(ws, c.underscores);
        EXPECT_EQ(text(ws), c.out) << c.what;
    }
    // A dash beside it is the underscore, read as one.
    std::vector<Word> dashed = words();
    dashed.back().symbols.front().text = "-";
    // A word holds its text twice, whole and by symbol, so the test has to change both to keep
    // them in step.
    dashed.back().text = "-稿";
    // The box from 42 to 56 reaches over the dash at 50 to 60, so the dash is replaced instead of
    // gaining a neighbour, and the underscore stays in the second word.
    InsertUnderscores(dashed, {{42, 26, 56, 28}});
    EXPECT_EQ(text(dashed), "海报v|_稿|");
    // A word read whole has no place inside it for one.
    std::vector<Word> whole = words();
    whole.front().symbols.clear();
    InsertUnderscores(whole, {{32, 26, 46, 28}});
    EXPECT_EQ(text(whole), "海报v|终稿|");
}
