/*
 * Turns one encoded picture into lines of text with Tesseract. The picture is decoded, turned grey
 * and cut into bands; each band is prepared and read on its own, and the readings are arranged
 * into the result at the end. Two loaded models are kept between requests and hold the image, mode
 * and results of the last reading, so one engine must serve one call at a time, and each reading
 * clears its model when done. The deadline travels along the whole path, and passing it during
 * decoding or a reading ends the request with an exception.
 */
#include "ocrd/TesseractEngine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "ocrd/http/Refusals.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/protocols/Replies.h"

namespace varn::ocrd {
namespace {

// A screen's nominal resolution, so Tesseract neither guesses nor warns.
constexpr int kScreenDpi = 96;
// A band this many times taller than the picture's typical line holds
// lines that touch; Tesseract splits it itself.
constexpr double kBlockBandRatio = 1.8;
// The second size a line drawn without anti-aliasing is read at.
constexpr int kBitmapSecondHeight = 20;
// The model that reads Latin runs again.
constexpr const char* kLatinLang = "eng";

// Leptonica packs 8-bit pixels into 32-bit words and pads each row to a whole word. Rows are
// therefore stepped by `wpl`, not by width, and GET_DATA_BYTE picks the right byte on
// little-endian machines, where plain byte indexing would swap pixels within a word.
GrayImage ToGray(Pix* source) {
    PixPtr gray(pixConvertTo8(source, 0));
    if (!gray) throw std::runtime_error("cannot convert the picture to grey");
    GrayImage out(pixGetWidth(gray.get()), pixGetHeight(gray.get()));
    const l_uint32* data = pixGetData(gray.get());
    const int wpl = pixGetWpl(gray.get());
    for (int y = 0; y < out.height; ++y) {
        const l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < out.width; ++x) out.at(x, y) = static_cast<uint8_t>(GET_DATA_BYTE(row, x));
    }
    return out;
}

// The way back from ToGray, with the same word order and row padding. The caller owns the result,
// and must keep it while Tesseract works on it.
PixPtr ToPix(const GrayImage& gray) {
    PixPtr pix(pixCreate(gray.width, gray.height, 8));
    if (!pix) throw std::runtime_error("cannot allocate a line picture");
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < gray.height; ++y) {
        l_uint32* row = data + static_cast<ptrdiff_t>(y) * wpl;
        for (int x = 0; x < gray.width; ++x) SET_DATA_BYTE(row, x, gray.at(x, y));
    }
    return pix;
}

// The symbols of the word the iterator stands on; none when the word's text
// is not theirs joined, so that a word is never rewritten from parts.
std::vector<Symbol> ReadSymbols(const tesseract::ResultIterator& word) {
    std::vector<Symbol> symbols;
    // Steps through a copy, because ReadWords is still using `word` to walk the line and needs it
    // to stay where it is.
    std::unique_ptr<tesseract::ResultIterator> it(new tesseract::ResultIterator(word));
    std::string joined;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        Symbol s{text ? text.get() : "", {}, it->Confidence(tesseract::RIL_SYMBOL)};
        // One symbol without a text or box gives up the whole list: a partial list would no longer
        // line up with the word's text.
        if (!text || !it->BoundingBox(tesseract::RIL_SYMBOL, &s.box.left, &s.box.top, &s.box.right, &s.box.bottom))
            return {};
        joined += s.text;
        symbols.push_back(std::move(s));
    } while (!it->IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && it->Next(tesseract::RIL_SYMBOL));
    std::unique_ptr<char[]> whole(word.GetUTF8Text(tesseract::RIL_WORD));
    if (!whole || joined != whole.get()) return {};
    return symbols;
}

// Runs the recognition the api is set up for; past the deadline, clears it
// and refuses the request.
bool RecognizeWithin(tesseract::TessBaseAPI& api, const Deadline& deadline) {
    // Tesseract asks its monitor between words whether to go on.
    tesseract::ETEXT_DESC monitor;
    // Tesseract takes a plain function and a void pointer, so the lambda captures nothing and gets
    // the deadline through `cancel_this`. The const_cast only satisfies that field's type; the
    // lambda reads the deadline as const.
    monitor.cancel = [](void* data, int) { return static_cast<const Deadline*>(data)->Passed(); };
    monitor.cancel_this = const_cast<Deadline*>(&deadline);
    const bool recognized = api.Recognize(&monitor) == 0;
    // The clock decides here, not the return value, so a reading that ends too late is refused
    // even if it succeeded. The api is cleared before the throw because it outlives this request
    // and serves the next one.
    if (deadline.Passed()) {
        api.Clear();
        throw Refuse(refusal::kTooLong);
    }
    // False means that recognition failed within its time. The callers take that as nothing read
    // and go on.
    return recognized;
}

}  // namespace

