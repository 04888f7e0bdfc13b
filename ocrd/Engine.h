#pragma once
// Recognition. A Recognizer belongs to one worker thread at a time; the
// Tesseract one is loaded once when its worker starts and reused for every
// request that worker takes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/Picture.h"
#include "ocrd/Replies.h"

namespace tesseract {
class TessBaseAPI;
}

namespace varn::ocrd {

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // The picture's lines, arranged (ArrangeLines); RequestError for a
    // picture that cannot be decoded.
    virtual std::vector<TextLine> Recognize(std::string_view picture) = 0;
};

class TesseractEngine : public Recognizer {
public:
    // Throws std::runtime_error when the language data cannot be loaded.
    TesseractEngine(const std::string& lang, uint64_t pixelLimit);
    ~TesseractEngine() override;
    std::vector<TextLine> Recognize(std::string_view picture) override;

    // Recognition of an already decoded picture, without the decoding: what
    // the overhead benchmark holds a request against.
    std::vector<TextLine> RecognizePix(Pix* pix);

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    uint64_t pixelLimit_;
};

}  // namespace varn::ocrd
