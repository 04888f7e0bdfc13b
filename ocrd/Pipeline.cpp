#include "ocrd/Pipeline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cmath>
#include <cstdlib>

#include "ocrd/text/Text.h"

namespace varn::ocrd {
namespace {

// Background blocks: the local ground is the brightest level of a block and
// its eight neighbours, wider than the strokes of a 60 px bold headline.
constexpr int kBackgroundBlock = 16;
// Blobs of one or two pixels are grain (textures, JPEG ringing), not ink
// that can make a line on its own.
constexpr int kGrainPixels = 2;
// A gap wider than this share of the line's height reads as a space
// between a Chinese and a Latin word (CJK glyphs sit closer than that, a
// typed space is about a quarter of the font size plus the side bearings).
constexpr double kSpaceGap = 0.2;
// An icon before a line is read as a word the recogniser doubts, set off
// from the text by a blank wider than the one a full-width bracket or
// colon leaves inside a line.
constexpr float kStrayConfidence = 50;
constexpr double kStrayGap = 0.6;
// Anti-aliased ink has about as many grey edge pixels as dark ones; ink
// drawn without anti-aliasing has almost none (under one in this many).
constexpr size_t kBitmapGreyShare = 8;
// A blank wider than this many line heights parts a band into pieces read
// on their own: columns side by side, a label and its field, an icon and
// its line.
constexpr double kColumnGap = 1.5;

int Percentile(std::vector<int> values, double p) {
    if (values.empty()) return 0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

GrayImage Inverted(const GrayImage& gray) {
    GrayImage out = gray;
    for (uint8_t& v : out.pixels) v = static_cast<uint8_t>(255 - v);
    return out;
}

}  // namespace

// --- analyse ---------------------------------------------------------------

uint8_t BackgroundLevel(const GrayImage& gray) {
    std::array<int, 256> histogram{};
    for (uint8_t v : gray.pixels) ++histogram[v];
    // The fullest window of five levels, so a ground with a little grain
    // still has one level.
    int best = 0, bestCount = -1;
    for (int v = 0; v < 256; ++v) {
        int count = 0;
        for (int d = -2; d <= 2; ++d)
            if (v + d >= 0 && v + d < 256) count += histogram[v + d];
        if (count > bestCount) best = v, bestCount = count;
    }
    return static_cast<uint8_t>(best);
}

GrayImage FlattenBackground(const GrayImage& gray, int window) {
    const int block = std::max(1, window / 2);
    const int bw = (gray.width + block - 1) / block, bh = (gray.height + block - 1) / block;
    if (bw == 0 || bh == 0) return gray;
    std::vector<int> blockMax(static_cast<size_t>(bw) * bh, 0);
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x) {
            int& m = blockMax[static_cast<size_t>(y / block) * bw + x / block];
            m = std::max(m, static_cast<int>(gray.at(x, y)));
        }
    // Each block's ground is the brightest of it and its neighbours, so a
    // block filled by one glyph still finds the paper next to it.
    std::vector<int> ground(blockMax.size());
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int m = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = bx + dx, y = by + dy;
                    if (x >= 0 && y >= 0 && x < bw && y < bh)
                        m = std::max(m, blockMax[static_cast<size_t>(y) * bw + x]);
                }
            ground[static_cast<size_t>(by) * bw + bx] = std::max(m, 1);
        }
    GrayImage out(gray.width, gray.height);
    for (int y = 0; y < gray.height; ++y) {
        // Bilinear between block centres, so the ground has no steps.
        const double fy = std::clamp((y + 0.5) / block - 0.5, 0.0, bh - 1.0);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, bh - 1);
        const double ty = fy - y0;
        for (int x = 0; x < gray.width; ++x) {
            const double fx = std::clamp((x + 0.5) / block - 0.5, 0.0, bw - 1.0);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, bw - 1);
            const double tx = fx - x0;
            auto g = [&](int gx, int gy) { return ground[static_cast<size_t>(gy) * bw + gx]; };
            const double level =
                (g(x0, y0) * (1 - tx) + g(x1, y0) * tx) * (1 - ty) + (g(x0, y1) * (1 - tx) + g(x1, y1) * tx) * ty;
            out.at(x, y) = static_cast<uint8_t>(std::min(255.0, 255.0 * gray.at(x, y) / std::max(level, 1.0)));
        }
    }
    return out;
}

