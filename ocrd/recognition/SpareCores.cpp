/*
 * Shares n jobs between the calling thread and borrowed cores through one atomic counter, so a
 * slow job delays no other claim.
 */
#include "ocrd/recognition/SpareCores.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace varn::ocrd {

void RunShared(size_t n, SpareCores* spare, const std::function<void(size_t, bool)>& job) {
    std::atomic<size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    const auto work = [&](bool helper) {
        // Only helpers give way; the caller carries on, so the remaining jobs still have a thread
        // when every core is called back.
        while (!(helper && spare->Wanted())) {
            const size_t i = next.fetch_add(1);
            if (i >= n) return;
            try {
                job(i, helper);
            } catch (...) {
                std::lock_guard lock(failed);
                if (!failure) failure = std::current_exception();
                // Later claims now fail, while jobs already begun run to their end.
                next = n;
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    while (spare && helpers.size() + 1 < n && spare->TryBorrow()) {
        helpers.emplace_back([&] {
            work(true);
            spare->Return();
        });
    }
    work(false);
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace varn::ocrd
