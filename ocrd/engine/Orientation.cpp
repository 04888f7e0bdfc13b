/*
 * Finds the parts of a picture whose text may run sideways and settles, for each group of
 * overlapping boxes, whether the upright or the turned reading stays. SuspectParts picks the
 * regions from the upright boxes, TurnLeft makes a turned copy of one, and FromTurned carries
 * positions found in that copy back. ChooseReadings then compares both sets of boxes by overlap,
 * so the turned ones must already be in picture coordinates.
 */
#include "ocrd/engine/Orientation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace varn::ocrd::ppocr {
namespace {

// Held at 0 for ranges that lie apart: two negative overlaps multiplied in Overlapping would
// otherwise pass as a shared area.
float Overlap(float a0, float a1, float b0, float b1) { return std::max(0.0F, std::min(a1, b1) - std::max(a0, b0)); }

float Thickness(const Bounds& b) { return std::min(b.width(), b.height()); }

// A box no wider than a word of two characters, read as Chinese characters
// at least `sure`.
bool IsShort(const Seen& s, float sure) {
    // A thickness above 0 means both sides are positive, so empty boxes never count as short.
    return !s.turned && Thickness(s.bounds) > 0 && s.bounds.width() <= kShortBox * s.bounds.height() && s.ideographs &&
           s.confidence >= sure;
}

// Whether `b` sits under `a` as the next piece of a column would.
bool Stacked(const Seen& a, const Seen& b) {
    const Bounds &x = a.bounds, &y = b.bounds;
    // One of the two differences is the real gap, whichever box is on top: spans 0 to 20 and 26 to
    // 46 give max(6, -46) = 6. Boxes that overlap in height give a negative gap. The test is the
    // same with the boxes swapped.
    const float gap = std::max(y.top - x.bottom, x.top - y.bottom);
    const float narrower = std::min(x.width(), y.width());
    return gap <= kStackGap * std::max(x.height(), y.height()) &&
           Overlap(x.left, x.right, y.left, y.right) >= kStackOverlap * narrower;
}

// Rounds outwards to whole pixels and clips to the picture; the extra 1 makes the right and bottom
// edges exclusive. Left 10.5 and right 20.2 with margin 2 become 8 and 24, a width of 16. A box
// wholly outside ends with a width or height of 0.
Rect Grown(const Bounds& b, float margin, int width, int height) {
    const int left = std::max(0, static_cast<int>(std::floor(b.left - margin)));
    const int top = std::max(0, static_cast<int>(std::floor(b.top - margin)));
    const int right = std::min(width, static_cast<int>(std::ceil(b.right + margin)) + 1);
    const int bottom = std::min(height, static_cast<int>(std::ceil(b.bottom + margin)) + 1);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Rectangles that merely share an edge do not touch, as the right and bottom edges are exclusive.
bool Touch(const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

Rect Union(const Rect& a, const Rect& b) {
    const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    const int right = std::max(a.left + a.width, b.left + b.width);
    const int bottom = std::max(a.top + a.height, b.top + b.height);
    return {left, top, right - left, bottom - top};
}

// Union-find over box indexes.
struct Groups {
    explicit Groups(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t{0}); }
    // Points each box it passes straight at the root, which keeps later lookups short.
    size_t Find(size_t i) { return parent[i] == i ? i : parent[i] = Find(parent[i]); }
    void Join(size_t a, size_t b) { parent[Find(a)] = Find(b); }
    std::vector<size_t> parent;
};

// Measured against the smaller box, so a short piece inside a long line still counts as the same
// text. A box without area matches nothing.
bool Overlapping(const Bounds& a, const Bounds& b) {
    const float common = Overlap(a.left, a.right, b.left, b.right) * Overlap(a.top, a.bottom, b.top, b.bottom);
    const float smaller = std::min(a.width() * a.height(), b.width() * b.height());
    return smaller > 0 && common >= kSameText * smaller;
}

// What one reading, upright or turned, has to show for itself within a group. Spacing is a mean by
// characters: 4 characters at 10 and 2 at 16 give 72 / 6 = 12.
struct Tally {
    float score = 0;
    int boxes = 0, turned = 0;
    float spacing = 0;  // summed over the boxes with one, weighted by their characters
    int spaced = 0;     // those boxes' characters
    int characters = 0;
    // The spacing, when enough of the characters show it.
    float Spacing() const {
        return static_cast<float>(spaced) >= kSpacedShare * static_cast<float>(characters) && spaced
                   ? spacing / static_cast<float>(spaced)
                   : 0;
    }
};

// Whether the turned reading of a group wins over the upright one.
bool TurnedWins(const Tally& upright, const Tally& turned) {
    // Boxes read as columns measure their spacing against another side.
    if (upright.turned == 0 && turned.turned == 0) {
        // A spacing of 0 means unknown, hence the checks that the smaller one is above 0. The
        // reading with clearly wider spacing loses, unless the other's score is too low.
        const float a = upright.Spacing(), b = turned.Spacing();
        if (a >= kWiderSpacing * b && b > 0 && turned.score >= kSpacedScore * upright.score) return true;
        if (b >= kWiderSpacing * a && a > 0 && upright.score >= kSpacedScore * turned.score) return false;
    }
    // The detector links glyphs along a row more surely than down a column.
    if (upright.turned > turned.turned && turned.score >= kSpacedScore * upright.score) return true;
    if (turned.turned > upright.turned && upright.score >= kSpacedScore * turned.score) return false;
    // Scores that are nearly equal leave it to the number of boxes: fewer, longer pieces win, and
    // a tie stays upright.
    const float top = std::max(upright.score, turned.score);
    if (std::abs(upright.score - turned.score) > kCloseScore * top) return turned.score > upright.score;
    return turned.boxes < upright.boxes;
}

// The median thickness of the boxes read surely; 0 without any.
float SureThickness(const std::vector<Seen>& boxes) {
    std::vector<float> thick;
    for (const Seen& s : boxes)
        if (s.confidence >= kMinConfidence) thick.push_back(Thickness(s.bounds));
    return Fractile(std::move(thick), 2);
}

std::vector<bool> Suspects(const std::vector<Seen>& boxes) {
    std::vector<bool> suspect(boxes.size(), false);
    const float sure = SureThickness(boxes);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Seen& box = boxes[i];
        // Without any surely read box, `sure` is 0 and thickness rules out no unsure box.
        if (box.turned || (box.confidence < kMinConfidence && Thickness(box.bounds) >= kDroppedThickness * sure))
            suspect[i] = true;
        if (!IsShort(box, kStackConfidence)) continue;
        // Later boxes are enough, because Stacked gives the same answer either way round and both
        // boxes are marked.
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (IsShort(boxes[j], kStackConfidence) && Stacked(box, boxes[j])) suspect[i] = suspect[j] = true;
    }
    // A stack goes on through the short boxes read less surely under or
    // over it.
    for (bool grown = true; grown;) {
        // Each pass can extend a stack by boxes next to those just marked. Marks are never taken
        // back, so the passes come to an end.
        grown = false;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (suspect[i] || !IsShort(boxes[i], kMinConfidence)) continue;
            for (size_t j = 0; j < boxes.size() && !suspect[i]; ++j)
                if (suspect[j] && IsShort(boxes[j], kMinConfidence) && Stacked(boxes[i], boxes[j]))
                    suspect[i] = grown = true;
        }
    }
    return suspect;
}