uint8_t OtsuThreshold(const GrayImage& gray) {
    std::array<double, 256> histogram{};
    for (uint8_t v : gray.pixels) ++histogram[v];
    const double total = static_cast<double>(gray.pixels.size());
    double sumAll = 0;
    for (int v = 0; v < 256; ++v) sumAll += v * histogram[v];
    double weightBelow = 0, sumBelow = 0, best = -1;
    int threshold = 128;
    for (int v = 0; v < 256; ++v) {
        weightBelow += histogram[v];
        if (weightBelow == 0) continue;
        const double weightAbove = total - weightBelow;
        if (weightAbove == 0) break;
        sumBelow += v * histogram[v];
        const double meanBelow = sumBelow / weightBelow, meanAbove = (sumAll - sumBelow) / weightAbove;
        const double between = weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) best = between, threshold = v + 1;
    }
    return static_cast<uint8_t>(std::clamp(threshold, 1, 255));
}

namespace {

std::vector<Blob> LabelBlobs(const GrayImage& gray, uint8_t threshold, std::vector<int>& labels) {
    std::vector<Blob> blobs;
    labels.assign(gray.pixels.size(), -1);
    std::vector<int> stack;
    for (int y0 = 0; y0 < gray.height; ++y0)
        for (int x0 = 0; x0 < gray.width; ++x0) {
            const size_t start = static_cast<size_t>(y0) * gray.width + x0;
            if (gray.pixels[start] >= threshold || labels[start] >= 0) continue;
            const int id = static_cast<int>(blobs.size());
            Blob blob{{x0, y0, x0 + 1, y0 + 1}, 0};
            labels[start] = id;
            stack.push_back(static_cast<int>(start));
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                const int x = p % gray.width, y = p / gray.width;
                ++blob.pixels;
                blob.box.left = std::min(blob.box.left, x), blob.box.right = std::max(blob.box.right, x + 1);
                blob.box.top = std::min(blob.box.top, y), blob.box.bottom = std::max(blob.box.bottom, y + 1);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= gray.width || ny >= gray.height) continue;
                        const size_t q = static_cast<size_t>(ny) * gray.width + nx;
                        if (gray.pixels[q] < threshold && labels[q] < 0) {
                            labels[q] = id;
                            stack.push_back(static_cast<int>(q));
                        }
                    }
            }
            blobs.push_back(blob);
        }
    return blobs;
}

}  // namespace

bool IsClutter(const Blob& blob, int textHeight) {
    const int w = blob.box.width(), h = blob.box.height();
    const int thin = std::max(3, textHeight / 6);
    // Rules: thin and longer than any glyph ("一" is one em at most).
    if ((h <= thin && w > 2 * textHeight) || (w <= thin && h > 2 * textHeight)) return true;
    const double fill = static_cast<double>(blob.pixels) / (static_cast<double>(w) * h);
    // Frames around fields and dialogs: wide, tall enough to hold a line,
    // and almost empty inside.
    if (w > 2 * textHeight && h >= textHeight && fill < 0.15) return true;
    // Swatches: solid squares about a glyph's size; no glyph is that full.
    const bool squarish = w * 2 >= h && h * 2 >= w;
    return squarish && h >= textHeight / 2 && fill > 0.9;
}

