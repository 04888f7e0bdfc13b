#include "ocrd/engine/PpOcrEngine.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <leptonica/allheaders.h>
#include <onnxruntime_cxx_api.h>

#include "ocrd/engine/PpOcr.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/recognition/RequestError.h"
#include "ocrd/text/Lines.h"

namespace varn::ocrd {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ONNX Runtime wants one environment per process, shared by every session.
Ort::Env& Environment() {
    static Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "readlet-ocrd");
    return env;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One network with its input and output names.
class Network {
public:
    Network(const std::string& path, const Ort::SessionOptions& options) try
        : session_(Environment(), path.c_str(), options) {
        Ort::AllocatorWithDefaultOptions allocator;
        input_ = session_.GetInputNameAllocated(0, allocator).get();
        output_ = session_.GetOutputNameAllocated(0, allocator).get();
    } catch (const Ort::Exception& e) {
        throw std::runtime_error("cannot load the model " + path + ": " + e.what());
    }

    // Runs the network on one picture, three planes (blue, green and red)
    // of `height` rows and `width` columns; its first output, values and
    // shape.
    Ort::Value Run(std::vector<float>& planes, int64_t height, int64_t width) {
        const int64_t shape[4] = {1, 3, height, width};
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        Ort::Value input = Ort::Value::CreateTensor<float>(memory, planes.data(), planes.size(), shape, 4);
        const char* in = input_.c_str();
        const char* out = output_.c_str();
        try {
            std::vector<Ort::Value> outputs = session_.Run(run_, &in, &input, 1, &out, 1);
            return std::move(outputs.front());
        } catch (const Ort::Exception&) {
            // Cut short between two of its nodes: the recognition ends as
            // at its deadline, whose cancel the interruption stands for.
            if (interrupted_.load()) throw RequestError(refusal::kTooLong);
            throw;
        }
    }

    // From another thread: the run under way fails at its next node, and
    // every later one at its first.
    void Interrupt() {
        interrupted_.store(true);
        run_.SetTerminate();
    }

private:
    Ort::Session session_;
    std::string input_, output_;
    Ort::RunOptions run_;
    std::atomic<bool> interrupted_{false};
};

Ort::SessionOptions SessionOptions() {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    options.AddConfigEntry("session.inter_op.allow_spinning", "0");
    // A memory pattern is planned and kept per input shape, and every
    // crop's width is another shape: the arena grew by 130 MB over one
    // page of long lines and kept it. Without, a run takes what it needs.
    options.DisableMemPattern();
    return options;
}

// What the pieces of one box read together.
struct BoxReading {
    std::string text;
    float lastConfidence = 0;
    double confidenceSum = 0;  // each piece's confidence times its characters
    size_t characters = 0;
    int pieces = 0;

    void Add(const ppocr::Reading& reading, std::string_view pieceText) {
        lastConfidence = reading.confidence;
        confidenceSum += static_cast<double>(reading.confidence) * static_cast<double>(reading.characters.size());
        characters += reading.characters.size();
        text = ppocr::JoinPieces(text, pieceText);
        ++pieces;
    }

    // A box read whole is as sure as its reading; one read in pieces, as
    // the mean of its characters.
    float Confidence() const {
        if (pieces <= 1) return lastConfidence;
        return characters ? static_cast<float>(confidenceSum / static_cast<double>(characters)) : 0;
    }
};

ppocr::RgbView ViewOf(Pix* pix) {
    return {pixGetData(pix),
            static_cast<int>(pixGetWidth(pix)),
            static_cast<int>(pixGetHeight(pix)),
            static_cast<int>(pixGetWpl(pix))};
}

}  // namespace

// The two networks and the recogniser's keys, with the steps that run them.
// Each step adds the time its network took to `engineMs`.
struct PpOcrEngine::Networks {
    Networks(const std::string& dir, const Ort::SessionOptions& options)
        : detector(dir + "/" + kPpOcrDetector, options),
          recogniser(dir + "/" + kPpOcrRecogniser, options),
          keys(ReadWhole(dir + "/" + kPpOcrKeys)) {}

