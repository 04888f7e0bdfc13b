#pragma once
// When a recognition must give up: at a point in time, or as soon as the
// service is stopping. Checked between the steps of a recognition.
#include <atomic>
#include <chrono>

namespace varn::ocrd {

struct Deadline {
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* cancel = nullptr;

    bool Passed() const {
        return (cancel && cancel->load(std::memory_order_relaxed)) || std::chrono::steady_clock::now() >= at;
    }
};

}  // namespace varn::ocrd
