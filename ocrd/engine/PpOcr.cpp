#include "ocrd/engine/PpOcr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "ocrd/text/Lines.h"

namespace varn::ocrd::ppocr {
namespace {

// The share of a crop's pixels that tells the ink's level; and how far from
// the ground a pixel must be to count as ink at all (grain, JPEG noise).
constexpr size_t kInkFew = 50;
constexpr int kInkNoise = 24;
// A pixel halfway from the ground to the ink's level is ink: a thin
// smoothed stroke ("l", "r") stays, a glyph's grey fringe does not widen it.
constexpr double kInkShare = 0.5;

// Bilinear sampling with the edges repeated; (x, y) in pixel centres.
struct Sample {
    float c[3];  // blue, green, red
};

Sample SampleAt(const RgbView& picture, float x, float y) {
    x = std::clamp(x, 0.0F, static_cast<float>(picture.width - 1));
    y = std::clamp(y, 0.0F, static_cast<float>(picture.height - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, picture.width - 1), y1 = std::min(y0 + 1, picture.height - 1);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const uint32_t p00 = picture.at(x0, y0), p10 = picture.at(x1, y0), p01 = picture.at(x0, y1),
                   p11 = picture.at(x1, y1);
    auto mix = [&](uint8_t (*channel)(uint32_t)) {
        const float top = static_cast<float>(channel(p00)) * (1 - fx) + static_cast<float>(channel(p10)) * fx;
        const float bottom = static_cast<float>(channel(p01)) * (1 - fx) + static_cast<float>(channel(p11)) * fx;
        return top * (1 - fy) + bottom * fy;
    };
    return {{mix(Blue), mix(Green), mix(Red)}};
}

// A resampling's source coordinate for a destination pixel centre, as
// cv2.resize maps them.
float SourceOf(int dst, float scale) { return (static_cast<float>(dst) + 0.5F) * scale - 0.5F; }

// Scales into planes of blue, green and red; each value goes through `norm`
// with its channel's index.
template <typename Norm>
void ScaleInto(const RgbView& picture, int width, int height, int stride, std::vector<float>& planes, Norm norm) {
    const float sx = static_cast<float>(picture.width) / static_cast<float>(width);
    const float sy = static_cast<float>(picture.height) / static_cast<float>(height);
    const size_t plane = static_cast<size_t>(stride) * height;
    for (int y = 0; y < height; ++y) {
        const float fy = SourceOf(y, sy);
        for (int x = 0; x < width; ++x) {
            const Sample s = SampleAt(picture, SourceOf(x, sx), fy);
            const size_t at = static_cast<size_t>(y) * stride + x;
            for (int c = 0; c < 3; ++c) planes[c * plane + at] = norm(s.c[c], c);
        }
    }
}

float Cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

float Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Andrew's monotone chain; the hull counter-clockwise in image axes.
std::vector<Point> ConvexHull(std::vector<Point> points) {
    std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end(), [](Point a, Point b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3) return points;
    std::vector<Point> hull(2 * points.size());
    size_t k = 0;
    for (const Point& p : points) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

// The corners in the order the recogniser reads them: of the two leftmost,
// the upper is the top left; of the two rightmost, the upper the top right.
Quad OrderCorners(Point p[4]) {
    std::sort(p, p + 4, [](Point a, Point b) { return a.x < b.x; });
    Quad q;
    const bool firstUpper = p[0].y <= p[1].y, thirdUpper = p[2].y <= p[3].y;
    q.corners[0] = firstUpper ? p[0] : p[1];
    q.corners[3] = firstUpper ? p[1] : p[0];
    q.corners[1] = thirdUpper ? p[2] : p[3];
    q.corners[2] = thirdUpper ? p[3] : p[2];
    return q;
}

// The outline points of each 8-connected component of the map above the
// text probability: each row's leftmost and rightmost pixel, whose hull is
// the component's.
std::vector<std::vector<Point>> Components(const float* map, Size size) {
    const size_t count = static_cast<size_t>(size.width) * size.height;
    std::vector<int> label(count, -1);
    std::vector<std::vector<Point>> components;
    std::vector<int> stack;
    for (size_t start = 0; start < count; ++start) {
        if (label[start] >= 0 || map[start] <= kTextProbability) continue;
        const int id = static_cast<int>(components.size());
        // Per row of the component: leftmost and rightmost x.
        // The raster scan meets a component first at its top row.
        std::vector<std::pair<int, int>> rows;
        const int top = static_cast<int>(start) / size.width;
        label[start] = id;
        stack.assign(1, static_cast<int>(start));
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % size.width, y = at / size.width;
            if (static_cast<size_t>(y - top) >= rows.size()) rows.resize(static_cast<size_t>(y - top) + 1, {x, x});
            auto& [left, right] = rows[static_cast<size_t>(y - top)];
            left = std::min(left, x), right = std::max(right, x);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= size.width || ny >= size.height) continue;
                    const size_t n = static_cast<size_t>(ny) * size.width + nx;
                    if (label[n] >= 0 || map[n] <= kTextProbability) continue;
                    label[n] = id;
                    stack.push_back(static_cast<int>(n));
                }
        }
        std::vector<Point> outline;
        for (size_t r = 0; r < rows.size(); ++r) {
            const float y = static_cast<float>(top + static_cast<int>(r));
            outline.push_back({static_cast<float>(rows[r].first), y});
            if (rows[r].second != rows[r].first) outline.push_back({static_cast<float>(rows[r].second), y});
        }
        components.push_back(std::move(outline));
        if (components.size() >= static_cast<size_t>(kMaxBoxes)) break;
    }
    return components;
}

}  // namespace