// Adds a part; it swallows every part it touches, until none is left.
void AddPart(std::vector<Rect>& parts, Rect part) {
    for (auto touching = parts.begin(); touching != parts.end();) {
        if (!Touch(*touching, part)) {
            ++touching;
            continue;
        }
        part = Union(part, *touching);
        parts.erase(touching);
        // The grown part may now reach parts already passed over, so the search starts again;
        // erasing has also invalidated the iterator.
        touching = parts.begin();
    }
    parts.push_back(part);
}

}  // namespace

// A quarter turn counter-clockwise: the part's right column, read downwards, becomes the top row.
// For a part 3 wide and 2 high at (10, 5), the copy is 2 wide and 3 high, and its pixel (1, 0)
// comes from (12, 6).
TurnedPart TurnLeft(const RgbView& picture, const Rect& part) {
    TurnedPart turned;
    turned.part = part;
    turned.width = part.height, turned.height = part.width;
    turned.pixels.resize(static_cast<size_t>(part.width) * part.height);
    for (int v = 0; v < turned.height; ++v)
        for (int u = 0; u < turned.width; ++u)
            turned.pixels[static_cast<size_t>(v) * turned.width + u] =
                picture.at(part.left + part.width - 1 - v, part.top + u);
    return turned;
}

// The inverse of TurnLeft's mapping: with the same part, (1, 0) gives (10 + 3 - 1 - 0, 5 + 1) =
// (12, 6).
Point FromTurned(Point p, const Rect& part) {
    return {static_cast<float>(part.left + part.width - 1) - p.y, static_cast<float>(part.top) + p.x};
}

Quad FromTurned(const Quad& q, const Rect& part) {
    Quad out;
    for (int i = 0; i < 4; ++i) out.corners[i] = FromTurned(q.corners[i], part);
    return out;
}

// The returned parts never touch one another, so no pixel is in two of them.
std::vector<Rect> SuspectParts(const std::vector<Seen>& boxes, int pictureWidth, int pictureHeight) {
    const std::vector<bool> suspect = Suspects(boxes);
    std::vector<Rect> parts;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!suspect[i]) continue;
        const Bounds& b = boxes[i].bounds;
        const Rect part = Grown(b, kSuspectMargin * Thickness(b), pictureWidth, pictureHeight);
        if (part.width > 0 && part.height > 0) AddPart(parts, part);
    }
    return parts;
}

std::vector<bool> ChooseReadings(const std::vector<Seen>& upright, const std::vector<Seen>& turned) {
    const size_t n = upright.size(), all = n + turned.size();
    auto at = [&](size_t i) -> const Seen& { return i < n ? upright[i] : turned[i - n]; };
    Groups groups(all);
    // Only upright and turned boxes are compared directly; two upright boxes share a group when
    // turned boxes link them.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = n; j < all; ++j)
            if (Overlapping(at(i).bounds, at(j).bounds)) groups.Join(i, j);
    // Two tallies per group, found by its root: the even slot for upright boxes, the odd one for
    // turned.
    std::vector<Tally> tallies(all * 2);
    for (size_t i = 0; i < all; ++i) {
        Tally& t = tallies[groups.Find(i) * 2 + (i < n ? 0 : 1)];
        // Long, surely read text weighs most: 12 characters at 0.9 add 10.8.
        t.score += static_cast<float>(at(i).characters) * at(i).confidence;
        t.characters += at(i).characters;
        ++t.boxes;
        t.turned += at(i).turned ? 1 : 0;
        if (at(i).spacing > 0) {
            t.spacing += at(i).spacing * static_cast<float>(at(i).characters);
            t.spaced += at(i).characters;
        }
    }
    std::vector<bool> keep(all);
    for (size_t i = 0; i < all; ++i) {
        const size_t g = groups.Find(i);
        // A group keeps all the boxes of the winning side and drops all of the other's. The flags
        // list the upright boxes first, then the turned ones.
        keep[i] = TurnedWins(tallies[g * 2], tallies[g * 2 + 1]) == (i >= n);
    }
    return keep;
}

}  // namespace varn::ocrd::ppocr
