/*
 * Turns box readings into text lines at their places in the picture. One LinesOf drops boxes by
 * `keep`, way up and confidence, gets each one's text from TextOf and lets GroupLines form the
 * lines; upside-down boxes are turned half round before grouping and their lines turned back after
 * it. The other LinesOf wraps it for a turned part and maps its lines once more. AcrossBands and
 * PlaceBlock then order lines read across the picture and merge a block into the upright ones.
 */
#include "ocrd/engine/Reading.h"

#include <algorithm>

#include "ocrd/text/Lines.h"

namespace varn::ocrd::ppocr {
namespace {

// A point of a view turned round (half way round within it); the same turn
// brings it back.
Point Round(Point p, const RgbView& view) {
    // Pixels run from 0 to width - 1, hence the 1: in a view 100 wide, x = 10 goes to 89 and 89
    // back to 10.
    return {static_cast<float>(view.width - 1) - p.x, static_cast<float>(view.height - 1) - p.y};
}

// Moves the points but keeps their indices, so the top-left corner lands at the bottom right;
// LinesOf pairs it with TurnedRound to get the order right again.
Quad RoundQuad(const Quad& q, const RgbView& view) {
    Quad out;
    for (int i = 0; i < 4; ++i) out.corners[i] = Round(q.corners[i], view);
    return out;
}

Quad QuadOf(const TextLine& line) {
    const float l = static_cast<float>(line.left), t = static_cast<float>(line.top);
    const float r = static_cast<float>(line.right), b = static_cast<float>(line.bottom);
    return {{{l, t}, {r, t}, {r, b}, {l, b}}};
}

void PlaceAt(TextLine& line, const Bounds& b) {
    line.left = static_cast<int>(b.left), line.top = static_cast<int>(b.top);
    line.right = static_cast<int>(b.right), line.bottom = static_cast<int>(b.bottom);
}

// False for a box with no characters, and a single digit or punctuation mark is enough to make it
// false.
bool OnlyIdeographs(const BoxRead& box) {
    bool any = false;
    for (const PieceRead& p : box.pieces)
        for (const ReadCharacter& c : p.reading.characters) {
            const std::u32string cp = DecodeUtf8(c.text);
            if (cp.size() != 1 || !IsIdeograph(cp[0])) return false;
            any = true;
        }
    return any;
}

// The median distance between neighbouring characters' middles, in the
// crop's heights; 0 for fewer than two characters.
float SpacingOf(const BoxRead& box) {
    // Distances are taken within a piece only, as steps count from the piece's own start. Middles
    // 32 columns apart in a crop 32 high give 1.
    std::vector<double> gaps;
    for (const PieceRead& p : box.pieces) {
        const auto& chars = p.reading.characters;
        for (size_t i = 1; i < chars.size(); ++i)
            gaps.push_back(StepColumn(chars[i].step, p.width, p.widths, p.steps) -
                           StepColumn(chars[i - 1].step, p.width, p.widths, p.steps));
    }
    if (box.frame.height == 0) return 0;
    return static_cast<float>(Fractile(std::move(gaps), 2) / box.frame.height);
}

}  // namespace

float BoxRead::Confidence() const {
    // A lone piece's confidence is returned as it is, even when it holds no characters.
    if (pieces.size() == 1) return pieces.front().reading.confidence;
    double sum = 0;
    size_t characters = 0;
    for (const PieceRead& p : pieces) {
        // Weighted by length: six characters at 0.9 and three at 0.6 give 7.2 / 9 = 0.8.
        sum += static_cast<double>(p.reading.confidence) * static_cast<double>(p.reading.characters.size());
        characters += p.reading.characters.size();
    }
    return characters ? static_cast<float>(sum / static_cast<double>(characters)) : 0;
}

int BoxRead::Characters() const {
    size_t n = 0;
    for (const PieceRead& p : pieces) n += p.reading.characters.size();
    return static_cast<int>(n);
}

// A crop of 320x32 is 10 heights long, so nine characters make it suspect even at a confidence of
// 0.95.
bool MayStandOnItsHead(const BoxRead& box) {
    if (box.frame.height <= 0) return false;
    const float length = static_cast<float>(box.frame.width) / static_cast<float>(box.frame.height);
    return length >= kFlipLine &&
           (box.Confidence() < kFlipBelow || static_cast<float>(box.Characters()) < kFlipCharacters * length);
}

Quad TurnedRound(const Quad& q) { return {{q.corners[2], q.corners[3], q.corners[0], q.corners[1]}}; }

Seen SeenOf(const BoxRead& box) {
    return {
        BoundsOf(box.quad), box.Characters(), box.Confidence(), OnlyIdeographs(box), box.frame.turned, SpacingOf(box)};
}

std::string TextOf(const RgbView& view, const BoxRead& box) {
    std::string text;
    for (const PieceRead& piece : box.pieces) {
        // A piece holds columns, not pixels, so its crop is cut again here to find the spaces.
        const Crop crop = CutOut(view, box.frame, piece.from, piece.width);
        text = JoinPieces(text, ReadingText(piece.reading, crop.view(), piece.widths, piece.steps));
    }
    return text;
}

std::vector<TextLine> LinesOf(const RgbView& view, const std::vector<BoxRead>& boxes, const std::vector<bool>& keep,
                              bool round) {
    std::vector<ReadBox> read;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const BoxRead& box = boxes[i];
        // `keep` is indexed like `boxes` and must be at least as long.
        if (!keep[i] || box.round != round || box.Confidence() < kMinConfidence) continue;
        std::string text = TextOf(view, box);
        if (text.empty()) continue;
        // Turned round, a box on its head stands upright in its own order.
        read.push_back({round ? RoundQuad(TurnedRound(box.quad), view) : box.quad, std::move(text), box.Confidence()});
    }
    std::vector<TextLine> lines = GroupLines(std::move(read));
    // The lines are still in turned coordinates here: in a view 100 wide, one from 10 to 60 goes
    // back to 39 to 89.
    if (round)
        for (TextLine& line : lines) PlaceAt(line, BoundsOf(RoundQuad(QuadOf(line), view)));
    return lines;
}