std::vector<Box> FindLineBands(const std::vector<Blob>& blobs, int width, int minGap, int minHeight) {
    int height = 0;
    for (const Blob& b : blobs) height = std::max(height, b.box.bottom);
    std::vector<int> rows(static_cast<size_t>(height), 0);
    for (const Blob& b : blobs)
        for (int y = b.box.top; y < b.box.bottom; ++y) ++rows[static_cast<size_t>(y)];
    std::vector<Box> bands;
    for (int y = 0; y < height;) {
        if (rows[static_cast<size_t>(y)] == 0) {
            ++y;
            continue;
        }
        int end = y;
        while (end < height && rows[static_cast<size_t>(end)] > 0) ++end;
        if (!bands.empty() && y - bands.back().bottom < minGap)
            bands.back().bottom = end;
        else
            bands.push_back({0, y, width, end});
        y = end;
    }
    // A thin band (the dot of an "i", a quote mark above a large line)
    // joins the band it is close to; far from any, it is grain.
    std::vector<Box> kept;
    for (size_t i = 0; i < bands.size(); ++i) {
        Box band = bands[i];
        if (band.height() >= minHeight) {
            if (!kept.empty() && kept.back().height() < minHeight) {
                band.top = kept.back().top;
                kept.pop_back();
            }
            kept.push_back(band);
            continue;
        }
        if (!kept.empty() && band.top - kept.back().bottom <= kept.back().height() / 3) {
            kept.back().bottom = band.bottom;
        } else if (i + 1 < bands.size() && bands[i + 1].top - band.bottom <= bands[i + 1].height() / 3 &&
                   bands[i + 1].height() >= minHeight) {
            kept.push_back(band);  // joined by the next band above
        }
    }
    if (!kept.empty() && kept.back().height() < minHeight) kept.pop_back();
    // Each band's width is the ink it holds.
    for (Box& band : kept) {
        band.left = width, band.right = 0;
        for (const Blob& b : blobs)
            if (b.box.top >= band.top && b.box.bottom <= band.bottom)
                band.left = std::min(band.left, b.box.left), band.right = std::max(band.right, b.box.right);
        if (band.right <= band.left) band.left = 0, band.right = width;
    }
    return kept;
}

std::vector<Box> SplitAtGaps(const Box& band, const std::vector<Blob>& blobs, double gapRatio) {
    std::vector<Box> inside, specks;
    for (const Blob& b : blobs)
        if (b.box.top >= band.top && b.box.bottom <= band.bottom)
            (b.pixels > kGrainPixels ? inside : specks).push_back(b.box);
    std::sort(inside.begin(), inside.end(), [](const Box& x, const Box& y) { return x.left < y.left; });
    const double limit = gapRatio * band.height();
    std::vector<Box> pieces;
    for (const Box& b : inside) {
        if (pieces.empty() || b.left - pieces.back().right > limit)
            pieces.push_back({b.left, band.top, b.right, band.bottom});
        else
            pieces.back().right = std::max(pieces.back().right, b.right);
    }
    // Specks part nothing, but the dots of a small colon or full stop
    // belong to the piece they stand beside.
    std::vector<int> inkRight;
    for (const Box& piece : pieces) inkRight.push_back(piece.right);
    for (const Box& speck : specks)
        for (size_t i = 0; i < pieces.size(); ++i)
            if (speck.left >= pieces[i].left && speck.left - inkRight[i] <= limit / 2) {
                pieces[i].right = std::max(pieces[i].right, speck.right);
                break;
            }
    if (pieces.empty()) pieces.push_back(band);
    return pieces;
}

namespace {

// Whitens the clutter among `blobs`. A swatch goes whole; of a frame or a
// rule only its long straight strokes go, so that a glyph touching it (the
// tail of "p" on a field's lower edge) stays. The labels, not the ink, say
// what a stroke is, so whitening one never shortens another.
void EraseClutter(GrayImage& ink, const std::vector<int>& labels, const std::vector<Blob>& blobs, int textHeight) {
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (!IsClutter(blobs[i], textHeight)) continue;
        const Box& b = blobs[i].box;
        const int id = static_cast<int>(i);
        // Whitens the runs of this blob at least `length` long along `count`
        // pixels from `first`, `step` apart.
        auto eraseRuns = [&](size_t first, size_t step, int count, int length) {
            auto at = [&](int k) { return first + static_cast<size_t>(k) * step; };
            for (int k = 0; k < count;) {
                if (labels[at(k)] != id) {
                    ++k;
                    continue;
                }
                const int start = k;
                while (k < count && labels[at(k)] == id) ++k;
                if (k - start >= length)
                    for (int j = start; j < k; ++j) ink.pixels[at(j)] = 255;
            }
        };
        const bool solid = blobs[i].pixels * 10 > b.width() * b.height() * 9;
        // A stroke of the frame runs further than any glyph: across more than
        // two glyphs, or down most of the frame's height.
        const int across = solid ? 1 : 2 * textHeight, down = std::max(textHeight, b.height() * 4 / 5);
        const size_t width = static_cast<size_t>(ink.width);
        for (int y = b.top; y < b.bottom; ++y) eraseRuns(static_cast<size_t>(y) * width + b.left, 1, b.width(), across);
        for (int x = b.left; x < b.right; ++x)
            eraseRuns(static_cast<size_t>(b.top) * width + x, width, b.height(), down);
    }
}

}  // namespace

