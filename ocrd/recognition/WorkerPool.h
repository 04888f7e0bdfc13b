#pragma once
// A fixed set of recognition workers, each owning one Recognizer made once
// when it starts, fed from a bounded queue. A request that finds the queue
// full is turned away at once (the service answers 503) rather than
// parked: waiting pictures are what would otherwise grow without bound.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ocrd/recognition/Recognizer.h"
#include "ocrd/recognition/SpareCores.h"

namespace varn::ocrd {

class WorkerPool {
public:
    using Task = std::function<void(Recognizer&)>;
    // Each recognizer may borrow the cores of the pool's idle workers.
    using MakeRecognizer = std::function<std::unique_ptr<Recognizer>(SpareCores&)>;

    // Starts `workers` threads, each making its recognizer, and returns once
    // all of them are ready. Throws std::runtime_error (after stopping the
    // others) when one cannot be made.
    WorkerPool(int workers, size_t queueLimit, const MakeRecognizer& make);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task; false when queueLimit tasks are already waiting, or
    // once the pool is cancelled.
    [[nodiscard]] bool TrySubmit(Task task);

    // What the pool is doing now, for the metrics.
    struct Load {
        size_t queued = 0, busy = 0, workers = 0;
    };
    Load load();

    // For a stop that cannot wait for recognitions: every running task is
    // told to give up (its deadline watches the flag, its recognizer is
    // interrupted), the waiting ones are dropped without running, and no
    // task is taken after. Whoever submitted a task answers its client
    // without it from then on.
    void Cancel();
    // Takes no more tasks, finishes those it took and ends the workers.
    void Stop();
    const std::atomic<bool>* cancelled() const { return &cancelled_; }

private:
    void Run(Recognizer& recognizer);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    size_t queueLimit_;
    bool stopping_ = false;
    size_t busy_ = 0;
    // The recognizers of the workers still running, for Cancel to interrupt.
    std::vector<Recognizer*> recognizers_;
    std::atomic<bool> cancelled_{false};
    SpareCores spare_;
    std::vector<std::thread> threads_;
};

}  // namespace varn::ocrd
