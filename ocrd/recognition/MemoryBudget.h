#pragma once
// The memory the pictures in flight may take. A decoded picture costs many
// times its upload (a PNG of a blank page is kilobytes and decodes to
// 160 MB), so the service holds the sum of what the pictures it has taken
// will cost once decoded under a budget: each request reserves its share
// before it is queued and gives it back when its recognition is done. A
// request that finds the budget spent is refused at once (503, like a full
// queue); one that could never fit is refused outright (413).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace varn::ocrd {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t total) : total_(total) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Holds its bytes of the budget until it is destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation() { Release(); }
        void Release();
        uint64_t bytes() const { return budget_ ? bytes_ : 0; }

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    enum class Outcome { Granted, Spent, TooLarge };
    struct Answer {
        Outcome outcome;
        Reservation reservation;  // holds the bytes when granted
    };
    // Reserves `bytes` if they fit beside what is reserved now. TooLarge when
    // they exceed the whole budget, so that waiting would never help.
    Answer TryReserve(uint64_t bytes);

    uint64_t total() const { return total_; }
    uint64_t reserved();

private:
    void Give(uint64_t bytes);

    const uint64_t total_;
    std::mutex mutex_;
    uint64_t reserved_ = 0;
};

// The memory limit of the control group this process runs in (cgroup v2),
// with `root` standing for "/": /proc/self/cgroup names the group, and the
// smallest memory.max of it and of the groups above it is the limit. None
// under cgroup v1, outside any limited group, or when a file cannot be read.
std::optional<uint64_t> CgroupMemoryLimit(const std::string& root = "/");

// The machine's memory (MemTotal of `root`/proc/meminfo); none when unread.
std::optional<uint64_t> PhysicalMemory(const std::string& root = "/");

// This process's resident size now (VmRSS); 0 when unread.
uint64_t ResidentBytes();

// Of the memory the service may use, this share goes to the pictures in
// flight; the rest is left to the request bodies being read and everything
// else the HTTP side holds, which the budget does not count.
constexpr double kPictureShare = 0.75;

// The budget when none is given: the pictures' share of what `limit` leaves
// beside `fixed` (the loaded engines and the picture store at its
// fullest), but at least `onePicture`: under a limit too tight for the
// promise, pictures are read one at a time rather than none at all.
uint64_t DefaultBudget(uint64_t limit, uint64_t fixed, uint64_t onePicture);

}  // namespace varn::ocrd