std::vector<TextLine> LinesOf(const TurnedPart& part, const std::vector<BoxRead>& boxes, const std::vector<bool>& keep,
                              bool round) {
    // Turns are undone innermost first: this call undoes the half turn within the part, the loop
    // below the part's own turn.
    std::vector<TextLine> lines = LinesOf(part.view(), boxes, keep, round);
    for (TextLine& line : lines) PlaceAt(line, BoundsOf(FromTurned(QuadOf(line), part.part)));
    return lines;
}

std::vector<std::vector<TextLine>> AcrossBands(std::vector<TextLine> lines, bool rightToLeft) {
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.top < b.top; });
    std::vector<std::vector<TextLine>> bands;
    int bottom = 0;
    for (TextLine& line : lines) {
        // The band's bottom grows with its lines: 0-50, 40-90 and 80-120 make one band, though the
        // first and last share no height. A line starting exactly at the bottom still belongs.
        if (bands.empty() || line.top > bottom) bands.emplace_back(), bottom = line.bottom;
        bottom = std::max(bottom, line.bottom);
        bands.back().push_back(std::move(line));
    }
    for (auto& band : bands)
        std::stable_sort(band.begin(), band.end(), [&](const TextLine& a, const TextLine& b) {
            return rightToLeft ? a.right > b.right : a.left < b.left;
        });
    return bands;
}

void PlaceBlock(std::vector<TextLine>& lines, std::vector<TextLine> block) {
    std::erase_if(block, [](TextLine& line) { return (line.text = TidyLine(line.text)).empty(); });
    // Lines with no text left must not count towards the block's top.
    if (block.empty()) return;
    // The first line need not be the highest, as a band is ordered sideways.
    int top = block.front().top;
    for (const TextLine& line : block) top = std::min(top, line.top);
    // A line with the same top stays ahead of the block: with tops 10, 50 and 90, a block at 50
    // goes before 90. With none below, it goes to the end.
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const TextLine& l) { return l.top > top; });
    lines.insert(at, block.begin(), block.end());
}

}  // namespace varn::ocrd::ppocr
