#include "ocrd/engine/PpOcrEngine.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <leptonica/allheaders.h>
#include <onnxruntime_cxx_api.h>

#include "ocrd/engine/Orientation.h"
#include "ocrd/engine/PpOcr.h"
#include "ocrd/engine/Reading.h"
#include "ocrd/engine/Traditional.h"
#include "ocrd/recognition/Picture.h"
#include "ocrd/recognition/RequestError.h"
#include "ocrd/text/Lines.h"
#include "ocrd/text/Script.h"

namespace varn::ocrd {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// OpenCC's tables, where the build found them.
constexpr char kOpenCcDir[] = OCRD_OPENCC_DIR;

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

// Whether a box lies in a part of the picture, if only in part.
bool Within(const ppocr::Bounds& b, const ppocr::Rect& part) {
    return b.right >= static_cast<float>(part.left) && b.left <= static_cast<float>(part.left + part.width) &&
           b.bottom >= static_cast<float>(part.top) && b.top <= static_cast<float>(part.top + part.height);
}

ppocr::RgbView ViewOf(Pix* pix) {
    return {pixGetData(pix),
            static_cast<int>(pixGetWidth(pix)),
            static_cast<int>(pixGetHeight(pix)),
            static_cast<int>(pixGetWpl(pix))};
}

}  // namespace

// The two networks, the recogniser's keys and what each class is to
// Traditional text.
struct PpOcrEngine::Networks {
    Networks(const std::string& dir, const Ort::SessionOptions& options)
        : detector(dir + "/" + kPpOcrDetector, options),
          recogniser(dir + "/" + kPpOcrRecogniser, options),
          keys(ReadWhole(dir + "/" + kPpOcrKeys)),
          scripts(kOpenCcDir),
          classScripts(keys, scripts) {}

    Network detector, recogniser;
    ppocr::Keys keys;
    ChineseScripts scripts;
    ppocr::ClassScripts classScripts;
};

namespace {

// The steps of one recognition that run the networks; each adds the time
// its network took to `engineMs`.
class Reader {
public:
    Reader(PpOcrEngine::Networks& networks, const Deadline& deadline, SpareCores* spare, double& engineMs)
        : nets_(networks), deadline_(deadline), spare_(spare), engineMs_(engineMs) {}

    // Every box the detector finds in the view, read side by side on the
    // cores the reader can borrow; a line that may stand on its head is read
    // turned round too, and the surer reading kept. Only this thread's
    // network time counts: the others' runs lie within it.
    std::vector<ppocr::BoxRead> ReadAll(const ppocr::RgbView& view) {
        const std::vector<ppocr::Quad> quads = Detect(view);
        std::vector<ppocr::BoxRead> boxes(quads.size());
        RunShared(quads.size(), spare_, [&](size_t i, bool helper) {
            double* ms = helper ? nullptr : &engineMs_;
            boxes[i] = ReadBox(view, quads[i], ms);
            if (!ppocr::MayStandOnItsHead(boxes[i])) return;
            ppocr::BoxRead round = ReadBox(view, ppocr::TurnedRound(quads[i]), ms);
            round.round = true;
            if (round.Score() > boxes[i].Score()) boxes[i] = std::move(round);
        });
        return boxes;
    }

    // The boxes' readings put right for a Traditional capture, with the
    // glyphs they left out read on their own.
    void ReadAsTraditional(const ppocr::RgbView& view, std::vector<ppocr::BoxRead>& boxes) {
        for (ppocr::BoxRead& box : boxes)
            for (ppocr::PieceRead& piece : box.pieces) {
                ppocr::ReadAsTraditional(piece.reading, nets_.classScripts, nets_.keys);
                ReadMissed(view, box.frame, piece);
            }
    }

private:
    std::vector<ppocr::Quad> Detect(const ppocr::RgbView& view) {
        const ppocr::Size size{view.width, view.height};
        const ppocr::Size detection = ppocr::DetectionSize(size);
        std::vector<float> planes = ppocr::DetectionInput(view, detection);
        const auto start = Clock::now();
        Ort::Value map = nets_.detector.Run(planes, detection.height, detection.width);
        engineMs_ += MsSince(start);
        return ppocr::BoxesFromMap(map.GetTensorData<float>(), detection, size);
    }