Analysis Analyse(const GrayImage& gray) {
    Analysis a;
    if (gray.width == 0 || gray.height == 0) return a;
    a.inverted = BackgroundLevel(gray) < 128;
    a.ink = FlattenBackground(a.inverted ? Inverted(gray) : gray, 2 * kBackgroundBlock);
    const uint8_t threshold = OtsuThreshold(a.ink);
    std::vector<int> labels;
    std::vector<Blob> blobs = LabelBlobs(a.ink, threshold, labels);
    std::vector<int> heights;
    for (const Blob& b : blobs)
        if (b.pixels > kGrainPixels) heights.push_back(b.box.height());
    const int textHeight = std::max(4, Percentile(heights, 0.75));

    std::vector<Blob> text, marks;
    for (const Blob& b : blobs)
        if (!IsClutter(b, textHeight)) (b.pixels > kGrainPixels ? text : marks).push_back(b);
    marks.insert(marks.end(), text.begin(), text.end());
    EraseClutter(a.ink, labels, blobs, textHeight);
    // Field frames and rules are often paler than the text: too pale to be
    // ink at the text's threshold, dark enough to be read as "|" once a line
    // is stretched. They are looked for again among the pale shapes.
    const uint8_t pale = static_cast<uint8_t>((threshold + 255) / 2);
    std::vector<int> paleLabels;
    const std::vector<Blob> paleBlobs = LabelBlobs(a.ink, pale, paleLabels);
    EraseClutter(a.ink, paleLabels, paleBlobs, textHeight);
    for (const Box& band : FindLineBands(text, gray.width, 2, std::max(3, textHeight / 3)))
        for (const Box& piece : SplitAtGaps(band, marks, kColumnGap)) a.lines.push_back(piece);
    return a;
}

// --- prepare ---------------------------------------------------------------

GrayImage Resize(const GrayImage& gray, int width, int height) {
    GrayImage out(width, height);
    if (gray.width == 0 || gray.height == 0) return out;
    const double sx = static_cast<double>(gray.width) / width, sy = static_cast<double>(gray.height) / height;
    for (int y = 0; y < height; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, gray.height - 1.0);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, gray.height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < width; ++x) {
            double fx = (x + 0.5) * sx - 0.5;
            fx = std::clamp(fx, 0.0, gray.width - 1.0);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, gray.width - 1);
            const double tx = fx - x0;
            const double v = (gray.at(x0, y0) * (1 - tx) + gray.at(x1, y0) * tx) * (1 - ty) +
                             (gray.at(x0, y1) * (1 - tx) + gray.at(x1, y1) * tx) * ty;
            out.at(x, y) = static_cast<uint8_t>(std::lround(v));
        }
    }
    return out;
}

bool IsBitmapLike(const GrayImage& gray) {
    size_t between = 0, dark = 0;
    for (uint8_t v : gray.pixels) {
        if (v < 224) ++dark;
        if (v >= 32 && v < 224) ++between;
    }
    return dark > 0 && between * kBitmapGreyShare < dark;
}

GrayImage BoxBlur(const GrayImage& gray, int radius) {
    if (radius < 1) return gray;
    GrayImage across(gray.width, gray.height), out(gray.width, gray.height);
    const int span = 2 * radius + 1;
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x) {
            int sum = 0;
            for (int d = -radius; d <= radius; ++d) sum += gray.at(std::clamp(x + d, 0, gray.width - 1), y);
            across.at(x, y) = static_cast<uint8_t>(sum / span);
        }
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x) {
            int sum = 0;
            for (int d = -radius; d <= radius; ++d) sum += across.at(x, std::clamp(y + d, 0, gray.height - 1));
            out.at(x, y) = static_cast<uint8_t>(sum / span);
        }
    return out;
}

