#include "ocrd/recognition/WorkerPool.h"

#include <exception>
#include <stdexcept>

namespace varn::ocrd {

WorkerPool::WorkerPool(int workers, size_t queueLimit, const MakeRecognizer& make)
    : queueLimit_(queueLimit), spare_(workers) {
    std::mutex readyMutex;
    std::condition_variable readyWake;
    int ready = 0;
    std::string failure;
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back([&, this] {
            std::unique_ptr<Recognizer> recognizer;
            try {
                recognizer = make(spare_);
            } catch (const std::exception& e) {
                std::lock_guard lock(readyMutex);
                failure = e.what();
            }
            {
                // Notified under the lock: the constructor's locals are gone
                // as soon as it sees the last worker ready.
                std::lock_guard lock(readyMutex);
                ++ready;
                readyWake.notify_all();
            }
            if (recognizer) Run(*recognizer);
        });
    }
    std::unique_lock lock(readyMutex);
    readyWake.wait(lock, [&] { return ready == workers; });
    if (!failure.empty()) {
        lock.unlock();
        Stop();
        throw std::runtime_error(failure);
    }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void WorkerPool::Cancel() {
    // Destroyed once the lock is released: a task's captures may take locks
    // of their own on the way out.
    std::deque<Task> dropped;
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    dropped.swap(queue_);
    // Under the lock, so that no worker ends and takes its recognizer with
    // it meanwhile; an idle one is interrupted too, which costs nothing.
    for (Recognizer* recognizer : recognizers_) recognizer->Interrupt();
}

bool WorkerPool::TrySubmit(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || cancelled_ || queue_.size() >= queueLimit_) return false;
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

WorkerPool::Load WorkerPool::load() {
    std::lock_guard lock(mutex_);
    return {queue_.size(), busy_, threads_.size()};
}

void WorkerPool::Run(Recognizer& recognizer) {
    {
        std::lock_guard lock(mutex_);
        recognizers_.push_back(&recognizer);
    }
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tasks already accepted are finished: their clients are waiting.
            if (queue_.empty()) {
                std::erase(recognizers_, &recognizer);
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            spare_.Occupy();
        }
        task(recognizer);
        {
            std::lock_guard lock(mutex_);
            spare_.Release();
            --busy_;
        }
    }
}

}  // namespace varn::ocrd