// The null data path lets Tesseract look in its default place for the models. "rus" loads a
// second, Latin model; "rus+eng" leaves `latin_` null, which is how RecognizeLine knows to skip
// the second reading.
TesseractEngine::TesseractEngine(const std::string& lang, uint64_t pixelLimit)
    : api_(std::make_unique<tesseract::TessBaseAPI>()), pixelLimit_(pixelLimit) {
    if (api_->Init(nullptr, lang.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("cannot load the Tesseract language data \"" + lang + "\"");
    api_->SetVariable("debug_file", "/dev/null");
    // Latin runs are read again with the Latin model, unless the languages
    // asked for already include it.
    if (lang.find(kLatinLang) == std::string::npos) {
        latin_ = std::make_unique<tesseract::TessBaseAPI>();
        if (latin_->Init(nullptr, kLatinLang, tesseract::OEM_LSTM_ONLY) != 0)
            throw std::runtime_error(std::string("cannot load the Tesseract language data \"") + kLatinLang + "\"");
        latin_->SetVariable("debug_file", "/dev/null");
    }
}

TesseractEngine::~TesseractEngine() {
    if (latin_) latin_->End();
    if (api_) api_->End();
}

Recognition TesseractEngine::Recognize(std::string_view picture, const Deadline& deadline) {
    const auto start = std::chrono::steady_clock::now();
    PixPtr pix = DecodePicture(picture, pixelLimit_);
    // DecodePicture is not given the deadline, so the time it took is checked here, before the
    // analysis starts.
    if (deadline.Passed()) throw Refuse(refusal::kTooLong);
    const Analysis analysis = Analyse(ToGray(pix.get()));
    // The decoded picture is no longer needed once the analysis is made; freeing it now keeps it
    // from adding to the memory used during recognition.
    pix.reset();
    std::vector<int> heights;
    for (const Box& band : analysis.lines) heights.push_back(band.height());
    // Finds the median height without a full sort. Bands of 20, 22 and 60 pixels give 22, so a
    // band above 1.8 * 22 = 39.6 counts as a block, and the 60 is read as one. Without bands the
    // iterators are all equal and nothing is touched.
    std::nth_element(heights.begin(), heights.begin() + static_cast<ptrdiff_t>(heights.size() / 2), heights.end());
    const int typical = heights.empty() ? 0 : heights[heights.size() / 2];

    Recognition result;
    std::vector<TextLine> lines;
    const Box* previous = nullptr;
    for (const Box& piece : analysis.lines) {
        const PreparedLine prepared = PrepareLine(analysis, piece);
        const bool block = piece.height() > kBlockBandRatio * typical;
        double confidence = 0;
        std::vector<TextLine> read = RecognizeLine(prepared, block, deadline, result.engineMs, confidence);
        // Small bitmap glyphs read differently at another size; the more
        // confident reading wins.
        if (prepared.bitmapLike && !block) {
            double otherConfidence = 0;
            std::vector<TextLine> other = RecognizeLine(
                PrepareLine(analysis, piece, kBitmapSecondHeight), block, deadline, result.engineMs, otherConfidence);
            // A tie keeps the first reading. The time of both readings has been added to
            // `engineMs`, whichever wins.
            if (otherConfidence > confidence) read = std::move(other);
        }
        // `previous` points into `analysis.lines`, which must not change during the loop. Pieces
        // with equal top and bottom were cut from the same band.
        const bool sameBand = previous && previous->top == piece.top && previous->bottom == piece.bottom;
        if (sameBand && !block && read.size() == 1 && !lines.empty() && EndsAsLabel(lines.back().text)) {
            // A piece that follows a label is joined to it as one line, and the box grows to cover
            // both; `left` stays the label's own.
            TextLine& label = lines.back();
            label.text = FinishLine(label.text + " " + read.front().text);
            label.right = std::max(label.right, read.front().right);
            label.top = std::min(label.top, read.front().top);
            label.bottom = std::max(label.bottom, read.front().bottom);
        } else {
            for (TextLine& line : read) lines.push_back(std::move(line));
        }
        previous = &piece;
    }
    result.lines = ArrangeLines(std::move(lines));
    result.recognitionMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// The resolution is set after the image, as Tesseract requires. It grows with the scale, so a band
// enlarged twice is announced as 192 dpi. Boxes come back in the pixels of `pix`, not of the
// picture.
std::vector<std::vector<Word>> TesseractEngine::ReadWords(Pix* pix, int mode, double scale, const Deadline& deadline) {
    api_->SetPageSegMode(static_cast<tesseract::PageSegMode>(mode));
    api_->SetImage(pix);
    api_->SetSourceResolution(static_cast<int>(kScreenDpi * scale));
    std::vector<std::vector<Word>> found;
    const bool recognized = RecognizeWithin(*api_, deadline);
    if (recognized) {
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            do {
                if (found.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) found.emplace_back();
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                // In a do-while, `continue` jumps to the condition, which moves the iterator on. A
                // word without text or box is thus dropped and the rest of the line still read.
                if (!text) continue;
                Word word{text.get(), {}, it->Confidence(tesseract::RIL_WORD), {}};
                if (!it->BoundingBox(
                        tesseract::RIL_WORD, &word.box.left, &word.box.top, &word.box.right, &word.box.bottom))
                    continue;
                word.symbols = ReadSymbols(*it);
                found.back().push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    // The iterator looks into the api's own results, so it has to be gone, as it is by the end of
    // its block, before they are cleared.
    api_->Clear();
    // Lines left without words are removed, so that an empty result means nothing was read;
    // RecognizeLine's raw line fallback depends on that.
    std::erase_if(found, [](const std::vector<Word>& words) { return words.empty(); });
    return found;
}

// Needs `latin_`, which the caller checks. The line picture is handed over at the first doubtful
// run, so a line without one costs no setup; after that just the rectangle changes from run to
// run.
void TesseractEngine::RereadLatin(Pix* line, double scale, const std::vector<bool>& inkColumns,
                                  const Deadline& deadline, std::vector<std::vector<Word>>& found) {
    bool set = false;
    const int height = pixGetHeight(line);
    for (std::vector<Word>& words : found) {
        for (Word& word : words) {
            const std::vector<SymbolRun> runs = LatinRuns(word);
            // From the last run back, so that the earlier runs' symbols keep
            // their places.
            for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
                if (!DoubtfulRun(word, *run)) continue;
                if (!set) {
                    latin_->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                    latin_->SetImage(line);
                    latin_->SetSourceResolution(static_cast<int>(kScreenDpi * scale));
                    set = true;
                }
                const Columns columns = RunColumns(RunBox(word, *run), inkColumns);
                if (columns.right - columns.left < 2) continue;
                latin_->SetRectangle(columns.left, 0, columns.right - columns.left, height);
                // A failed reading leaves the run as it was. A passed deadline does not get here:
                // it throws out of the whole request.
                if (!RecognizeWithin(*latin_, deadline)) continue;
                std::unique_ptr<char[]> text(latin_->GetUTF8Text());
                const int confidence = latin_->MeanTextConf();
                if (text && PreferLatinReading(word, *run, text.get(), confidence)) ReplaceRun(word, *run, text.get());
            }
        }
    }
    if (set) latin_->Clear();
}

std::vector<TextLine> TesseractEngine::RecognizeLine(const PreparedLine& prepared, bool block, const Deadline& deadline,
                                                     double& engineMs, double& meanConfidence) {
    PixPtr pix = ToPix(prepared.image);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<Word>> found = ReadWords(
        pix.get(), block ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SINGLE_LINE, prepared.scale, deadline);
    // Line mode finds no words in some wide-set headlines that the raw line
    // recogniser reads whole.
    if (found.empty() && !block) found = ReadWords(pix.get(), tesseract::PSM_RAW_LINE, prepared.scale, deadline);
    const std::vector<bool> inkColumns = InkColumns(prepared.image);
    // The Latin pass reads in single-line mode over the full height of the picture, which in a
    // block would take in several lines at once.
    if (latin_ && !block) RereadLatin(pix.get(), prepared.scale, inkColumns, deadline, found);
    engineMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!block && found.size() == 1) InsertUnderscores(found.front(), FindUnderscores(prepared.image));

    double confidenceSum = 0;
    size_t wordCount = 0;
    for (const std::vector<Word>& words : found)
        for (const Word& w : words) confidenceSum += w.confidence, ++wordCount;
    // A plain mean over words: 90 and 60 give 75. It is taken before stray words are dropped, so
    // those count too. No words give 0, so that any reading with a confidence above 0 beats an
    // empty one in Recognize.
    meanConfidence = wordCount ? confidenceSum / static_cast<double>(wordCount) : 0;
    std::vector<TextLine> lines;
    // The margin above and below the scaled band. A 20-pixel band at scale 2 in a picture 48 high
    // leaves (48 - 40) / 2 = 4.
    const int pad = (prepared.image.height - static_cast<int>(prepared.source.height() * prepared.scale)) / 2;
    for (const std::vector<Word>& read : found) {
        if (read.empty()) continue;
        int lineHeight = 0;
        for (const Word& w : read) lineHeight = std::max(lineHeight, w.box.height());
        const std::vector<Word> words = DropStrayLeadingWords(read, lineHeight, inkColumns);
        int top = words.front().box.top, bottom = words.front().box.bottom;
        for (const Word& w : words) top = std::min(top, w.box.top), bottom = std::max(bottom, w.box.bottom);
        TextLine line;
        line.text = FinishLine(JoinWords(words, bottom - top, inkColumns));
        // Undoes PrepareLine's margin and scale: with a pad of 4 and a scale of 2, row 24 lies (24
        // - 4) / 2 = 10 pixels below the band's top. The same pad is taken off both axes.
        auto back = [&](int v, int origin) { return origin + static_cast<int>((v - pad) / prepared.scale); };
        line.left = back(words.front().box.left, prepared.source.left);
        line.right = back(words.back().box.right, prepared.source.left);
        line.top = back(top, prepared.source.top);
        line.bottom = back(bottom, prepared.source.top);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace varn::ocrd