PreparedLine PrepareLine(const Analysis& analysis, const Box& band, int targetHeight) {
    const GrayImage& ink = analysis.ink;
    // Some room around the band, never into the next line.
    const int margin = std::max(1, band.height() / 5);
    int top = band.top - margin, bottom = band.bottom + margin;
    for (const Box& other : analysis.lines) {
        if (other.bottom <= band.top) top = std::max(top, (other.bottom + band.top + 1) / 2);
        if (other.top >= band.bottom) bottom = std::min(bottom, (other.top + band.bottom) / 2);
    }
    Box crop{std::max(0, band.left - margin),
             std::max(0, top),
             std::min(ink.width, band.right + margin),
             std::min(ink.height, bottom)};
    GrayImage cut(crop.width(), crop.height());
    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x) cut.at(x, y) = ink.at(crop.left + x, crop.top + y);
    // The typical ink level becomes black and the typical ground white, so
    // pale ink is dark and what is left of a texture or grain is white.
    const uint8_t split = OtsuThreshold(cut);
    std::vector<int> inkLevels, groundLevels;
    for (uint8_t v : cut.pixels) (v < split ? inkLevels : groundLevels).push_back(v);
    const int black = Percentile(inkLevels, 0.5);
    const int white = std::max(black + 1, groundLevels.empty() ? 255 : Percentile(groundLevels, 0.5));
    for (uint8_t& v : cut.pixels) v = static_cast<uint8_t>(std::clamp((v - black) * 255 / (white - black), 0, 255));

    const double scale = std::clamp(static_cast<double>(targetHeight) / band.height(), 0.5, 4.0);
    const int w = std::max(1, static_cast<int>(std::lround(cut.width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(cut.height * scale)));
    GrayImage scaled = Resize(cut, w, h);
    // Text drawn without anti-aliasing enlarges into stair-stepped strokes
    // the line model misreads; softened by about a source pixel they look
    // like the smooth glyphs it was trained on.
    const bool bitmapLike = IsBitmapLike(cut) && scale > 1.5;
    if (bitmapLike) {
        const int radius = static_cast<int>(scale / 2);
        scaled = BoxBlur(BoxBlur(scaled, radius), radius);
        // Softening leaves a one-pixel stroke grey; darkened again, it reads
        // as ink and the blur keeps only its smoother edges.
        for (uint8_t& v : scaled.pixels) v = static_cast<uint8_t>(std::max(0, 255 - (255 - v) * 3 / 2));
    }
    const int pad = targetHeight / 2;
    PreparedLine line{GrayImage(w + 2 * pad, h + 2 * pad), scale, crop, bitmapLike};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) line.image.at(x + pad, y + pad) = scaled.at(x, y);
    return line;
}

// --- post-process ----------------------------------------------------------

std::vector<bool> InkColumns(const GrayImage& line) {
    std::vector<bool> ink(static_cast<size_t>(line.width), false);
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x)
            if (line.at(x, y) < 128) ink[static_cast<size_t>(x)] = true;
    return ink;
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

// Blank columns kept on each side of a run read again.
constexpr int kRunMargin = 4;
// The Chinese model's confidence in a symbol it has read right, nearly
// always; and the Latin model's in a reading worth taking instead.
constexpr float kSureSymbol = 98.0F;
constexpr int kSureLatin = 78;