    // The text boxes the detector finds in the picture.
    std::vector<ppocr::Quad> Detect(const ppocr::RgbView& view, double& engineMs) {
        const ppocr::Size size{view.width, view.height};
        const ppocr::Size detection = ppocr::DetectionSize(size);
        std::vector<float> planes = ppocr::DetectionInput(view, detection);
        const auto start = Clock::now();
        Ort::Value map = detector.Run(planes, detection.height, detection.width);
        engineMs += MsSince(start);
        return ppocr::BoxesFromMap(map.GetTensorData<float>(), detection, size);
    }

    // The box's text and confidence; none when it reads as nothing or is
    // too doubtful to be text. A crop wider than the recogniser takes is
    // cut out and read a piece at a time, so that no more than one piece is
    // held.
    std::optional<ppocr::ReadBox> Read(const ppocr::RgbView& view, const ppocr::Quad& box, const Deadline& deadline,
                                       double& engineMs) {
        const ppocr::CropFrame frame = ppocr::FrameOf(box);
        if (frame.width == 0 || frame.height == 0) return std::nullopt;
        BoxReading read;
        for (int from = 0; from < frame.width;) {
            if (deadline.Passed()) throw RequestError(refusal::kTooLong);
            int width = std::min(frame.width - from, ppocr::MaxPieceWidth(frame.height));
            const ppocr::Crop crop = ppocr::CutOut(view, frame, from, width);
            if (from + width < frame.width) width = ppocr::PieceEnd(crop.view());
            from += width;
            ReadPiece({crop.pixels.data(), width, crop.height, crop.width}, read, engineMs);
        }
        if (read.Confidence() < ppocr::kMinConfidence || read.text.empty()) return std::nullopt;
        return ppocr::ReadBox{box, std::move(read.text), read.Confidence()};
    }

    // One piece of a box's crop through the recogniser, added to `read`.
    void ReadPiece(const ppocr::RgbView& piece, BoxReading& read, double& engineMs) {
        const ppocr::RecognitionWidths widths = ppocr::RecognitionWidth({piece.width, piece.height});
        std::vector<float> planes = ppocr::RecognitionInput(piece, widths);
        const auto start = Clock::now();
        Ort::Value scores = recogniser.Run(planes, ppocr::kRecognitionHeight, widths.padded);
        engineMs += MsSince(start);
        const std::vector<int64_t> shape = scores.GetTensorTypeAndShapeInfo().GetShape();
        if (shape.size() != 3 || static_cast<size_t>(shape[2]) != keys.classes())
            throw std::runtime_error("the recogniser's classes do not match its keys");
        const int steps = static_cast<int>(shape[1]);
        const ppocr::Reading reading = ppocr::DecodeCtc(scores.GetTensorData<float>(), steps, keys);
        read.Add(reading, ppocr::ReadingText(reading, piece, widths, steps));
    }

    Network detector, recogniser;
    ppocr::Keys keys;
};

PpOcrEngine::PpOcrEngine(const std::string& modelDir, uint64_t pixelLimit)
    : networks_(std::make_unique<Networks>(modelDir, SessionOptions())), pixelLimit_(pixelLimit) {}

PpOcrEngine::~PpOcrEngine() = default;

void PpOcrEngine::KeepToItself() { setenv("ORT_DISABLE_TELEMETRY", "1", 1); }

void PpOcrEngine::Interrupt() {
    networks_->detector.Interrupt();
    networks_->recogniser.Interrupt();
}

Recognition PpOcrEngine::Recognize(std::string_view picture, const Deadline& deadline) {
    const auto start = Clock::now();
    const PixPtr pix = DecodeColourPicture(picture, pixelLimit_);
    if (deadline.Passed()) throw RequestError(refusal::kTooLong);
    const ppocr::RgbView view = ViewOf(pix.get());
    Recognition result;
    std::vector<ppocr::ReadBox> read;
    for (const ppocr::Quad& box : networks_->Detect(view, result.engineMs)) {
        if (std::optional<ppocr::ReadBox> line = networks_->Read(view, box, deadline, result.engineMs))
            read.push_back(std::move(*line));
    }
    result.lines = ArrangeLines(ppocr::GroupLines(std::move(read)));
    result.recognitionMs = MsSince(start);
    return result;
}

}  // namespace varn::ocrd
