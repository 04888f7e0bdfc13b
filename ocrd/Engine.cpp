#include "ocrd/Engine.h"

#include <chrono>
#include <stdexcept>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "ocrd/Errors.h"
#include "ocrd/Picture.h"

namespace varn::ocrd {
namespace {

// Screen text is small (12 to 16 px glyphs) and the LSTM models were
// trained on larger print; doubling small captures reads them better (in
// Noto Sans CJK at 13 and 14 px, "210x297mm" and "Varn" came out wrong at
// their own size and right doubled). Large captures already carry enough
// pixels per glyph.
constexpr uint64_t kUpscaleBelowPixels = 2'000'000;
// A screen's nominal resolution, so Tesseract neither guesses nor warns.
constexpr int kScreenDpi = 96;

}  // namespace

TesseractEngine::TesseractEngine(const std::string& lang, uint64_t pixelLimit)
    : api_(std::make_unique<tesseract::TessBaseAPI>()), pixelLimit_(pixelLimit) {
    if (api_->Init(nullptr, lang.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("cannot load the Tesseract language data \"" + lang + "\"");
    // A capture is a cut-out of a screen: blocks of lines, sometimes a
    // single line, laid out like a page.
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    api_->SetVariable("debug_file", "/dev/null");
}

TesseractEngine::~TesseractEngine() {
    if (api_) api_->End();
}

Recognition TesseractEngine::Recognize(std::string_view picture, const Deadline& deadline) {
    PixPtr pix = DecodePicture(picture, pixelLimit_);
    if (deadline.Passed()) throw Refuse(refusal::kTooLong);
    return RecognizePrepared(Prepare(pix.get()), deadline);
}

TesseractEngine::Prepared TesseractEngine::Prepare(Pix* source) {
    PixPtr gray(pixConvertTo8(source, 0));
    if (!gray) throw std::runtime_error("cannot convert the picture to grey");
    const uint64_t pixels = static_cast<uint64_t>(pixGetWidth(gray.get())) * pixGetHeight(gray.get());
    const int scale = pixels < kUpscaleBelowPixels ? 2 : 1;
    if (scale == 1) return {std::move(gray), 1};
    PixPtr scaled(pixScaleGrayLI(gray.get(), static_cast<float>(scale), static_cast<float>(scale)));
    if (!scaled) throw std::runtime_error("cannot scale the picture");
    return {std::move(scaled), scale};
}

Recognition TesseractEngine::RecognizePrepared(const Prepared& prepared, const Deadline& deadline) {
    const auto start = std::chrono::steady_clock::now();
    const int scale = prepared.scale;
    Pix* work = prepared.pix.get();
    api_->SetImage(work);
    api_->SetSourceResolution(kScreenDpi * scale);
    std::vector<TextLine> lines;
    // Tesseract asks its monitor between words whether to go on.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* data, int) { return static_cast<const Deadline*>(data)->Passed(); };
    monitor.cancel_this = const_cast<Deadline*>(&deadline);
    const bool recognized = api_->Recognize(&monitor) == 0;
    if (deadline.Passed()) {
        api_->Clear();
        throw Refuse(refusal::kTooLong);
    }
    if (recognized) {
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text) continue;
                TextLine line;
                line.text = text.get();
                if (it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom)) {
                    line.left /= scale, line.top /= scale, line.right /= scale, line.bottom /= scale;
                }
                lines.push_back(std::move(line));
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api_->Clear();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return {ArrangeLines(std::move(lines)), took.count()};
}

}  // namespace varn::ocrd