bool IsAsciiSymbol(const Symbol& s) {
    return !s.text.empty() && std::all_of(s.text.begin(), s.text.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
}

size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// One character that is neither ASCII nor Chinese, which the Chinese model
// doubts: a degree sign, a quotation mark or a full-width form that may be
// a Latin sign misread.
bool IsDoubtfulSign(const Symbol& s) {
    if (s.confidence >= kSureSymbol || IsAsciiSymbol(s)) return false;
    const std::u32string c = DecodeUtf8(s.text);
    return c.size() == 1 && !IsIdeograph(c[0]);
}

// The Latin model's reading of a run that lies inside one word: its white
// space is the crop's, not the text's.
std::string WithoutSpaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

std::string RunText(const Word& word, SymbolRun run) {
    std::string text;
    for (size_t i = run.first; i < run.last; ++i) text += word.symbols[i].text;
    return text;
}

bool HasAlnum(const Symbol& s) {
    return std::any_of(
        s.text.begin(), s.text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

std::vector<SymbolRun> LatinRuns(const Word& word) {
    std::vector<SymbolRun> runs;
    const std::vector<Symbol>& s = word.symbols;
    for (size_t i = 0; i < s.size();) {
        if (!IsAsciiSymbol(s[i])) {
            ++i;
            continue;
        }
        SymbolRun run{i, i};
        bool alnum = false;
        while (run.last < s.size() && IsAsciiSymbol(s[run.last])) alnum |= HasAlnum(s[run.last++]);
        if (alnum) {
            // A sign the Chinese model doubts beside the run ("90°" read as
            // "90”") is read with it.
            while (run.first > 0 && IsDoubtfulSign(s[run.first - 1])) --run.first;
            while (run.last < s.size() && IsDoubtfulSign(s[run.last])) ++run.last;
            runs.push_back(run);
        }
        i = run.last;
    }
    return runs;
}

Box RunBox(const Word& word, SymbolRun run) {
    Box box = word.symbols[run.first].box;
    for (size_t i = run.first + 1; i < run.last; ++i) {
        const Box& b = word.symbols[i].box;
        box = {std::min(box.left, b.left),
               std::min(box.top, b.top),
               std::max(box.right, b.right),
               std::max(box.bottom, b.bottom)};
    }
    return box;
}

void ReplaceRun(Word& word, SymbolRun run, std::string_view text) {
    Symbol read{WithoutSpaces(text), RunBox(word, run), static_cast<float>(RunConfidence(word, run))};
    word.symbols.erase(word.symbols.begin() + static_cast<ptrdiff_t>(run.first) + 1,
                       word.symbols.begin() + static_cast<ptrdiff_t>(run.last));
    word.symbols[run.first] = std::move(read);
    word.text = RunText(word, {0, word.symbols.size()});
}

Columns RunColumns(const Box& box, const std::vector<bool>& inkColumns) {
    const int width = static_cast<int>(inkColumns.size());
    auto ink = [&](int x) { return x >= 0 && x < width && inkColumns[static_cast<size_t>(x)]; };
    Columns c{width, 0};
    for (int x = 0; x < width;) {
        if (!ink(x)) {
            ++x;
            continue;
        }
        const int start = x;
        while (ink(x)) ++x;
        const int centre = (start + x) / 2;
        if (centre >= box.left && centre < box.right) c.left = std::min(c.left, start), c.right = std::max(c.right, x);
    }
    if (c.left >= c.right) return {std::clamp(box.left, 0, width), std::clamp(box.right, 0, width)};
    for (int i = 0; i < kRunMargin && c.left > 0 && !ink(c.left - 1); ++i) --c.left;
    for (int i = 0; i < kRunMargin && c.right < width && !ink(c.right); ++i) ++c.right;
    return c;
}

bool DoubtfulRun(const Word& word, SymbolRun run) {
    for (size_t i = run.first; i < run.last; ++i)
        if (word.symbols[i].confidence < kSureSymbol) return true;
    return false;
}

bool PreferLatinReading(const Word& word, SymbolRun run, std::string_view latin, int latinConfidence) {
    const std::string read = WithoutSpaces(latin);
    const std::string chinese = RunText(word, run);
    if (read.empty() || read == chinese || latinConfidence < kSureLatin) return false;
    // The Chinese model reads digits well; the Latin one takes some for the
    // letters they resemble ("0" as "O", "9" as "g").
    auto letters = [](const std::string& t) {
        return std::count_if(t.begin(), t.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    };
    if (letters(read) > letters(chinese)) return false;
    // A glyph of the neighbour that touches the run comes along at the end;
    // a touching first letter is lost to the neighbour at the start, and
    // the reading is then nearer the run without it.
    if (read.size() > chinese.size() + 1) return false;
    return EditDistance(read, std::string_view(chinese).substr(1)) >= EditDistance(read, chinese);
}

double RunConfidence(const Word& word, SymbolRun run) {
    double sum = 0;
    for (size_t i = run.first; i < run.last; ++i) sum += word.symbols[i].confidence;
    return run.last > run.first ? sum / static_cast<double>(run.last - run.first) : 0;
}

std::vector<Word> DropStrayLeadingWords(std::vector<Word> words, int lineHeight, const std::vector<bool>& inkColumns) {
    auto stray = [&](const Word& edge, const Word& next) {
        const int a = (edge.box.left + edge.box.right) / 2, b = (next.box.left + next.box.right) / 2;
        const int gap = WidestGap(inkColumns, std::min(a, b), std::max(a, b));
        return edge.confidence < kStrayConfidence && gap > kStrayGap * lineHeight;
    };
    while (words.size() > 1 && stray(words.front(), words[1])) words.erase(words.begin());
    return words;
}

std::vector<Box> FindUnderscores(const GrayImage& line) {
    auto ink = [&](int x, int y) { return line.at(x, y) < 128; };
    int top = line.height, bottom = 0;
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x)
            if (ink(x, y)) top = std::min(top, y), bottom = std::max(bottom, y + 1);
    const int inkHeight = bottom - top;
    if (inkHeight < 6) return {};
    const int footTop = top + inkHeight * 3 / 4;
    // Blank above: the columns between two glyphs, not the foot of one.
    auto blankAbove = [&](int from, int to) {
        for (int y = top; y < footTop; ++y)
            for (int x = from; x < to; ++x)
                if (ink(x, y)) return false;
        return true;
    };
    // Nothing beside it comes down as low: the cup of "u" and the foot of
    // "L" stand on the line with their neighbours.
    auto lowestBeside = [&](int from, int to) {
        int lowest = -1;
        for (int x = std::max(0, from); x < std::min(line.width, to); ++x)
            for (int y = bottom - 1; y > lowest; --y)
                if (ink(x, y)) lowest = y;
        return lowest;
    };
    std::vector<Box> found;
    for (int y = footTop; y < bottom; ++y) {
        for (int x = 0; x < line.width;) {
            if (!ink(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < line.width && ink(x, y)) ++x;
            const int length = x - start;
            // A glyph's foot touching the stroke lengthens the run, so only
            // its middle third has to be blank above.
            if (length * 3 < inkHeight || length > 2 * inkHeight || !blankAbove(start + length / 3, x - length / 3))
                continue;
            const int reach = inkHeight / 3;
            if (lowestBeside(start - reach, start) >= y || lowestBeside(x, x + reach) >= y) continue;
            const Box run{start, y, x, y + 1};
            auto same = std::find_if(found.begin(), found.end(), [&](const Box& b) {
                return b.bottom == y && b.left < run.right && run.left < b.right;
            });
            if (same == found.end())
                found.push_back(run);
            else
                *same = {std::min(same->left, run.left), same->top, std::max(same->right, run.right), y + 1};
        }
    }
    // A flat stroke, not a blot.
    std::erase_if(found, [&](const Box& b) { return b.height() > std::max(2, inkHeight / 6); });
    return found;
}

void InsertUnderscores(std::vector<Word>& words, const std::vector<Box>& underscores) {
    // The recogniser's symbol boxes are loose on the right (one may reach
    // over several glyphs) but their left edges keep to the reading order.
    for (const Box& u : underscores) {
        const int middle = (u.left + u.right) / 2;
        Word* leftWord = nullptr;  // the underscore goes into it at `at`
        size_t at = 0;
        Symbol* before = nullptr;
        Symbol* after = nullptr;
        bool right = false;
        for (Word& word : words) {
            if (word.symbols.empty()) {
                // Read whole: nothing can go inside or after it.
                if (word.box.left < middle) leftWord = nullptr, before = nullptr;
                right |= word.box.left >= middle;
            }
            for (size_t i = 0; i < word.symbols.size(); ++i) {
                Symbol& s = word.symbols[i];
                if (s.box.left < middle)
                    leftWord = &word, at = i + 1, before = &s;
                else if (!right)
                    right = true, after = &s;
            }
        }
        if (!leftWord || !right) continue;
        auto is = [](const Symbol* s, std::string_view text) { return s && s->text == text; };
        if (is(before, "_") || is(after, "_")) continue;
        // The model read the underscore, as a dash.
        Symbol* dash = is(before, "-") ? before : is(after, "-") ? after : nullptr;
        if (dash) {
            dash->text = "_";
        } else {
            leftWord->symbols.insert(leftWord->symbols.begin() + static_cast<ptrdiff_t>(at), Symbol{"_", u, 0});
        }
    }
    for (Word& word : words)
        if (!word.symbols.empty()) word.text = RunText(word, {0, word.symbols.size()});
}

std::string JoinWords(const std::vector<Word>& words, int lineHeight, const std::vector<bool>& inkColumns) {
    std::string out;
    const Word* last = nullptr;
    char32_t lastChar = 0;
    for (const Word& word : words) {
        const std::u32string text = DecodeUtf8(word.text);
        if (text.empty()) continue;
        if (last) {
            const bool cjkBefore = IsCjk(lastChar), cjkAfter = IsCjk(text.front());
            // The recogniser's word boxes are loose; the blank columns
            // between the two words' middles are the gap a reader sees.
            const int middleBefore = (last->box.left + last->box.right) / 2;
            const int middleAfter = (word.box.left + word.box.right) / 2;
            // An underscore joins its neighbours ("海报_终稿_v3.cdr").
            const bool joined = lastChar == U'_' || text.front() == U'_';
            if (!joined && !cjkBefore && !cjkAfter)
                out += ' ';
            else if (!joined && cjkBefore != cjkAfter &&
                     WidestGap(inkColumns, middleBefore, middleAfter) > kSpaceGap * lineHeight)
                out += ' ';
        }
        out += word.text;
        last = &word;
        lastChar = text.back();
    }
    return out;
}

bool EndsAsLabel(std::string_view utf8) {
    const std::u32string s = DecodeUtf8(utf8);
    return !s.empty() && (s.back() == U':' || s.back() == U'\uFF1A');
}

std::string ApplyChineseConventions(std::string_view utf8) {
    std::u32string s = DecodeUtf8(utf8);
    if (std::none_of(s.begin(), s.end(), IsIdeograph)) return std::string(utf8);
    JoinDotsIntoEllipses(s);
    MergeEllipsisPieces(s);
    FitPunctuationToChinese(s);
    MendLabelColon(s);
    // The spaces go first, each decided on the whole line: one after an
    // icon's closing mark at the start goes with the icon.
    DropSpacesBesideWidePunctuation(s);
    DropIconAtLineStart(s);
    return EncodeUtf8(s);
}

std::string MendColourValues(std::string_view utf8) {
    std::string s(utf8);
    auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // The line's words of ASCII letters and digits, [begin, end).
    std::vector<std::pair<size_t, size_t>> words;
    for (size_t i = 0; i < s.size();) {
        if (!isAlnum(s[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < s.size() && isAlnum(s[i])) ++i;
        words.emplace_back(start, i);
    }
    auto value = [&](std::pair<size_t, size_t> w) {
        return w.second - w.first >= 2 && std::isupper(static_cast<unsigned char>(s[w.first])) &&
               std::all_of(s.begin() + static_cast<ptrdiff_t>(w.first) + 1,
                           s.begin() + static_cast<ptrdiff_t>(w.second),
                           isDigit);
    };
    if (std::count_if(words.begin(), words.end(), value) < 2) return s;
    for (const auto& [begin, end] : words) {
        const char channel = static_cast<char>(std::toupper(static_cast<unsigned char>(s[begin])));
        if (end - begin < 2 || std::string_view("CMYKRGB").find(channel) == std::string_view::npos) continue;
        const auto rest = std::string_view(s).substr(begin + 1, end - begin - 1);
        // One case throughout, as the model reads a channel's letter and an
        // "O" beside it.
        const char o = std::isupper(static_cast<unsigned char>(s[begin])) ? 'O' : 'o';
        const bool zeros = std::all_of(rest.begin(), rest.end(), [&](char c) { return isDigit(c) || c == o; });
        if (!zeros || std::all_of(rest.begin(), rest.end(), isDigit)) continue;
        s[begin] = channel;
        for (size_t k = begin + 1; k < end; ++k)
            if (s[k] == o) s[k] = '0';
    }
    return s;
}

std::string MendLatinWordZeros(std::string_view utf8) {
    std::string s(utf8);
    auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    auto isLower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    for (size_t begin = 0; begin < s.size();) {
        if (!std::isalnum(static_cast<unsigned char>(s[begin]))) {
            ++begin;
            continue;
        }
        size_t end = begin;
        while (end < s.size() && std::isalnum(static_cast<unsigned char>(s[end]))) ++end;
        const auto word = std::string_view(s).substr(begin, end - begin);
        const bool onlyZeros = std::all_of(word.begin(), word.end(), [&](char c) { return isLetter(c) || c == '0'; });
        if (onlyZeros && std::count_if(word.begin(), word.end(), isLetter) >= 2) {
            for (size_t k = begin; k < end; ++k) {
                const bool lowerBeside = (k > begin && isLower(s[k - 1])) || (k + 1 < end && isLower(s[k + 1]));
                if (s[k] == '0' && lowerBeside) s[k] = 'o';
            }
        }
        begin = end;
    }
    return s;
}

std::string FinishLine(std::string_view utf8) {
    return MendLatinWordZeros(MendColourValues(ApplyChineseConventions(utf8)));
}

}  // namespace varn::ocrd