Bounds BoundsOf(const Quad& q) {
    Bounds b{q.corners[0].x, q.corners[0].y, q.corners[0].x, q.corners[0].y};
    for (const Point& p : q.corners) {
        b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

Size DetectionSize(Size picture, int limit) {
    const int longest = std::max(picture.width, picture.height);
    const double ratio = longest > limit ? static_cast<double>(limit) / longest : 1.0;
    auto side = [&](int v) {
        const int scaled = static_cast<int>(v * ratio);
        return std::max(static_cast<int>(std::nearbyint(scaled / 32.0)) * 32, 32);
    };
    return {side(picture.width), side(picture.height)};
}

std::vector<float> DetectionInput(const RgbView& picture, Size size) {
    std::vector<float> planes(static_cast<size_t>(3) * size.width * size.height);
    ScaleInto(picture, size.width, size.height, size.width, planes, [](float v, int c) {
        return (v / 255.0F - kDetectionMean[c]) / kDetectionStd[c];
    });
    return planes;
}

Quad MinAreaRect(std::vector<Point> points) {
    const std::vector<Point> hull = ConvexHull(std::move(points));
    Point corners[4];
    if (hull.empty()) return {};
    if (hull.size() == 1) {
        std::fill(corners, corners + 4, hull[0]);
        return OrderCorners(corners);
    }
    float best = -1;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Point a = hull[i], b = hull[(i + 1) % hull.size()];
        const float length = Distance(a, b);
        if (length == 0) continue;
        const Point u{(b.x - a.x) / length, (b.y - a.y) / length}, v{-u.y, u.x};
        float minU = 0, maxU = 0, minV = 0, maxV = 0;
        for (const Point& p : hull) {
            const float pu = (p.x - a.x) * u.x + (p.y - a.y) * u.y, pv = (p.x - a.x) * v.x + (p.y - a.y) * v.y;
            minU = std::min(minU, pu), maxU = std::max(maxU, pu);
            minV = std::min(minV, pv), maxV = std::max(maxV, pv);
        }
        const float area = (maxU - minU) * (maxV - minV);
        if (best >= 0 && area >= best) continue;
        best = area;
        auto at = [&](float pu, float pv) { return Point{a.x + u.x * pu + v.x * pv, a.y + u.y * pu + v.y * pv}; };
        corners[0] = at(minU, minV), corners[1] = at(maxU, minV);
        corners[2] = at(maxU, maxV), corners[3] = at(minU, maxV);
    }
    return OrderCorners(corners);
}

float QuadWidth(const Quad& q) { return Distance(q.corners[0], q.corners[1]); }
float QuadHeight(const Quad& q) { return Distance(q.corners[0], q.corners[3]); }

float BoxScore(const float* map, Size mapSize, const Quad& quad) {
    const Bounds b = BoundsOf(quad);
    const int left = std::clamp(static_cast<int>(std::floor(b.left)), 0, mapSize.width - 1);
    const int right = std::clamp(static_cast<int>(std::ceil(b.right)), 0, mapSize.width - 1);
    const int top = std::clamp(static_cast<int>(std::floor(b.top)), 0, mapSize.height - 1);
    const int bottom = std::clamp(static_cast<int>(std::ceil(b.bottom)), 0, mapSize.height - 1);
    // The polygon is filled at whole-pixel corners, its edges included.
    Point c[4];
    for (int i = 0; i < 4; ++i) c[i] = {std::trunc(quad.corners[i].x), std::trunc(quad.corners[i].y)};
    double sum = 0;
    size_t count = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const Point p{static_cast<float>(x), static_cast<float>(y)};
            bool inside = true;
            for (int i = 0; i < 4 && inside; ++i) {
                const Point a = c[i], e = c[(i + 1) % 4];
                const float length = Distance(a, e);
                // Clockwise corners in image axes: the inside is to the right.
                if (length > 0 && Cross(a, e, p) / length < -0.5F) inside = false;
            }
            if (!inside) continue;
            sum += map[static_cast<size_t>(y) * mapSize.width + x];
            ++count;
        }
    return count ? static_cast<float>(sum / static_cast<double>(count)) : 0.0F;
}

