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

#include "ocrd/recognition/Recognizer.h"
#include "ocrd/recognition/SpareCores.h"

namespace varn::ocrd {

// Where the models and the keys file are, by their published names.
inline constexpr char kPpOcrDetector[] = "ch_PP-OCRv4_det_infer.onnx";
inline constexpr char kPpOcrRecogniser[] = "ch_PP-OCRv4_rec_infer.onnx";
inline constexpr char kPpOcrKeys[] = "ppocr_keys_v1.txt";

class PpOcrEngine : public Recognizer {
public:
    // As the engine option, the start line and the log name it.
    static constexpr std::string_view kName = "ppocr";

    // The ONNX Runtime we carry sends usage reports to its vendor and keeps
    // a device id under the home folder unless its environment says no; a
    // studio's service reports to no one. Call before any thread starts:
    // it sets the process's environment.
    static void KeepToItself();

    // What a picture costs while it is read, at most, per pixel: the
    // decoded picture (4) and what the engine works with beside it, on top
    // of the picture's own bytes and its decoder's buffer (PictureHeader).
    // Measured by ocrd/bench/ocrd_memory.py (4.4 at most); the service's
    // memory budget reserves it.
    static constexpr uint64_t kBytesPerPixel = 5;
    // What a worker keeps beyond its loaded models once it has read a full
    // page, whatever the picture: ONNX Runtime's arena after the detector's
    // largest run (960x960; 161 MiB measured) and a crop of the widest
    // piece.
    static constexpr uint64_t kWorkingBytes = uint64_t{176} << 20;

    // Reads its boxes side by side on the cores it can borrow from `spare`
    // (none when null). Throws std::runtime_error when a model, the keys or
    // OpenCC's tables cannot be loaded.
    PpOcrEngine(const std::string& modelDir, uint64_t pixelLimit, SpareCores* spare = nullptr);
    ~PpOcrEngine() override;
    Recognition Recognize(std::string_view picture, const Deadline& deadline) override;
    // Ends the networks' runs, the one under way at its next node.
    void Interrupt() override;

    // The networks and what goes with them; named here so that the steps
    // that run them can take them.
    struct Networks;

private:
    std::unique_ptr<Networks> networks_;
    uint64_t pixelLimit_;
    SpareCores* spare_;
};

}  // namespace varn::ocrd