    // A crop wider than the recogniser takes is cut out and read a piece at
    // a time, so that no more than one piece is held.
    ppocr::BoxRead ReadBox(const ppocr::RgbView& view, const ppocr::Quad& quad, double* ms) {
        ppocr::BoxRead box{quad, ppocr::FrameOf(quad), {}, false};
        if (box.frame.width == 0 || box.frame.height == 0) return box;
        for (int from = 0; from < box.frame.width;) {
            if (deadline_.Passed()) throw RequestError(refusal::kTooLong);
            const int width = std::min(box.frame.width - from, ppocr::MaxPieceWidth(box.frame.height));
            box.pieces.push_back(ReadPiece(view, box.frame, from, width, from + width < box.frame.width, ms));
            from += box.pieces.back().width;
        }
        return box;
    }

    // Columns [from, from + width) of the frame's crop through the
    // recogniser; a piece that a longer crop goes on after ends at its
    // palest column near the end.
    ppocr::PieceRead ReadPiece(const ppocr::RgbView& view, const ppocr::CropFrame& frame, int from, int width,
                               bool more, double* ms) {
        const ppocr::Crop crop = ppocr::CutOut(view, frame, from, width);
        ppocr::PieceRead piece{from, more ? ppocr::PieceEnd(crop.view()) : width, {}, 0, {}};
        const ppocr::RgbView cut{crop.pixels.data(), piece.width, crop.height, crop.width};
        piece.widths = ppocr::RecognitionWidth({cut.width, cut.height});
        std::vector<float> planes = ppocr::RecognitionInput(cut, piece.widths);
        const auto start = Clock::now();
        Ort::Value scores = nets_.recogniser.Run(planes, ppocr::kRecognitionHeight, piece.widths.padded);
        if (ms) *ms += MsSince(start);
        const std::vector<int64_t> shape = scores.GetTensorTypeAndShapeInfo().GetShape();
        if (shape.size() != 3 || static_cast<size_t>(shape[2]) != nets_.keys.classes())
            throw std::runtime_error("the recogniser's classes do not match its keys");
        piece.steps = static_cast<int>(shape[1]);
        piece.reading = ppocr::DecodeCtc(scores.GetTensorData<float>(), piece.steps, nets_.keys);
        return piece;
    }

    // Last first, so that each glyph's place still counts from the start.
    void ReadMissed(const ppocr::RgbView& view, const ppocr::CropFrame& frame, ppocr::PieceRead& piece) {
        const auto missed = ppocr::FindMissedGlyphs(piece.reading, piece.width, piece.widths, piece.steps);
        for (auto glyph = missed.rbegin(); glyph != missed.rend(); ++glyph) {
            if (deadline_.Passed()) throw RequestError(refusal::kTooLong);
            ppocr::PieceRead own =
                ReadPiece(view, frame, piece.from + glyph->from, glyph->to - glyph->from, false, &engineMs_);
            ppocr::ReadAsTraditional(own.reading, nets_.classScripts, nets_.keys);
            ppocr::InsertMissed(piece.reading, *glyph, own.reading);
        }
    }

