#pragma once
// What the ppocr engine holds of a picture between reading its boxes and
// writing its lines: each box's readings, piece by piece, so that the
// script of the whole capture can be decided and the readings put right
// before any text is written. Writing the text needs only the picture (or
// the turned part) the box was cut from, not the networks.
#include <string>
#include <vector>

#include "ocrd/engine/Orientation.h"
#include "ocrd/engine/PpOcr.h"
#include "ocrd/text/Text.h"

namespace varn::ocrd::ppocr {

// One piece of a box's crop as the recogniser read it: crop columns
// [from, from + width).
struct PieceRead {
    int from = 0, width = 0;
    RecognitionWidths widths;
    int steps = 0;
    Reading reading;
};

struct BoxRead {
    Quad quad;  // in the picture or turned part it was cut from
    CropFrame frame;
    std::vector<PieceRead> pieces;
    bool round = false;  // read turned round: the text stands on its head

    // A box read whole is as sure as its reading; one read in pieces, as
    // the mean of its characters.
    float Confidence() const;
    int Characters() const;
    // How many characters it reads surely: their number times the confidence.
    float Score() const { return Confidence() * static_cast<float>(Characters()); }
};

// A line read with less than kFlipBelow, or with fewer characters than
// kFlipCharacters for each of its heights, may stand on its head ("《》" is
// all an upside-down line may read surely): it is read turned round as
// well, and the reading with the higher score kept. Only what is
// kFlipLine times as long as it is high is a line.
constexpr float kFlipBelow = 0.9F;
constexpr float kFlipCharacters = 1.0F;
constexpr float kFlipLine = 2.0F;
bool MayStandOnItsHead(const BoxRead& box);

// The quad with its corners half way round: read, it is the box turned round.
Quad TurnedRound(const Quad& q);

// The box as the choice between readings sees it; `bounds` in the
// coordinates of the picture or part it was read in.
Seen SeenOf(const BoxRead& box);

// The box's text from its readings, spaces put back from the crop of
// `view` it was cut from.
std::string TextOf(const RgbView& view, const BoxRead& box);

// The lines of the kept boxes read one way up (`round` or not), grouped and
// ordered as that way up reads them, at their places in `view`; boxes read
// with less than kMinConfidence, or as nothing, are left out.
std::vector<TextLine> LinesOf(const RgbView& view, const std::vector<BoxRead>& boxes, const std::vector<bool>& keep,
                              bool round);

// The same for boxes read in a turned part, at their places in the picture:
// its rows are the part's columns, right to left.
std::vector<TextLine> LinesOf(const TurnedPart& part, const std::vector<BoxRead>& boxes, const std::vector<bool>& keep,
                              bool round);

// Lines read across the picture (columns, and lines turned a quarter) in
// bands of lines that share some height, each band ordered right to left
// (columns, and lines read downwards) or left to right (lines read
// upwards), the bands top to bottom.
std::vector<std::vector<TextLine>> AcrossBands(std::vector<TextLine> lines, bool rightToLeft);

// Lines read another way than upright (columns, lines on their heads), in
// their own order and tidied, placed before the first of `lines` that
// starts below their top.
void PlaceBlock(std::vector<TextLine>& lines, std::vector<TextLine> block);

}  // namespace varn::ocrd::ppocr
