#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ocrd/recognition/RequestError.h"
#include "ocrd/recognition/WorkerPool.h"

using namespace varn::ocrd;

namespace {

// Answers the picture's text as its one line, once released.
class GatedRecognizer : public Recognizer {
public:
    explicit GatedRecognizer(std::shared_future<void> gate) : gate_(std::move(gate)) {}
    Recognition Recognize(std::string_view picture, const Deadline&) override {
        gate_.wait();
        return {{{std::string(picture)}}, 0};
    }

private:
    std::shared_future<void> gate_;
};

// Reads nothing: once it has begun it waits to be interrupted, then gives
// up as an engine does at a passed deadline.
class StuckRecognizer : public Recognizer {
public:
    explicit StuckRecognizer(std::atomic<int>& begun) : begun_(begun) {}
    Recognition Recognize(std::string_view, const Deadline&) override {
        ++begun_;
        std::unique_lock lock(mutex_);
        // Bounded only so that a missing interrupt fails rather than hangs.
        if (!wake_.wait_for(lock, std::chrono::minutes(1), [this] { return interrupted_; })) return {};
        throw RequestError(refusal::kTooLong);
    }
    void Interrupt() override {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        wake_.notify_all();
    }

private:
    std::atomic<int>& begun_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

}  // namespace

TEST(WorkerPool, QueueIsBoundedAndAcceptedTasksAllFinish) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> made{0};
    std::vector<std::future<std::string>> results;
    {
        WorkerPool pool(2, 3, [&](SpareCores&) {
            ++made;
            return std::make_unique<GatedRecognizer>(gate);
        });
        EXPECT_EQ(made.load(), 2);  // one recognizer per worker, made before the pool is ready

        std::atomic<int> started{0};
        auto submit = [&](const std::string& text) {
            auto done = std::make_shared<std::promise<std::string>>();
            results.push_back(done->get_future());
            return pool.TrySubmit([text, done, &started](Recognizer& r) {
                ++started;
                done->set_value(r.Recognize(text, {}).lines.at(0).text);
            });
        };
        // Two run (and block), three wait; the sixth finds the queue full.
        ASSERT_TRUE(submit("a") && submit("b"));
        while (started.load() < 2) std::this_thread::yield();
        EXPECT_TRUE(submit("c") && submit("d") && submit("e"));
        EXPECT_FALSE(submit("f"));
        results.pop_back();
        open.set_value();
        // Leaving the scope stops the pool, which still finishes what it took.
    }
    std::string all;
    for (auto& r : results) all += r.get();
    EXPECT_EQ(all.size(), 5u);
    for (const char c : std::string("abcde")) EXPECT_NE(all.find(c), std::string::npos) << c;
}

TEST(WorkerPool, AFailingRecognizerFailsTheStart) {
    std::atomic<int> calls{0};
    EXPECT_THROW(WorkerPool(3,
                            1,
                            [&](SpareCores&) -> std::unique_ptr<Recognizer> {
                                if (++calls == 2) throw std::runtime_error("no language data");
                                return std::make_unique<GatedRecognizer>(std::shared_future<void>());
                            }),
                 std::runtime_error);
}

TEST(WorkerPool, AnIdleWorkersCoreIsLentOnlyUntilAWorkerNeedsIt) {
    SpareCores cores(2);
    cores.Occupy();  // one worker busy
    EXPECT_FALSE(cores.Wanted());
    EXPECT_TRUE(cores.TryBorrow());   // its sibling's core
    EXPECT_FALSE(cores.TryBorrow());  // there is no third
    cores.Occupy();                   // the sibling takes a task
    EXPECT_TRUE(cores.Wanted());
    cores.Return();
    EXPECT_FALSE(cores.Wanted());
    EXPECT_FALSE(cores.TryBorrow());
    cores.Release(), cores.Release();
    EXPECT_TRUE(cores.TryBorrow() && cores.TryBorrow());
}

namespace {

// Notes whether it could borrow a core while it ran.
class BorrowingRecognizer : public Recognizer {
public:
    BorrowingRecognizer(SpareCores& cores, std::shared_future<void> gate, std::atomic<int>& tried)
        : cores_(cores), gate_(std::move(gate)), tried_(tried) {}
    Recognition Recognize(std::string_view, const Deadline&) override {
        const bool borrowed = cores_.TryBorrow();
        ++tried_;
        gate_.wait();
        if (borrowed) cores_.Return();
        return {{{borrowed ? "lent" : "none"}}, 0};
    }

private:
    SpareCores& cores_;
    std::shared_future<void> gate_;
    std::atomic<int>& tried_;
};

}  // namespace

TEST(WorkerPool, ARecognitionAloneMayBorrowItsIdleSiblingsCore) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> tried{0};
    WorkerPool pool(2, 2, [&](SpareCores& cores) { return std::make_unique<BorrowingRecognizer>(cores, gate, tried); });
    std::promise<std::string> first, second;
    ASSERT_TRUE(pool.TrySubmit([&](Recognizer& r) { first.set_value(r.Recognize("", {}).lines.at(0).text); }));
    while (tried.load() < 1) std::this_thread::yield();
    // The first borrowed the idle worker's core; the second worker, busy now,
    // leaves nothing to lend.
    ASSERT_TRUE(pool.TrySubmit([&](Recognizer& r) { second.set_value(r.Recognize("", {}).lines.at(0).text); }));
    while (tried.load() < 2) std::this_thread::yield();
    open.set_value();
    EXPECT_EQ(first.get_future().get(), "lent");
    EXPECT_EQ(second.get_future().get(), "none");
}

// A stop cannot wait for a recognition stuck in one long step (a network
// run), nor for the tasks queued behind it.
TEST(WorkerPool, CancelInterruptsRunningTasksAndDropsWaitingOnes) {
    std::atomic<int> begun{0};
    WorkerPool pool(2, 2, [&](SpareCores&) { return std::make_unique<StuckRecognizer>(begun); });
    std::vector<std::future<std::string>> running;
    for (int i = 0; i < 2; ++i) {
        auto outcome = std::make_shared<std::promise<std::string>>();
        running.push_back(outcome->get_future());
        ASSERT_TRUE(pool.TrySubmit([outcome](Recognizer& r) {
            try {
                r.Recognize("", {});
                outcome->set_value("read");
            } catch (const RequestError& e) {
                outcome->set_value(std::string(e.reason()));
            }
        }));
    }
    while (begun.load() < 2) std::this_thread::yield();
    // Two wait behind them; what they hold goes with them.
    std::atomic<int> ran{0};
    auto held = std::make_shared<int>();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.TrySubmit([&ran, held](Recognizer&) { ++ran; }));
    EXPECT_EQ(held.use_count(), 3);

    pool.Cancel();
    EXPECT_EQ(held.use_count(), 1);
    for (auto& outcome : running) EXPECT_EQ(outcome.get(), refusal::kTooLong.reason);
    EXPECT_FALSE(pool.TrySubmit([&ran](Recognizer&) { ++ran; }));
    pool.Stop();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(begun.load(), 2);
}
