#pragma once
// The cores a worker pool's idle workers leave unused. A recognition that
// runs while its siblings are idle may borrow their cores to read its boxes
// side by side; it gives each back as soon as a worker takes a task, so that
// under load every worker still has a core of its own and the pool's
// throughput is what it was.
#include <atomic>
#include <cstddef>
#include <functional>

namespace varn::ocrd {

class SpareCores {
public:
    // One core per worker.
    explicit SpareCores(int cores) : free_(cores) {}

    // A worker takes its core for a task, and gives it back after.
    void Occupy() { free_.fetch_sub(1); }
    void Release() { free_.fetch_add(1); }

    // A core no worker uses, lent to a recognition; false when none is free.
    [[nodiscard]] bool TryBorrow() {
        int free = free_.load();
        while (free > 0)
            if (free_.compare_exchange_weak(free, free - 1)) return true;
        return false;
    }
    void Return() { free_.fetch_add(1); }

    // Whether a worker needs a core that is lent out: more are taken than
    // there are.
    bool Wanted() const { return free_.load() < 0; }

private:
    std::atomic<int> free_;
};

// Runs job(i, helper) for every i in [0, n): on this thread, and on each
// core it can borrow from `spare` (none when null) while there is more than
// one job left for it. A borrowed core takes no further job once a worker
// wants it back. The first exception a job throws stops the others from
// taking more and is thrown here once every thread has stopped; `helper`
// tells a job whether it runs on a borrowed core.
void RunShared(size_t n, SpareCores* spare, const std::function<void(size_t i, bool helper)>& job);

}  // namespace varn::ocrd
