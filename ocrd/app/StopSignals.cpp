/*
 * Turns stop signals into plain calls on one watcher thread, which sits in sigwait until a blocked
 * signal arrives. The watcher and Finished share two flags under the mutex. Finished raises its
 * flag before it wakes the watcher, so the watcher finds it set whichever wait it is in.
 */
#include "ocrd/app/StopSignals.h"

#include <pthread.h>
#include <unistd.h>

namespace varn::ocrd {

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // Finished's own wake-up for a watcher that no signal has woken.
    sigaddset(&signals_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
    // Destroying a thread that is still joinable would terminate the process.
    if (watcher_.joinable()) Finished();
}

void StopSignals::Watch(std::function<void()> stop, std::function<void()> late, std::chrono::milliseconds deadline) {
    watcher_ = std::thread([this, stop = std::move(stop), late = std::move(late), deadline] {
        for (int sig = 0;;) {
            sigwait(&signals_, &sig);
            if (sig != SIGUSR1) break;
            // Serving has ended by itself; another sender is ignored.
            std::lock_guard lock(mutex_);
            if (finished_) return;
        }
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stop();
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, deadline, [this] { return finished_; })) late();
    });
}

void StopSignals::Finished() {
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        stopped = stopped_;
    }
    wake_.notify_all();
    // Being blocked, the signal stays pending until sigwait takes it, even if the watcher has not
    // got there yet.
    if (!stopped) kill(getpid(), SIGUSR1);
    if (watcher_.joinable()) watcher_.join();
}

}  // namespace varn::ocrd