Quad Unclip(const Quad& quad, float ratio) {
    const float w = QuadWidth(quad), h = QuadHeight(quad);
    if (w + h == 0) return quad;
    const float grow = w * h * ratio / (2 * (w + h));
    const Point across{(quad.corners[1].x - quad.corners[0].x) / (w ? w : 1),
                       (quad.corners[1].y - quad.corners[0].y) / (w ? w : 1)};
    // With no width, "down" is the quad's first side turned.
    const Point down =
        h ? Point{(quad.corners[3].x - quad.corners[0].x) / h, (quad.corners[3].y - quad.corners[0].y) / h}
          : Point{-across.y, across.x};
    const Point right = w ? across : Point{down.y, -down.x};
    const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    Quad out;
    for (int i = 0; i < 4; ++i)
        out.corners[i] = {quad.corners[i].x + grow * (su[i] * right.x + sv[i] * down.x),
                          quad.corners[i].y + grow * (su[i] * right.y + sv[i] * down.y)};
    return out;
}

std::vector<Quad> BoxesFromMap(const float* map, Size mapSize, Size picture) {
    std::vector<Quad> boxes;
    for (std::vector<Point>& outline : Components(map, mapSize)) {
        const Quad core = MinAreaRect(std::move(outline));
        if (std::min(QuadWidth(core), QuadHeight(core)) < kMinBoxSide) continue;
        if (BoxScore(map, mapSize, core) < kBoxScore) continue;
        const Quad grown = Unclip(core);
        if (std::min(QuadWidth(grown), QuadHeight(grown)) < kMinBoxSide + 2) continue;
        Quad box;
        const float sx = static_cast<float>(picture.width) / static_cast<float>(mapSize.width);
        const float sy = static_cast<float>(picture.height) / static_cast<float>(mapSize.height);
        for (int i = 0; i < 4; ++i) {
            // Within the picture's last pixel, as the crop reads them.
            box.corners[i] = {
                std::clamp(std::nearbyint(grown.corners[i].x * sx), 0.0F, static_cast<float>(picture.width - 1)),
                std::clamp(std::nearbyint(grown.corners[i].y * sy), 0.0F, static_cast<float>(picture.height - 1))};
        }
        if (static_cast<int>(QuadWidth(box)) <= kMinBoxSide || static_cast<int>(QuadHeight(box)) <= kMinBoxSide)
            continue;
        boxes.push_back(box);
    }
    return boxes;
}

