#pragma once
// Recognition. A Recognizer belongs to one worker thread at a time; the
// Tesseract one is loaded once when its worker starts and reused for every
// request that worker takes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/Deadline.h"
#include "ocrd/Picture.h"
#include "ocrd/Replies.h"

namespace tesseract {
class TessBaseAPI;
}

namespace varn::ocrd {

struct Recognition {
    std::vector<TextLine> lines;  // arranged (ArrangeLines)
    double tesseractMs = 0;       // Tesseract's own share of the work
};

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // RequestError for a picture that cannot be decoded, and for one whose
    // decoding and recognition run past the deadline.
    virtual Recognition Recognize(std::string_view picture, const Deadline& deadline) = 0;
};

class TesseractEngine : public Recognizer {
public:
    // Throws std::runtime_error when the language data cannot be loaded.
    TesseractEngine(const std::string& lang, uint64_t pixelLimit);
    ~TesseractEngine() override;
    Recognition Recognize(std::string_view picture, const Deadline& deadline) override;

    // The two halves of Recognize after decoding. Prepare makes the grey
    // (and, for small captures, doubled) picture Tesseract reads and tells
    // its scale; RecognizePrepared is Tesseract's own work alone, which the
    // overhead benchmark holds a whole request against.
    struct Prepared {
        PixPtr pix;
        int scale = 1;
    };
    static Prepared Prepare(Pix* pix);
    Recognition RecognizePrepared(const Prepared& prepared, const Deadline& deadline = {});

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    uint64_t pixelLimit_;
};

}  // namespace varn::ocrd
