#pragma once
// The ppocr engine: PP-OCRv4's text detector and recogniser through ONNX
// Runtime (PpOcr.h has the steps around them). A worker loads the two
// networks once and runs them on its own thread, one intra-op thread each:
// on a machine with a worker per core, more threads only take another
// worker's core.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ocrd/Recognizer.h"

namespace varn::ocrd {

// Where the models and the keys file are, by their published names.
inline constexpr char kPpOcrDetector[] = "ch_PP-OCRv4_det_infer.onnx";
inline constexpr char kPpOcrRecogniser[] = "ch_PP-OCRv4_rec_infer.onnx";
inline constexpr char kPpOcrKeys[] = "ppocr_keys_v1.txt";

class PpOcrEngine : public Recognizer {
public:
    // Throws std::runtime_error when a model or the keys cannot be loaded.
    PpOcrEngine(const std::string& modelDir, uint64_t pixelLimit);
    ~PpOcrEngine() override;
    Recognition Recognize(std::string_view picture, const Deadline& deadline) override;

private:
    struct Networks;
    std::unique_ptr<Networks> networks_;
    uint64_t pixelLimit_;
};

}  // namespace varn::ocrd
