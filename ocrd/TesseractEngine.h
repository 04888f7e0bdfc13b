#pragma once
// The tesseract engine: Tesseract, loaded once when its worker starts and
// reused for every request that worker takes. It runs the pipeline of
// Pipeline.h and reads each text line on its own: automatic page
// segmentation splits wide-set lines and loses columns of labels.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/recognition/Picture.h"
#include "ocrd/Pipeline.h"
#include "ocrd/recognition/Recognizer.h"
#include "ocrd/text/Text.h"

namespace tesseract {
class TessBaseAPI;
}

namespace varn::ocrd {

class TesseractEngine : public Recognizer {
public:
    // What a picture costs while it is read, at most, per pixel, as
    // PpOcrEngine::kBytesPerPixel: Leptonica's decoding (a 16-bit PNG
    // twice over), the grey copies and the line analysis' working pictures
    // (16.8 measured for a 16-bit RGBA PNG).
    static constexpr uint64_t kBytesPerPixel = 17;

    // Throws std::runtime_error when the language data cannot be loaded.
    TesseractEngine(const std::string& lang, uint64_t pixelLimit);
    ~TesseractEngine() override;
    Recognition Recognize(std::string_view picture, const Deadline& deadline) override;

private:
    // Tesseract alone, in one page segmentation mode: the words of each line.
    std::vector<std::vector<Word>> ReadWords(Pix* pix, int mode, double scale, const Deadline& deadline);
    // One prepared band; a `block` may hold several lines. The mean
    // confidence of its words goes to `meanConfidence`.
    std::vector<TextLine> RecognizeLine(const PreparedLine& prepared, bool block, const Deadline& deadline,
                                        double& engineMs, double& meanConfidence);

    // Reads the Latin runs of each word again with the Latin model, and
    // keeps the more confident reading.
    void RereadLatin(Pix* line, double scale, const std::vector<bool>& inkColumns, const Deadline& deadline,
                     std::vector<std::vector<Word>>& found);

    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::unique_ptr<tesseract::TessBaseAPI> latin_;  // none when api_ reads Latin itself
    uint64_t pixelLimit_;
};

}  // namespace varn::ocrd
