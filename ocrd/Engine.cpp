#include "ocrd/Engine.h"

#include <stdexcept>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "ocrd/Picture.h"

namespace varn::ocrd {
namespace {

// Screen text is small (12 to 16 px glyphs) and the LSTM models were
// trained on larger print; doubling small captures reads them better.
// Large captures already carry enough pixels per glyph.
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

std::vector<TextLine> TesseractEngine::Recognize(std::string_view picture) {
    PixPtr pix = DecodePicture(picture, pixelLimit_);
    return RecognizePix(pix.get());
}

std::vector<TextLine> TesseractEngine::RecognizePix(Pix* source) {
    PixPtr gray(pixConvertTo8(source, 0));
    if (!gray) throw std::runtime_error("cannot convert the picture to grey");
    const uint64_t pixels = static_cast<uint64_t>(pixGetWidth(gray.get())) * pixGetHeight(gray.get());
    const int scale = pixels < kUpscaleBelowPixels ? 2 : 1;
    PixPtr work = scale == 1 ? std::move(gray) : PixPtr(pixScaleGrayLI(gray.get(), scale, scale));
    if (!work) throw std::runtime_error("cannot scale the picture");

    api_->SetImage(work.get());
    api_->SetSourceResolution(kScreenDpi * scale);
    std::vector<TextLine> lines;
    if (api_->Recognize(nullptr) == 0) {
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
    return ArrangeLines(std::move(lines));
}

}  // namespace varn::ocrd