CropFrame FrameOf(const Quad& quad) {
    const Point* c = quad.corners;
    const int width = static_cast<int>(std::max(Distance(c[0], c[1]), Distance(c[2], c[3])));
    const int height = static_cast<int>(std::max(Distance(c[0], c[3]), Distance(c[1], c[2])));
    CropFrame frame;
    if (width <= 0 || height <= 0) return frame;
    // A rectangle's corners map by an affine transform: the top side across,
    // the left side down.
    frame.origin = c[0];
    frame.across = {(c[1].x - c[0].x) / static_cast<float>(width), (c[1].y - c[0].y) / static_cast<float>(width)};
    frame.down = {(c[3].x - c[0].x) / static_cast<float>(height), (c[3].y - c[0].y) / static_cast<float>(height)};
    frame.unturnedWidth = width;
    frame.turned = static_cast<float>(height) >= kVerticalRatio * static_cast<float>(width);
    const int readWidth = frame.turned ? height : width, readHeight = frame.turned ? width : height;
    if (readHeight <= kCropMaxHeight) {
        frame.width = readWidth, frame.height = readHeight;
        return frame;
    }
    frame.scale = static_cast<float>(kCropMaxHeight) / static_cast<float>(readHeight);
    frame.width = std::max(1, static_cast<int>(static_cast<float>(readWidth) * frame.scale));
    frame.height = kCropMaxHeight;
    return frame;
}

Crop CutOut(const RgbView& picture, const CropFrame& frame, int from, int width) {
    Crop crop;
    if (width <= 0 || frame.height <= 0) return crop;
    crop.width = width, crop.height = frame.height;
    crop.pixels.resize(static_cast<size_t>(width) * frame.height);
    const Point c0 = frame.origin, across = frame.across, down = frame.down;
    auto byte = [](float f) { return static_cast<uint32_t>(std::clamp(std::lround(f), 0L, 255L)); };
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < width; ++x) {
            // The unturned crop's column and row; a quarter turn to the left
            // makes its top row the left column.
            float fu = 0, fv = 0;
            if (frame.scale == 1) {
                fu = static_cast<float>(frame.turned ? frame.unturnedWidth - 1 - y : from + x);
                fv = static_cast<float>(frame.turned ? from + x : y);
            } else {
                const float rx = static_cast<float>(from + x) / frame.scale, ry = static_cast<float>(y) / frame.scale;
                fu = frame.turned ? static_cast<float>(frame.unturnedWidth - 1) - ry : rx;
                fv = frame.turned ? rx : ry;
            }
            const Sample s = SampleAt(picture, c0.x + fu * across.x + fv * down.x, c0.y + fu * across.y + fv * down.y);
            crop.pixels[static_cast<size_t>(y) * width + x] =
                (byte(s.c[2]) << 24) | (byte(s.c[1]) << 16) | (byte(s.c[0]) << 8);
        }
    return crop;
}

int MaxPieceWidth(int height) {
    return std::max(1, static_cast<int>(static_cast<int64_t>(kRecognitionMaxWidth) * height / kRecognitionHeight));
}

int PieceEnd(const RgbView& piece) {
    const GrayImage ink = InkOf(piece);
    int best = piece.width;
    int64_t palest = -1;
    for (int x = piece.width - std::max(1, piece.width / 4); x < piece.width; ++x) {
        int64_t sum = 0;
        for (int y = 0; y < ink.height; ++y) sum += ink.at(x, y);
        if (sum > palest) palest = sum, best = x + 1;
    }
    return best;
}

std::string JoinPieces(std::string_view left, std::string_view right) {
    auto latin = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    std::string out(left);
    if (!left.empty() && !right.empty() && latin(left.back()) && latin(right.front())) out += ' ';
    out += right;
    return out;
}

RecognitionWidths RecognitionWidth(Size crop) {
    const double ratio = static_cast<double>(crop.width) / crop.height;
    const double widest = std::max(static_cast<double>(kRecognitionMinWidth) / kRecognitionHeight, ratio);
    const int padded = static_cast<int>(kRecognitionHeight * widest);
    return {std::min(padded, static_cast<int>(std::ceil(kRecognitionHeight * ratio))), padded};
}

