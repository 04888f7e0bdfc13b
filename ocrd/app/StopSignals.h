#pragma once
// How the service stops: at SIGINT or SIGTERM it is asked to stop, and if
// the stop has not finished by a deadline the process ends anyway.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

namespace varn::ocrd {

class StopSignals {
public:
    // Blocks the stop signals for this thread and every thread started after
    // it, so only the watcher takes them: made first in main. A write to a
    // closed connection fails instead of raising SIGPIPE.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Starts the watcher. At the first stop signal it calls `stop`; if
    // Finished has not come within `deadline` after that, it calls `late`,
    // which ends the process.
    void Watch(std::function<void()> stop, std::function<void()> late, std::chrono::milliseconds deadline);
    // Serving has ended: ends the watcher.
    void Finished();
    // Whether a signal stopped the service (known once Finished returned).
    bool stopped() const { return stopped_; }

private:
    sigset_t signals_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool finished_ = false;
    bool stopped_ = false;
    std::thread watcher_;
};

}  // namespace varn::ocrd
