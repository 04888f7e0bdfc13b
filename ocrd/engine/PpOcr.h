#pragma once
// The ppocr engine's steps around its two networks (PpOcrEngine.h runs
// them): DB text detection turns a probability map into text boxes, each box
// is cut out upright, CTC recognition turns a crop's class scores into text
// with each character's place, and the boxes become lines. The figures are
// PaddleOCR's published defaults for PP-OCRv4, which its models were
// trained with; each is a named constant so a change is measured, not
// guessed. Plain data and plain code, so every step is table-tested
// without the networks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/text/Text.h"

namespace varn::ocrd::ppocr {

// The value a `part`th of the way up the values (2: the median, 4: the
// lower quartile); T{} for none.
template <typename T>
T Fractile(std::vector<T> values, size_t part) {
    if (values.empty()) return T{};
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() / part);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// A colour picture as Leptonica holds 32 bits a pixel: one word a pixel,
// red in the top byte, then green and blue; `wpl` words a row.
struct RgbView {
    const uint32_t* data = nullptr;
    int width = 0, height = 0, wpl = 0;

    uint32_t at(int x, int y) const { return data[static_cast<ptrdiff_t>(y) * wpl + x]; }
};
inline uint8_t Red(uint32_t p) { return static_cast<uint8_t>(p >> 24); }
inline uint8_t Green(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
inline uint8_t Blue(uint32_t p) { return static_cast<uint8_t>(p >> 8); }

// --- detection -------------------------------------------------------------

// The detector's input: the longest side at most this, each side a multiple
// of 32 (the network halves the picture five times).
constexpr int kDetectionSideLimit = 960;
// Per-channel normalisation, in the blue-green-red order the models were
// trained on.
constexpr float kDetectionMean[3] = {0.485F, 0.456F, 0.406F};
constexpr float kDetectionStd[3] = {0.229F, 0.224F, 0.225F};
// A map pixel above this is text.
constexpr float kTextProbability = 0.3F;
// A box whose mean probability is below this is dropped.
constexpr float kBoxScore = 0.6F;
// The map marks a text's core; a box grows by area * ratio / perimeter on
// every side to cover the glyphs' edges. PaddleOCR grows it by 1.5; that
// cut a line's last small mark in half ("2024." read as "2024"), and 2.0
// read better on every rendering of the evaluation set.
constexpr float kUnclipRatio = 2.0F;
// Shorter sides than these (map pixels, before and after growing) are noise.
constexpr float kMinBoxSide = 3;
constexpr int kMaxBoxes = 1000;

struct Size {
    int width = 0, height = 0;
};

// The detector's input size for a picture: scaled down so that its longest
// side is at most `limit`, never up, each side rounded to a multiple of 32.
Size DetectionSize(Size picture, int limit = kDetectionSideLimit);

// The picture scaled to `size` (bilinear) and normalised, as planes of blue,
// green and red.
std::vector<float> DetectionInput(const RgbView& picture, Size size);

struct Point {
    float x = 0, y = 0;
};

// A rectangle at any angle: its corners clockwise from the top left, as the
// recogniser reads it.
struct Quad {
    Point corners[4];
};

// The smallest rectangle around the points (rotating calipers on their
// convex hull); its sides are measured between the outer points' centres, as
// a contour's are. The corners come top left, top right, bottom right,
// bottom left.
Quad MinAreaRect(std::vector<Point> points);

// The axis-parallel rectangle around a quad.
struct Bounds {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};
Bounds BoundsOf(const Quad& q);

// The lengths of a quad's top and left sides.
float QuadWidth(const Quad& q);
float QuadHeight(const Quad& q);

// The mean of the map's values inside the quad.
float BoxScore(const float* map, Size mapSize, const Quad& quad);

// The rectangle grown by area * ratio / perimeter on each side.
Quad Unclip(const Quad& quad, float ratio = kUnclipRatio);

// The text boxes in the detector's probability map, in the picture's
// pixels (`picture` is the size the map was made from).
std::vector<Quad> BoxesFromMap(const float* map, Size mapSize, Size picture);

// --- recognition ------------------------------------------------------------

constexpr int kRecognitionHeight = 48;
constexpr int kRecognitionMinWidth = 320;
// A reading less sure than this is dropped: it is seldom text.
constexpr float kMinConfidence = 0.5F;
// A crop this many times taller than wide holds vertical text, read turned.
constexpr float kVerticalRatio = 1.5F;

// A crop taller than this, as it is read, is cut out at the scale that
// makes it this tall: the recogniser reads it 48 rows high anyway, and a
// box as large as the picture would otherwise be copied whole.
constexpr int kCropMaxHeight = 192;
// The widest input the recogniser is given. Its scores (a row of 6625
// classes for every 8 columns) and its working memory grow with the width,
// and a long thin box squeezed to 48 rows has no other bound; a wider crop
// is read in pieces.
constexpr int kRecognitionMaxWidth = 4800;

// A quad cut out of the picture as an upright crop (bilinear, edges
// repeated), turned a quarter left when it stands upright.
struct Crop {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // as RgbView's words
    RgbView view() const { return {pixels.data(), width, height, width}; }
};

// Where a quad's crop comes from: its size as it is read (turned, and
// scaled down to kCropMaxHeight) and how its pixels map to the picture.
struct CropFrame {
    int width = 0, height = 0;
    Point origin, across, down;  // the quad's top left corner, one column and one row of the unturned crop
    int unturnedWidth = 0;
    bool turned = false;
    float scale = 1;  // crop pixels per picture pixel
};
CropFrame FrameOf(const Quad& quad);
// Columns [from, from + width) of the frame's crop.
Crop CutOut(const RgbView& picture, const CropFrame& frame, int from, int width);

// The widest piece of a crop `height` rows high that the recogniser is
// given whole (kRecognitionMaxWidth).
int MaxPieceWidth(int height);
// Where a piece of a longer crop ends: after the palest column of its last
// quarter, most likely a gap between words or characters.
int PieceEnd(const RgbView& piece);
// Two pieces' readings joined: a space between Latin letters or digits
// (the cut fell in the gap between two words), none elsewhere.
std::string JoinPieces(std::string_view left, std::string_view right);

// The width a crop is scaled to at the recogniser's height, and the width
// of the recogniser's input it is padded to.
struct RecognitionWidths {
    int scaled = 0, padded = 0;
};
RecognitionWidths RecognitionWidth(Size crop);

// The crop scaled to the recogniser's height and `widths.scaled`, normalised
// to [-1, 1], as blue, green and red planes padded with zeros to
// `widths.padded`.
std::vector<float> RecognitionInput(const RgbView& crop, RecognitionWidths widths);

// The recogniser's character set: the keys file's lines, after CTC's blank
// (class 0), and a space as the last class.
class Keys {
public:
    explicit Keys(std::string_view keysFile);
    size_t classes() const { return keys_.size() + 2; }
    // The character of a class; empty for the blank.
    std::string_view Character(size_t cls) const;

private:
    std::vector<std::string> keys_;
};

// A class the recogniser gave some probability at a step.
struct Candidate {
    size_t cls = 0;
    float probability = 0;
};
// How many of the likeliest other classes a step keeps.
constexpr size_t kCandidates = 4;

struct ReadCharacter {
    std::string text;  // UTF-8
    int step = 0;      // the time step the character was read at
    size_t cls = 0;
    float probability = 0;
    std::vector<Candidate> others{};  // the next likeliest characters at its step, likeliest first
};

// A glyph the recogniser was unsure of and left out: where the blank won
// with less than kLapseBlank, at least kLapseDistance steps from every step
// a character won, the least sure step of that run. Its candidates are the
// likeliest characters there.
constexpr float kLapseBlank = 0.9F;
constexpr int kLapseDistance = 2;
struct Lapse {
    int step = 0;
    std::vector<Candidate> candidates;
};

struct Reading {
    std::vector<ReadCharacter> characters;
    float confidence = 0;  // the mean of the characters' probabilities
    std::vector<Lapse> lapses;
};

// CTC's greedy reading of the scores (`steps` rows of `classes.classes()`
// probabilities): the best class at each step, repeats merged, blanks
// dropped; with each character's runners-up, and the lapses.
Reading DecodeCtc(const float* scores, int steps, const Keys& keys);

// A crop column of a time step's middle: `width` is the crop's, `widths`
// how it was scaled and `steps` the recogniser's for the padded width.
double StepColumn(int step, int width, RecognitionWidths widths, int steps);

// 8-bit grey, row after row, top first.
struct GrayImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    GrayImage() = default;
    GrayImage(int w, int h, uint8_t fill = 255) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The crop's ink: black on white, the ground told by the crop's edge.
GrayImage InkOf(const RgbView& crop);

// Which columns of the ink hold any.
std::vector<bool> InkColumns(const GrayImage& ink);

// The widest run of blank columns in [from, to).
int WidestGap(const std::vector<bool>& inkColumns, int from, int to);

// The recogniser leaves out most spaces; the crop shows them. Between a
// Chinese character and a Latin letter or digit, a space is a blank wider
// than this share of the crop's ink height. Between two Latin letters or
// digits, it is wider than the second share and this many times the run's
// usual gap between letters. A narrow digit or Chinese character is
// measured as if it filled the cell its run's others fill: tabular digits
// set the "1" of "13" in the middle of a full cell, and a font the "月" of
// "5月20日" in the middle of its square.
constexpr double kMixedSpaceGap = 0.25;
constexpr double kLatinSpaceGap = 0.25;
constexpr double kLatinSpaceOverTypical = 2.0;
// Before a digit, a yen sign whose blank to it is wider than the first share
// of the ink's height, or whose glyph is wider than the second, is the
// full-width "￥"; else it is "¥".
constexpr double kWideYenGap = 0.22;
constexpr double kWideYenInk = 0.65;

// The reading as text, with the spaces the crop shows put in and each yen
// sign's width told, as above. `crop` is what was read;
// `widths` how it was scaled; `steps` the recogniser's time steps for the
// padded width.
std::string ReadingText(const Reading& reading, const RgbView& crop, RecognitionWidths widths, int steps);

// --- lines -----------------------------------------------------------------

struct ReadBox {
    Quad quad;
    std::string text;  // UTF-8
    float confidence = 1;
};

// An icon or a swatch before a line is read as a glyph the recogniser
// doubts, in a box of its own set off from the text by more than this share
// of its height.
constexpr float kStrayConfidence = 0.9F;
constexpr float kStrayGap = 0.6F;

// Whether `first`, the leftmost box of a line, is such an icon: one
// doubted character, apart from the `next` box.
bool IsStrayIcon(const ReadBox& first, const ReadBox& next);

// Boxes whose vertical middles lie within one another's height form one
// line, read left to right and joined by a space, without a stray icon at
// its start; then what every engine does to a line (FinishLine).
std::vector<TextLine> GroupLines(std::vector<ReadBox> boxes);

}  // namespace varn::ocrd::ppocr