std::vector<float> RecognitionInput(const RgbView& crop, RecognitionWidths widths) {
    std::vector<float> planes(static_cast<size_t>(3) * widths.padded * kRecognitionHeight, 0.0F);
    ScaleInto(crop, std::max(widths.scaled, 1), kRecognitionHeight, widths.padded, planes, [](float v, int) {
        return (v / 255.0F - 0.5F) / 0.5F;
    });
    return planes;
}

Keys::Keys(std::string_view keysFile) {
    size_t at = 0;
    while (at < keysFile.size()) {
        size_t end = keysFile.find('\n', at);
        if (end == std::string_view::npos) end = keysFile.size();
        std::string_view line = keysFile.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        keys_.emplace_back(line);
        at = end + 1;
    }
}

std::string_view Keys::Character(size_t cls) const {
    if (cls == 0 || cls >= classes()) return {};
    if (cls == keys_.size() + 1) return " ";
    return keys_[cls - 1];
}

namespace {

const float* Row(const float* scores, int step, size_t classes) { return scores + static_cast<size_t>(step) * classes; }

size_t Best(const float* row, size_t classes) {
    return static_cast<size_t>(std::max_element(row, row + classes) - row);
}

// The likeliest non-blank classes of a row but `except`, likeliest first.
std::vector<Candidate> Likeliest(const float* row, size_t classes, size_t except) {
    std::vector<Candidate> best;
    const auto likelier = [](const Candidate& a, const Candidate& b) { return a.probability > b.probability; };
    for (size_t c = 1; c < classes; ++c) {
        if (c == except || (best.size() == kCandidates && row[c] <= best.back().probability)) continue;
        if (best.size() == kCandidates) best.pop_back();
        const Candidate candidate{c, row[c]};
        best.insert(std::upper_bound(best.begin(), best.end(), candidate, likelier), candidate);
    }
    return best;
}

// Whether the blank won the step, by less than kLapseBlank.
bool NarrowBlank(const float* row, size_t classes) { return Best(row, classes) == 0 && row[0] < kLapseBlank; }

// The lapses among the steps; `won` the steps a character won.
std::vector<Lapse> FindLapses(const float* scores, int steps, size_t classes, const std::vector<int>& won) {
    const auto far = [&](int t) {
        return std::all_of(won.begin(), won.end(), [&](int w) { return std::abs(w - t) >= kLapseDistance; });
    };
    std::vector<Lapse> lapses;
    for (int t = 0; t < steps; ++t) {
        if (!NarrowBlank(Row(scores, t, classes), classes)) continue;
        int least = t;
        for (; t < steps && NarrowBlank(Row(scores, t, classes), classes); ++t)
            if (Row(scores, t, classes)[0] < Row(scores, least, classes)[0]) least = t;
        if (far(least)) lapses.push_back({least, Likeliest(Row(scores, least, classes), classes, 0)});
    }
    return lapses;
}

}  // namespace

Reading DecodeCtc(const float* scores, int steps, const Keys& keys) {
    Reading reading;
    const size_t classes = keys.classes();
    size_t previous = 0;
    double sum = 0;
    std::vector<int> won;
    for (int t = 0; t < steps; ++t) {
        const float* row = Row(scores, t, classes);
        const size_t best = Best(row, classes);
        if (best != 0) won.push_back(t);
        if (best != 0 && best != previous) {
            reading.characters.push_back(
                {std::string(keys.Character(best)), t, best, row[best], Likeliest(row, classes, best)});
            sum += row[best];
        }
        previous = best;
    }
    if (!reading.characters.empty()) reading.confidence = static_cast<float>(sum / reading.characters.size());
    reading.lapses = FindLapses(scores, steps, classes, won);
    return reading;
}

double StepColumn(int step, int width, RecognitionWidths widths, int steps) {
    const double scaled = (step + 0.5) * widths.padded / std::max(steps, 1);
    return scaled * width / std::max(widths.scaled, 1);
}