    PpOcrEngine::Networks& nets_;
    const Deadline& deadline_;
    SpareCores* spare_;
    double& engineMs_;
};

// A part of the picture read again turned, and which of its boxes won.
struct TurnedReading {
    ppocr::TurnedPart part;
    std::vector<ppocr::BoxRead> boxes;
    std::vector<bool> keep;
};

// The parts of the picture that may hold columns or turned lines, each read
// turned; of each place's two readings one is kept (`keepUpright` for the
// upright boxes).
std::vector<TurnedReading> ReadTurnedParts(Reader& reader, const ppocr::RgbView& view,
                                           const std::vector<ppocr::BoxRead>& upright, std::vector<bool>& keepUpright) {
    std::vector<ppocr::Seen> seen;
    for (const ppocr::BoxRead& box : upright) seen.push_back(ppocr::SeenOf(box));
    std::vector<TurnedReading> turned;
    for (const ppocr::Rect& part : ppocr::SuspectParts(seen, view.width, view.height)) {
        TurnedReading side{ppocr::TurnLeft(view, part), {}, {}};
        side.boxes = reader.ReadAll(side.part.view());
        std::vector<size_t> inside;
        std::vector<ppocr::Seen> mine, theirs;
        for (size_t i = 0; i < upright.size(); ++i)
            if (Within(seen[i].bounds, part)) inside.push_back(i), mine.push_back(seen[i]);
        for (const ppocr::BoxRead& box : side.boxes) {
            theirs.push_back(ppocr::SeenOf(box));
            theirs.back().bounds = ppocr::BoundsOf(ppocr::FromTurned(box.quad, part));
        }
        const std::vector<bool> keep = ppocr::ChooseReadings(mine, theirs);
        for (size_t k = 0; k < inside.size(); ++k) keepUpright[inside[k]] = keepUpright[inside[k]] && keep[k];
        side.keep.assign(keep.begin() + static_cast<std::ptrdiff_t>(inside.size()), keep.end());
        turned.push_back(std::move(side));
    }
    return turned;
}

// The capture's script, from the characters of the boxes kept.
bool ReadsAsTraditional(const std::vector<ppocr::BoxRead>& upright, const std::vector<bool>& keepUpright,
                        const std::vector<TurnedReading>& turned, const ppocr::ClassScripts& scripts) {
    ScriptCount count;
    const auto add = [&](const std::vector<ppocr::BoxRead>& boxes, const std::vector<bool>& keep) {
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (!keep[i] || boxes[i].Confidence() < ppocr::kMinConfidence) continue;
            for (const ppocr::PieceRead& piece : boxes[i].pieces) ppocr::CountScripts(piece.reading, scripts, count);
        }
    };
    add(upright, keepUpright);
    for (const TurnedReading& side : turned) add(side.boxes, side.keep);
    return IsTraditional(count);
}

// The lines in reading order: the upright ones top to bottom, a block of
// lines on their heads where it starts, and the lines read across the
// picture in bands where they start.
std::vector<TextLine> AllLines(const ppocr::RgbView& view, const std::vector<ppocr::BoxRead>& upright,
                               const std::vector<bool>& keepUpright, const std::vector<TurnedReading>& turned) {
    std::vector<TextLine> lines = ArrangeLines(ppocr::LinesOf(view, upright, keepUpright, false));
    ppocr::PlaceBlock(lines, ppocr::LinesOf(view, upright, keepUpright, true));
    // Read turned left, a line read upright went down the picture; one read
    // on its head went up.
    std::vector<TextLine> down, up;
    for (const TurnedReading& side : turned) {
        for (TextLine& line : ppocr::LinesOf(side.part, side.boxes, side.keep, false)) down.push_back(std::move(line));
        for (TextLine& line : ppocr::LinesOf(side.part, side.boxes, side.keep, true)) up.push_back(std::move(line));
    }
    for (auto& band : ppocr::AcrossBands(std::move(down), true)) ppocr::PlaceBlock(lines, std::move(band));
    for (auto& band : ppocr::AcrossBands(std::move(up), false)) ppocr::PlaceBlock(lines, std::move(band));
    return lines;
}

}  // namespace

PpOcrEngine::PpOcrEngine(const std::string& modelDir, uint64_t pixelLimit, SpareCores* spare)
    : networks_(std::make_unique<Networks>(modelDir, SessionOptions())), pixelLimit_(pixelLimit), spare_(spare) {}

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
    Reader reader(*networks_, deadline, spare_, result.engineMs);
    std::vector<ppocr::BoxRead> upright = reader.ReadAll(view);
    std::vector<bool> keepUpright(upright.size(), true);
    std::vector<TurnedReading> turned = ReadTurnedParts(reader, view, upright, keepUpright);
    const bool traditional = ReadsAsTraditional(upright, keepUpright, turned, networks_->classScripts);
    if (traditional) {
        reader.ReadAsTraditional(view, upright);
        for (TurnedReading& side : turned) reader.ReadAsTraditional(side.part.view(), side.boxes);
    }
    result.lines = AllLines(view, upright, keepUpright, turned);
    if (traditional)
        for (TextLine& line : result.lines) line.text = networks_->scripts.ToTraditional(line.text);
    result.recognitionMs = MsSince(start);
    return result;
}

}  // namespace varn::ocrd
