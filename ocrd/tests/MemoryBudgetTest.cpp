/*
 * Tests the accounting of a MemoryBudget and the functions that work out how large a budget should
 * be. Reservations are taken in sequence and from several threads, and the reserved total is
 * checked against what is still held. The limits of the cgroup and the machine are read below a
 * root folder that the caller names, so FakeRoot lays out small copies of the /proc and /sys files
 * in a temporary folder. The last test checks the default budget derived from such a limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ocrd/recognition/MemoryBudget.h"
#include "tests/support/TempDir.h"

using namespace varn::ocrd;
using Outcome = MemoryBudget::Outcome;

TEST(MemoryBudget, ReservesWhatFitsAndGivesItBackOnce) {
    MemoryBudget budget(100);
    // Each step: bytes asked, the outcome, and what is reserved after it.
    struct Step {
        uint64_t bytes;
        Outcome outcome;
        uint64_t reserved;
    } steps[] = {
        {60, Outcome::Granted, 60},
        {50, Outcome::Spent, 60},     // would pass the budget beside the first
        {40, Outcome::Granted, 100},  // fills it exactly
        {1, Outcome::Spent, 100},
        {101, Outcome::TooLarge, 100},  // could never fit, however long it waited
        {0, Outcome::Granted, 100},
    };
    // Keeps each reservation alive past its step; otherwise the bytes would go back at the end of
    // the loop body. The index is the step's number, so held[0] has 60 bytes, held[1] is a refused
    // one and held[2] has 40. Moving them as the vector grows must not release anything.
    std::vector<MemoryBudget::Reservation> held;
    for (const Step& s : steps) {
        MemoryBudget::Answer answer = budget.TryReserve(s.bytes);
        EXPECT_EQ(answer.outcome, s.outcome) << s.bytes;
        EXPECT_EQ(answer.reservation.bytes(), s.outcome == Outcome::Granted ? s.bytes : 0) << s.bytes;
        held.push_back(std::move(answer.reservation));
        EXPECT_EQ(budget.reserved(), s.reserved) << s.bytes;
    }
    // A refused or empty reservation gives nothing back; a granted one gives
    // its bytes back once, however often it is released or moved.
    held[1].Release();
    EXPECT_EQ(budget.reserved(), 100U);
    // Moving hands over the duty to give the bytes back, so releasing held[0] afterwards changes
    // nothing. The first release of the new owner returns 60 of the 100 bytes and its second none.
    MemoryBudget::Reservation moved = std::move(held[0]);
    held[0].Release();
    EXPECT_EQ(budget.reserved(), 100U);
    moved.Release();
    moved.Release();
    EXPECT_EQ(budget.reserved(), 40U);
    held[2] = MemoryBudget::Reservation();  // assigning over a reservation releases it
    EXPECT_EQ(budget.reserved(), 0U);
    // Asking for the full 100 bytes works only if nothing is still reserved.
    EXPECT_EQ(budget.TryReserve(100).outcome, Outcome::Granted);  // gone with the temporary
    EXPECT_EQ(budget.reserved(), 0U);
}

// Reservations from many threads never take more than the budget together.
TEST(MemoryBudget, NeverOverspentUnderContention) {
    constexpr uint64_t kTotal = 1000;
    MemoryBudget budget(kTotal);
    std::atomic<uint64_t> held{0}, peak{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 100 to 399 bytes, so a single request can always fit, but four at
                // once can ask for up to 1596 of the 1000 and must then be held back.
                const uint64_t bytes = 100 + static_cast<uint64_t>((t * 37 + i * 11) % 300);
                MemoryBudget::Answer answer = budget.TryReserve(bytes);
                if (answer.outcome != Outcome::Granted) {
                    ++refused;
                    continue;
                }
                // The test's own count goes up after the grant and down before the reservation
                // ends with the loop body. It therefore never runs ahead of what the budget has
                // granted, and a peak above kTotal would be a real overspend.
                const uint64_t now = held += bytes;
                uint64_t seen = peak;
                // Raises the peak without a lock: a failed exchange loads the newer peak into
                // seen, and the loop ends once that is no smaller than this thread's value.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                held -= bytes;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(peak.load(), kTotal);
    EXPECT_EQ(budget.reserved(), 0U);
}

namespace {

// A root folder with the given files, as /proc and /sys show them.
class FakeRoot {
public:
    // Paths are given without a leading slash, because joining an absolute path to the folder
    // would replace the folder and point at the real system.
    explicit FakeRoot(const std::map<std::string, std::string>& files) {
        for (const auto& [path, text] : files) {
            std::filesystem::create_directories((dir_.Dir() / path).parent_path());
            dir_.Write(path, text);
        }
    }
    std::string path() const { return dir_.Dir().string(); }

private:
    varn::testing::TempDir dir_;
};

constexpr char kService[] = "sys/fs/cgroup/system.slice/readlet-ocrd.service/memory.max";
// The group above the service's own, where a limit binds the service too.
constexpr char kSlice[] = "sys/fs/cgroup/system.slice/memory.max";

}  // namespace

TEST(MemoryBudget, CgroupLimitIsTheSmallestOnTheWayUp) {
    // In cgroup v2 a process has one line, starting with "0::", and its path is looked up below
    // sys/fs/cgroup.
    const std::string v2 = "0::/system.slice/readlet-ocrd.service\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Empty means that no usable limit was found: "max", a missing file and text that is no
        // number all count as none. The root group's own memory.max is not used, even when it
        // holds a number.
        std::optional<uint64_t> limit;
    } cases[] = {
        {"the unit's MemoryMax", {{"proc/self/cgroup", v2}, {kService, "2147483648\n"}, {kSlice, "max\n"}}, 2147483648},
        {"a slice's limit above an unlimited unit",
         {{"proc/self/cgroup", v2}, {kService, "max\n"}, {kSlice, "1073741824\n"}},
         1073741824},
        {"the smaller of both", {{"proc/self/cgroup", v2}, {kService, "4096000\n"}, {kSlice, "1024000\n"}}, 1024000},
        {"no limit anywhere", {{"proc/self/cgroup", v2}, {kService, "max\n"}, {kSlice, "max\n"}}, std::nullopt},
        {"memory controller not enabled (no memory.max)", {{"proc/self/cgroup", v2}}, std::nullopt},
        {"a value that is no number", {{"proc/self/cgroup", v2}, {kService, "lots\n"}}, std::nullopt},
        {"cgroup v1 only",
         {{"proc/self/cgroup", "12:memory:/system.slice/readlet-ocrd.service\n1:name=systemd:/x\n"},
          {kService, "2147483648\n"}},
         std::nullopt},
        {"hybrid: v1 lines beside the v2 one",
         {{"proc/self/cgroup", "12:memory:/other\n" + v2}, {kService, "2147483648\n"}},
         2147483648},
        {"the root group (a container's namespace)",
         {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/memory.max", "1000\n"}},
         std::nullopt},
        {"no /proc/self/cgroup", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const FakeRoot root(c.files);
        EXPECT_EQ(CgroupMemoryLimit(root.path()), c.limit) << c.name;
    }
}

TEST(MemoryBudget, PhysicalMemoryFromMeminfo) {
    // The kernel's kB are units of 1024 bytes, so 16314188 kB are 16705728512 bytes. Another unit
    // gives no answer rather than a wrong size.
    const std::pair<std::string, std::optional<uint64_t>> cases[] = {
        {"MemTotal:       16314188 kB\nMemFree:         1000 kB\n", uint64_t{16314188} * 1024},
        {"MemFree:         1000 kB\n", std::nullopt},
        {"MemTotal:       16314188 MB\n", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        const FakeRoot root({{"proc/meminfo", text}});
        EXPECT_EQ(PhysicalMemory(root.path()), bytes) << text;
    }
    EXPECT_EQ(PhysicalMemory(FakeRoot({}).path()), std::nullopt);
    // This machine's own files are read too.
    EXPECT_GT(PhysicalMemory().value_or(0), 0U);
    EXPECT_GT(ResidentBytes(), 0U);
}

TEST(MemoryBudget, DefaultBudgetLeavesRoomBesideTheFixedCost) {
    constexpr uint64_t kMiB = 1 << 20;
    // The budget is three quarters of what the fixed cost leaves, but at least one picture: (2048
    // - 448) * 3/4 = 1200 MiB. In the second row 124 MiB are left and three quarters of that is
    // 93, so the 320 of one picture are used. In the third the difference would be negative, which
    // unsigned numbers can't hold, and the result is again one picture.
    const struct {
        uint64_t limit, fixed, onePicture, budget;
    } cases[] = {
        {2048 * kMiB, 448 * kMiB, 320 * kMiB, 1200 * kMiB},  // the unit: a quarter left to the bodies
        {1024 * kMiB, 900 * kMiB, 320 * kMiB, 320 * kMiB},   // too tight: one picture at a time
        {256 * kMiB, 512 * kMiB, 320 * kMiB, 320 * kMiB},    // the fixed cost alone passes the limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultBudget(c.limit, c.fixed, c.onePicture), c.budget) << c.limit / kMiB << " " << c.fixed / kMiB;
}