GrayImage InkOf(const RgbView& crop) {
    GrayImage gray(crop.width, crop.height);
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x) {
            const uint32_t p = crop.at(x, y);
            gray.at(x, y) = static_cast<uint8_t>((Red(p) * 299 + Green(p) * 587 + Blue(p) * 114) / 1000);
        }
    // The crop's top and bottom rows are mostly ground.
    std::vector<uint8_t> edge;
    for (int x = 0; x < crop.width; ++x)
        for (int y : {0, crop.height - 1}) edge.push_back(gray.at(x, y));
    const int ground = Fractile(std::move(edge), 2);
    // The ink's own level: what the darkest few pixels (the lightest, on a
    // dark ground) reach.
    std::array<size_t, 256> away{};
    for (uint8_t v : gray.pixels) ++away[static_cast<size_t>(std::abs(v - ground))];
    size_t seen = 0;
    int inkAway = 255;
    while (inkAway > 0 && (seen += away[static_cast<size_t>(inkAway)]) * kInkFew < gray.pixels.size()) --inkAway;
    // A thin stroke drawn with smoothing is mostly grey: it counts from a
    // share of the way to the ink's level.
    const int threshold = std::max(kInkNoise, static_cast<int>(kInkShare * inkAway));
    GrayImage ink(crop.width, crop.height);
    for (size_t i = 0; i < gray.pixels.size(); ++i)
        ink.pixels[i] = std::abs(gray.pixels[i] - ground) > threshold ? 0 : 255;
    return ink;
}

std::vector<bool> InkColumns(const GrayImage& ink) {
    std::vector<bool> columns(static_cast<size_t>(ink.width), false);
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (ink.at(x, y) < 128) columns[static_cast<size_t>(x)] = true;
    return columns;
}

