#pragma once
// The recognition pipeline every mode shares, minus Tesseract itself:
//   decode      the request's bytes to a picture (Picture.h, TesseractEngine.cpp)
//   analyse     background, polarity, clutter and the text lines' bands
//   prepare     one line cut out as dark text on white at the size the
//               line model reads best
//   recognise   Tesseract, one line at a time (TesseractEngine.cpp)
//   post-process the line's words joined as a Chinese writer types them
// Everything here is plain data and plain code so each stage is tested on
// its own with small pictures and tables.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn::ocrd {

// 8-bit grey, row after row, top first.
struct GrayImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    GrayImage() = default;
    GrayImage(int w, int h, uint8_t fill = 255) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// --- analyse ---------------------------------------------------------------

struct Analysis {
    // The picture as dark ink on a flat white ground: light-on-dark themes
    // inverted, gradients and tints divided out, rules, frames and swatches
    // painted over.
    GrayImage ink;
    bool inverted = false;
    // Text bands, top to bottom, each parted at wide blanks into pieces,
    // left to right; the pieces of one band share its top and bottom.
    std::vector<Box> lines;
};

// The grey level most of the picture has: the ground text is written on.
uint8_t BackgroundLevel(const GrayImage& gray);

// Divides the picture by its local background (the brightest level within a
// window wider than any stroke), so faint gradients and textures become
// white and ink keeps its contrast. Expects dark ink on a light ground.
GrayImage FlattenBackground(const GrayImage& gray, int window);

// Otsu's threshold of the picture's histogram.
uint8_t OtsuThreshold(const GrayImage& gray);

// A connected dark shape (8-neighbourhood): its bounds and pixel count.
struct Blob {
    Box box;
    int pixels = 0;
};

// Shapes that are not text: rules and frame lines (thin and longer than
// any glyph), hollow frames around fields and dialogs, solid swatches.
// `textHeight` is a typical glyph height of the picture.
bool IsClutter(const Blob& blob, int textHeight);

// Rows holding ink, grouped into the bands of text lines. Gaps narrower
// than `minGap` rows join their neighbours; bands thinner than `minHeight`
// rows (stray dots, what is left of a texture) go.
std::vector<Box> FindLineBands(const std::vector<Blob>& blobs, int width, int minGap, int minHeight);

// The band parted wherever its blobs leave a blank wider than `gapRatio`
// times its height; each piece is as wide as its ink. Blobs of a pixel or
// two part nothing but widen the piece they stand beside.
std::vector<Box> SplitAtGaps(const Box& band, const std::vector<Blob>& blobs, double gapRatio);

Analysis Analyse(const GrayImage& gray);

// --- prepare ---------------------------------------------------------------

// The band's height the line model reads best; smaller lines are enlarged
// and larger ones reduced towards it.
constexpr int kTargetLineHeight = 28;

struct PreparedLine {
    GrayImage image;
    double scale = 1;         // prepared pixels per source pixel
    Box source;               // the band's box in the source picture
    bool bitmapLike = false;  // drawn without anti-aliasing, softened
};

// Scales by bilinear interpolation (either way).
GrayImage Resize(const GrayImage& gray, int width, int height);

// Ink drawn without anti-aliasing: almost no grey between black and white.
bool IsBitmapLike(const GrayImage& gray);

// A box filter of (2 * radius + 1) pixels each way; twice is near Gaussian.
GrayImage BoxBlur(const GrayImage& gray, int radius);

PreparedLine PrepareLine(const Analysis& analysis, const Box& band, int targetHeight = kTargetLineHeight);

// --- post-process ----------------------------------------------------------

// One character of a word as the recogniser reports it.
struct Symbol {
    std::string text;  // UTF-8
    Box box;
    float confidence = 0;
};

// A word as the recogniser reports it, boxes in the prepared line's pixels.
struct Word {
    std::string text;  // UTF-8
    Box box;
    float confidence = 0;
    std::vector<Symbol> symbols;  // may be empty: the word is then read whole
};

// Symbols [first, last) of a word.
struct SymbolRun {
    size_t first = 0, last = 0;
};

// The runs of ASCII symbols in a word that hold a letter or a digit: the
// Latin words, numbers, file names and addresses set inside Chinese text,
// which the Chinese model reads worse than the Latin one ("pt" as "t",
// "JPG" as "|PG", "(F)" as "{F)").
std::vector<SymbolRun> LatinRuns(const Word& word);

