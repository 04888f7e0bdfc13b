#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <exception>
#include <iterator>
#include <string>
#include <thread>

#include "ocrd/engine/PpOcrEngine.h"
#include "ocrd/recognition/RequestError.h"

using namespace varn::ocrd;

namespace {

constexpr uint64_t kEnginePixelLimit = 40'000'000;

std::string CaptureBytes() {
    std::ifstream in(std::string(OCRD_TEST_DATA) + "/capture.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The reason word of the refusal the recognition threw, "read" when it
// read, "failed: ..." for any other error.
std::string OutcomeOf(PpOcrEngine& engine, const std::string& picture) {
    try {
        engine.Recognize(picture, {});
        return "read";
    } catch (const RequestError& e) {
        return std::string(e.reason());
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
}

}  // namespace

// The stop interrupts an engine from another thread while it reads: its
// network runs end there and then, and the recognition gives up as at its
// deadline (which the stop turns into its own refusal), not as a failure.
// The deadline it was given has no cancel flag: only the interruption can
// end it.
TEST(PpOcrEngine, AnInterruptedEngineGivesUpAsAtItsDeadline) {
    PpOcrEngine engine(OCRD_MODEL_DIR, kEnginePixelLimit);
    const std::string picture = CaptureBytes();
    ASSERT_FALSE(engine.Recognize(picture, {}).lines.empty());

    std::atomic<bool> reading{false}, interrupted{false};
    std::string outcome;
    std::thread reader([&] {
        // Reads the picture over and over, so that the interruption lands
        // inside a network run or between two, wherever it comes; a run
        // begun after it must not read.
        for (bool late = false; !late;) {
            late = interrupted.load();
            reading = true;
            if ((outcome = OutcomeOf(engine, picture)) != "read") return;
        }
    });
    while (!reading.load()) std::this_thread::yield();
    engine.Interrupt();
    interrupted = true;
    reader.join();
    EXPECT_EQ(outcome, refusal::kTooLong.reason);
    // There is no undoing it: a later recognition gives up at once.
    EXPECT_EQ(OutcomeOf(engine, picture), refusal::kTooLong.reason);
}