int WidestGap(const std::vector<bool>& inkColumns, int from, int to) {
    from = std::max(0, from), to = std::min(static_cast<int>(inkColumns.size()), to);
    int widest = 0, run = 0;
    for (int x = from; x < to; ++x) {
        run = inkColumns[static_cast<size_t>(x)] ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    return widest;
}

namespace {

char32_t OnlyCodePoint(std::string_view utf8) {
    size_t i = 0;
    const char32_t c = NextCodePoint(utf8, i);
    return i == utf8.size() ? c : 0;
}

// The ink's height: rows between the first and the last that hold ink.
int InkHeight(const GrayImage& ink) {
    int top = -1, bottom = -1;
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (ink.at(x, y) < 128) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Runs of ink columns: the glyphs, or glyphs that touch.
struct Segment {
    int left = 0, right = 0;  // right exclusive
    int width() const { return right - left; }
};

std::vector<Segment> InkSegments(const std::vector<bool>& inkColumns) {
    std::vector<Segment> segments;
    for (int x = 0; x < static_cast<int>(inkColumns.size());) {
        if (!inkColumns[static_cast<size_t>(x)]) {
            ++x;
            continue;
        }
        Segment s{x, x};
        while (s.right < static_cast<int>(inkColumns.size()) && inkColumns[static_cast<size_t>(s.right)]) ++s.right;
        segments.push_back(s);
        x = s.right;
    }
    return segments;
}

// The segment holding a column, or the nearest one.
size_t SegmentAt(const std::vector<Segment>& segments, int column) {
    size_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < segments.size(); ++i) {
        const int d = column < segments[i].left     ? segments[i].left - column
                      : column >= segments[i].right ? column - segments[i].right + 1
                                                    : 0;
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool IsYen(char32_t c) { return c == U'\u00A5' || c == U'\uFFE5'; }

// A reading's characters laid over the crop they were read from: where each
// stands among the crop's glyphs, and so where the writer put a space and
// how wide a yen sign is (ReadingText).
class Spacing {
public:
    Spacing(const Reading& reading, const RgbView& crop, RecognitionWidths widths, int steps)
        : chars_(reading.characters) {
        for (const ReadCharacter& c : chars_) {
            columns_.push_back(static_cast<int>(StepColumn(c.step, crop.width, widths, steps)));
            single_.push_back(OnlyCodePoint(c.text));
        }
    }

    // Whether any neighbours could be set apart by a space, or a yen sign
    // stands before another character: else the characters are the text.
    bool NeedsCrop() const {
        for (size_t i = 1; i < chars_.size(); ++i)
            if (LatinPair(i) || MixedPair(i) || IsYen(single_[i - 1])) return true;
        return false;
    }

    // Measures the crop's glyphs; false when it shows no ink to measure.
    bool Measure(const RgbView& crop) {
        const GrayImage ink = InkOf(crop);
        inkColumns_ = InkColumns(ink);
        inkHeight_ = InkHeight(ink);
        segments_ = InkSegments(inkColumns_);
        if (segments_.empty()) return false;
        sharing_.assign(segments_.size(), 0);
        for (size_t i = 0; i < chars_.size(); ++i)
            ++sharing_[segmentOf_.emplace_back(SegmentAt(segments_, columns_[i]))];
        MeasureCells();
        // Letters and digits sit at the font's own distance; a space is a gap
        // well beyond the run's usual one.
        std::vector<int> latinGaps;
        for (size_t i = 1; i < chars_.size(); ++i)
            if (LatinPair(i)) latinGaps.push_back(CellGap(i));
        typicalGap_ = Fractile(latinGaps, 2);
        return true;
    }

    // Whether the crop shows a space before character i (i > 0).
    bool SpaceBefore(size_t i) const {
        if (MixedPair(i)) return CellGap(i) > kMixedSpaceGap * inkHeight_;
        if (!LatinPair(i)) return false;
        const int gap = CellGap(i);
        return gap > kLatinSpaceGap * inkHeight_ && gap >= kLatinSpaceOverTypical * typicalGap_;
    }

    // Character i as the crop shows it. The yen sign comes in two widths
    // that the recogniser does not tell apart; before a number, the
    // full-width one shows a wide margin or a wide glyph.
    std::string_view Text(size_t i) const {
        const std::string_view read = chars_[i].text;
        if (!IsYen(single_[i]) || i + 1 >= chars_.size() || !IsDigit(single_[i + 1]) || sharing_[segmentOf_[i]] != 1 ||
            segmentOf_[i] == segmentOf_[i + 1])
            return read;
        const bool wide = WidestGap(inkColumns_, columns_[i], columns_[i + 1]) > kWideYenGap * inkHeight_ ||
                          segments_[segmentOf_[i]].width() > kWideYenInk * inkHeight_;
        return wide ? "\uFFE5" : "\u00A5";
    }

private:
    bool Latin(size_t i) const { return IsAsciiAlnum(single_[i]); }
    bool LatinPair(size_t i) const { return Latin(i - 1) && Latin(i); }
    bool MixedPair(size_t i) const {
        return (IsIdeograph(single_[i - 1]) && Latin(i)) || (Latin(i - 1) && IsIdeograph(single_[i]));
    }

    // The width of a lone digit's cell and of a lone Chinese character's.
    // Glyphs that touch ("24" in a bold face) tell nothing of one glyph's width.
    void MeasureCells() {
        std::vector<int> latinWidths, cjkWidths;
        for (size_t i = 0; i < chars_.size(); ++i) {
            if (sharing_[segmentOf_[i]] != 1) continue;
            if (Latin(i)) latinWidths.push_back(segments_[segmentOf_[i]].width());
            if (IsIdeograph(single_[i])) cjkWidths.push_back(segments_[segmentOf_[i]].width());
        }
        typicalLatin_ = Fractile(latinWidths, 2), typicalCjk_ = Fractile(cjkWidths, 2);
    }

    // The blank before character i. Digits are set in cells of one width, a
    // narrow "1" in the middle of its own; so are Chinese characters, a
    // narrow "月" or "日" in the middle of a square. Their wide margins are
    // no space.
    int CellGap(size_t i) const {
        int gap = WidestGap(inkColumns_, columns_[i - 1], columns_[i]);
        if (segmentOf_[i - 1] == segmentOf_[i]) return gap;
        for (size_t k : {i - 1, i}) {
            const int width = segments_[segmentOf_[k]].width();
            if (IsDigit(single_[k])) gap -= std::max(0, typicalLatin_ - width) / 2;
            if (IsIdeograph(single_[k])) gap -= std::max(0, typicalCjk_ - width) / 2;
        }
        return gap;
    }

    const std::vector<ReadCharacter>& chars_;
    std::vector<char32_t> single_;  // each character's one code point; 0 for more
    std::vector<int> columns_;      // the crop column each was read at
    // Measured from the crop.
    std::vector<bool> inkColumns_;
    int inkHeight_ = 0;
    std::vector<Segment> segments_;
    std::vector<size_t> segmentOf_, sharing_;  // each character's segment; the characters in each segment
    int typicalLatin_ = 0, typicalCjk_ = 0, typicalGap_ = 0;
};

}  // namespace

std::string ReadingText(const Reading& reading, const RgbView& crop, RecognitionWidths widths, int steps) {
    Spacing spacing(reading, crop, widths, steps);
    const bool measured = spacing.NeedsCrop() && spacing.Measure(crop);
    std::string text;
    for (size_t i = 0; i < reading.characters.size(); ++i) {
        if (!measured) {
            text += reading.characters[i].text;
            continue;
        }
        if (i > 0 && spacing.SpaceBefore(i)) text += ' ';
        text += spacing.Text(i);
    }
    return text;
}

bool IsStrayIcon(const ReadBox& first, const ReadBox& next) {
    size_t at = 0;
    NextCodePoint(first.text, at);
    if (at != first.text.size() || first.confidence >= kStrayConfidence) return false;
    const Bounds icon = BoundsOf(first.quad), text = BoundsOf(next.quad);
    return text.left - icon.right > kStrayGap * (icon.bottom - icon.top);
}

std::vector<TextLine> GroupLines(std::vector<ReadBox> boxes) {
    struct Line {
        Bounds bounds;
        std::vector<ReadBox*> boxes;
    };
    std::sort(boxes.begin(), boxes.end(), [](const ReadBox& a, const ReadBox& b) {
        const Bounds ba = BoundsOf(a.quad), bb = BoundsOf(b.quad);
        return ba.top + ba.bottom < bb.top + bb.bottom;
    });
    std::vector<Line> lines;
    for (ReadBox& box : boxes) {
        const Bounds b = BoundsOf(box.quad);
        const float middle = (b.top + b.bottom) / 2;
        Line* joined = nullptr;
        for (Line& line : lines) {
            const float lineMiddle = (line.bounds.top + line.bounds.bottom) / 2;
            if (middle >= line.bounds.top && middle <= line.bounds.bottom && lineMiddle >= b.top &&
                lineMiddle <= b.bottom) {
                joined = &line;
                break;
            }
        }
        if (!joined) {
            lines.push_back({b, {}});
            joined = &lines.back();
        } else {
            Bounds& l = joined->bounds;
            l.left = std::min(l.left, b.left), l.right = std::max(l.right, b.right);
            l.top = std::min(l.top, b.top), l.bottom = std::max(l.bottom, b.bottom);
        }
        joined->boxes.push_back(&box);
    }
    std::vector<TextLine> out;
    for (Line& line : lines) {
        std::sort(line.boxes.begin(), line.boxes.end(), [](const ReadBox* a, const ReadBox* b) {
            return BoundsOf(a->quad).left < BoundsOf(b->quad).left;
        });
        if (line.boxes.size() > 1 && IsStrayIcon(*line.boxes[0], *line.boxes[1])) {
            line.boxes.erase(line.boxes.begin());
            line.bounds.left = BoundsOf(line.boxes[0]->quad).left;
        }
        std::string text;
        for (const ReadBox* box : line.boxes) {
            if (!text.empty()) text += ' ';
            text += box->text;
        }
        TextLine t;
        t.text = FinishLine(text);
        t.left = static_cast<int>(line.bounds.left), t.right = static_cast<int>(line.bounds.right);
        t.top = static_cast<int>(line.bounds.top), t.bottom = static_cast<int>(line.bounds.bottom);
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace varn::ocrd::ppocr