// The box around symbols [run.first, run.last).
Box RunBox(const Word& word, SymbolRun run);

// The word with symbols [run.first, run.last) read as `text` instead
// (white space dropped: the run lies inside one word).
void ReplaceRun(Word& word, SymbolRun run, std::string_view text);

// The columns [left, right) to read a run in `box` from: the ink columns
// whose middle lies in the box, and up to a few blank columns beside them.
// The Chinese model places a symbol's box only roughly, so a box's own edges
// cut into a letter or into its neighbour.
struct Columns {
    int left = 0, right = 0;
};
Columns RunColumns(const Box& box, const std::vector<bool>& inkColumns);

// The mean confidence of symbols [run.first, run.last).
double RunConfidence(const Word& word, SymbolRun run);

// Whether the Chinese model doubts a symbol of the run. Its confidences say
// little otherwise: it is as sure of "上" for a "C" as of a "C".
bool DoubtfulRun(const Word& word, SymbolRun run);

// Whether the Latin model's reading of a doubtful run (`latin`, with its
// mean confidence) replaces the Chinese model's: a confident, different
// reading that the crop around the run has not visibly spoilt.
bool PreferLatinReading(const Word& word, SymbolRun run, std::string_view latin, int latinConfidence);

// Which columns of a prepared line hold ink.
std::vector<bool> InkColumns(const GrayImage& line);

// The widest run of blank columns in [from, to).
int WidestGap(const std::vector<bool>& inkColumns, int from, int to);

// Drops doubted words (an icon, a swatch's edge) at the start of the line
// that a wide blank sets apart from the rest.
std::vector<Word> DropStrayLeadingWords(std::vector<Word> words, int lineHeight, const std::vector<bool>& inkColumns);

// Underscores in a prepared line: flat strokes at the foot of its ink,
// between a third of its height and twice it long, with blank columns above
// their middle (the foot of "三" has its other strokes there). The line
// model leaves most of them out ("海报_终稿" as "海报终稿").
std::vector<Box> FindUnderscores(const GrayImage& line);

// Each underscore put back as a symbol between the two it stands between,
// unless it stands before the first or after the last. One of the two read
// as "_" already changes nothing; one read as "-" is the underscore and
// becomes "_".
void InsertUnderscores(std::vector<Word>& words, const std::vector<Box>& underscores);

// The line's words joined: between two Chinese words nothing, between a
// Chinese and a Latin word a space only where the blank columns between
// them are wider than a share of the line's height (a typed space), between
// two Latin words a space.
std::string JoinWords(const std::vector<Word>& words, int lineHeight, const std::vector<bool>& inkColumns);

// A piece ending in a colon labels the piece to its right on the same band
// (a property panel's "宽度：" and its field), so the two are one line.
bool EndsAsLabel(std::string_view utf8);

// Chinese text conventions on a recognised line: ASCII punctuation the
// Latin model put next to Chinese becomes its full-width form (a closing
// bracket matches its opening one), a number keeps its ASCII separators
// ("1:1", "1,280"), full-width punctuation carries no space on either side,
// three dots, or two ending the line (or an ellipsis read in pieces,
// "PDF-…"), are an ellipsis, a short label at the line's
// start ends in a colon (not the semicolon the model may see), and closing
// punctuation that no Chinese line may start with is dropped there, with
// the glyph an icon was read as before it. Text without Chinese (an e-mail
// address, a web address, "10.5 pt") is left as it is. Each convention is a
// step of its own in Text.h.
std::string ApplyChineseConventions(std::string_view utf8);

// A colour written as its channels' letters and numbers ("C0 M100 Y100
// K0", "R255 G0 B0"): where two or more such values stand on the line, a
// channel read with the letter "O" for a zero ("CO", "ko") gets its zero
// back. Words of mixed case ("Go") and other letters ("to", "OK") stay.
std::string MendColourValues(std::string_view utf8);

// A Latin word of letters and zeros read with a zero for an "o" beside a
// lower-case letter ("L0g0", "Log0"): the zero becomes the letter. A word
// with any other digit ("300g", "v3") or with one letter ("C0") stays.
std::string MendLatinWordZeros(std::string_view utf8);

// What every engine does to a recognised line: the Chinese conventions,
// then the mends of colour values and of zeros in Latin words.
std::string FinishLine(std::string_view utf8);

}  // namespace varn::ocrd
