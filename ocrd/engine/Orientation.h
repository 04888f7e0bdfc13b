#pragma once
// Text that does not run left to right: columns of upright characters read
// top to bottom (Chinese vertical text, the columns right to left), and
// lines turned a quarter. The detector links glyphs into boxes along rows
// much more readily than along columns, so a part of a picture that may
// hold such text is looked at again turned a quarter to the left, where its
// columns are rows and a line turned either way stands upright or on its
// head; of the two readings of each place, the one that reads it as rows
// of its own is kept (ChooseReadings).
#include <cstdint>
#include <vector>

#include "ocrd/engine/PpOcr.h"

namespace varn::ocrd::ppocr {

// A part of a picture, in whole pixels.
struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// A part of a picture turned a quarter to the left: the part's top right
// corner is its top left.
struct TurnedPart {
    Rect part;
    int width = 0, height = 0;  // the part's height and width
    std::vector<uint32_t> pixels;
    RgbView view() const { return {pixels.data(), width, height, width}; }
};
TurnedPart TurnLeft(const RgbView& picture, const Rect& part);

// A point of the turned part, in the picture.
Point FromTurned(Point p, const Rect& part);
Quad FromTurned(const Quad& q, const Rect& part);

// What the choice needs of a box read.
struct Seen {
    Bounds bounds;  // in the picture
    int characters = 0;
    float confidence = 0;
    bool ideographs = false;  // read as Chinese characters only: no Latin, digit or punctuation
    bool turned = false;      // taller than wide: read as a column
    // The median distance between neighbouring characters' middles, in the
    // box's thickness; 0 for a box of fewer than two.
    float spacing = 0;
};

// A box at most kShortBox times as wide as high, read surely
// (kStackConfidence) as Chinese characters only, is short: a word of one or
// two characters, or a piece of a column. Short boxes above one another,
// with a blank under kStackGap of their height between them and
// overlapping by kStackOverlap of the narrower, may be columns the detector
// cut into rows; a stack goes on through short boxes read less surely
// (kMinConfidence) above or below it.
constexpr float kShortBox = 2.6F;
constexpr float kStackConfidence = 0.8F;
constexpr float kStackGap = 0.6F;
constexpr float kStackOverlap = 0.5F;
// A box read with less than kMinConfidence and kDroppedThickness times as
// thick as the boxes read surely (or among none) may be columns the
// detector took for one blob.
constexpr float kDroppedThickness = 1.5F;
// A part grows by this share of its boxes' thickness on each side, so that
// a glyph the detector left out of a column is inside it.
constexpr float kSuspectMargin = 1.0F;

// The parts of a picture that may hold vertical or turned text: around a
// box read as a column, short boxes stacked like the pieces of columns, and
// a thick box that read as nothing. Parts that touch are one. None for a
// picture of plain lines.
std::vector<Rect> SuspectParts(const std::vector<Seen>& boxes, int pictureWidth, int pictureHeight);

// Boxes of the two readings whose common area is at least kSameText of the
// smaller one's read the same text.
constexpr float kSameText = 0.3F;
// Two readings of one part: `upright` as the picture stands, `turned` with
// the part turned (both in the picture's coordinates). Boxes of the two
// that read the same text form groups, and each group keeps one reading:
// - where both link characters along rows of their own (no box taller than
//   wide), and kSpacedShare of each one's characters stand in boxes of
//   several, the one whose characters stand closer, when the other's stand
//   kWiderSpacing as far apart and it still reads kSpacedScore of the
//   other's characters surely (their number times the confidence): a
//   line's characters stand closer together than its neighbours do;
// - else the one with fewer boxes taller than wide, when it reads
//   kSpacedScore of the other's characters surely: a column of the upright
//   picture is a row of the turned part, and the detector links glyphs
//   along rows more surely than down columns;
// - else the one that reads more characters surely, by more than
//   kCloseScore; then the one with fewer boxes, that is longer lines; then
//   the upright one.
// Returns whether each box is kept, upright boxes first.
constexpr float kWiderSpacing = 1.25F;
constexpr float kSpacedShare = 0.5F;
constexpr float kSpacedScore = 0.7F;
constexpr float kCloseScore = 0.1F;
std::vector<bool> ChooseReadings(const std::vector<Seen>& upright, const std::vector<Seen>& turned);

}  // namespace varn::ocrd::ppocr
