/*
 * Keeps the sum of bytes reserved for pictures under a mutex, and reads the kernel's figures from
 * which a budget can be sized. TryReserve adds to the sum and hands out a Reservation; destroying,
 * releasing or overwriting that one gives the bytes back through Give. A reservation holds a plain
 * pointer to its budget, so the budget must outlive it. The readers of kernel files report an
 * unreadable file or number as no value, or as 0 for ResidentBytes.
 */
#include "ocrd/recognition/MemoryBudget.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

namespace varn::ocrd {

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // Bytes already held go back first, or they would stay counted for good; clearing the
        // other's pointer below keeps the moved bytes from being given back twice.
        Release();
        budget_ = other.budget_, bytes_ = other.bytes_;
        other.budget_ = nullptr;
    }
    return *this;
}

void MemoryBudget::Reservation::Release() {
    if (budget_) budget_->Give(bytes_);
    // The null pointer turns a second call, such as the destructor's after an explicit Release,
    // into a no-op.
    budget_ = nullptr;
}

MemoryBudget::Answer MemoryBudget::TryReserve(uint64_t bytes) {
    if (bytes > total_) return {Outcome::TooLarge, {}};
    std::lock_guard lock(mutex_);
    // Compared by subtraction because reserved_ + bytes could overflow; reserved_ never exceeds
    // total_, so this cannot wrap. With a total of 100 and 70 reserved, 30 is granted and 31 is
    // Spent.
    if (bytes > total_ - reserved_) return {Outcome::Spent, {}};
    reserved_ += bytes;
    return {Outcome::Granted, Reservation(this, bytes)};
}

uint64_t MemoryBudget::reserved() {
    std::lock_guard lock(mutex_);
    return reserved_;
}

void MemoryBudget::Give(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    reserved_ -= bytes;
}

namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A whole decimal number filling `text` up to an optional line end.
std::optional<uint64_t> Decimal(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the loop cannot
    // overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

std::optional<uint64_t> CgroupMemoryLimit(const std::string& root) {
    const std::string base = root.ends_with('/') ? root : root + "/";
    const std::optional<std::string> self = ReadWhole(base + "proc/self/cgroup");
    if (!self) return std::nullopt;
    // cgroup v2 has the one line "0::/path"; v1 lists its hierarchies.
    std::string_view lines = *self, group;
    bool found = false;
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
        // Dropping three characters keeps the leading slash: "0::/a/b" gives "/a/b".
        if (line.starts_with("0::/")) group = line.substr(3), found = true;
    }
    if (!found) return std::nullopt;
    // The root group has no memory.max; every group below it may.
    std::optional<uint64_t> limit;
    // Climbs from the group to its ancestors, whose limits bind it too: "/a/b" is read, then "/a",
    // then the loop ends at the root.
    for (;;) {
        while (group.size() > 1 && group.back() == '/') group.remove_suffix(1);
        if (group.size() <= 1) break;
        const std::optional<std::string> max = ReadWhole(base + "sys/fs/cgroup" + std::string(group) + "/memory.max");
        // "max": no limit at this level.
        const std::optional<uint64_t> here = max ? Decimal(*max) : std::nullopt;
        // A level that is unreadable or says "max" leaves the smallest limit so far untouched.
        if (here && (!limit || *here < *limit)) limit = here;
        group = group.substr(0, group.rfind('/'));
    }
    return limit;
}

std::optional<uint64_t> PhysicalMemory(const std::string& root) {
    const std::string base = root.ends_with('/') ? root : root + "/";
    const std::optional<std::string> info = ReadWhole(base + "proc/meminfo");
    if (!info) return std::nullopt;
    constexpr std::string_view kTotal = "MemTotal:";
    const size_t at = info->find(kTotal);
    if (at == std::string::npos) return std::nullopt;
    std::string_view value = std::string_view(*info).substr(at + kTotal.size());
    value = value.substr(0, value.find('\n'));
    while (value.starts_with(' ')) value.remove_prefix(1);
    if (!value.ends_with(" kB")) return std::nullopt;
    value.remove_suffix(3);
    const std::optional<uint64_t> kib = Decimal(value);
    if (!kib) return std::nullopt;
    // The kernel's kB are units of 1024 bytes: "16 kB" gives 16384.
    return *kib * 1024;
}

uint64_t ResidentBytes() {
    const std::optional<std::string> status = ReadWhole("/proc/self/status");
    if (!status) return 0;
    constexpr std::string_view kRss = "VmRSS:";
    const size_t at = status->find(kRss);
    if (at == std::string::npos) return 0;
    std::string_view value = std::string_view(*status).substr(at + kRss.size());
    value = value.substr(0, value.find('\n'));
    while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
    if (!value.ends_with(" kB")) return 0;
    value.remove_suffix(3);
    return Decimal(value).value_or(0) * 1024;
}

uint64_t DefaultBudget(uint64_t limit, uint64_t fixed, uint64_t onePicture) {
    // The comparison keeps the unsigned subtraction from wrapping. A limit of 1000 with 200 fixed
    // gives 600; if onePicture is 700, the result is 700.
    const uint64_t share =
        limit > fixed ? static_cast<uint64_t>(static_cast<double>(limit - fixed) * kPictureShare) : 0;
    return std::max(share, onePicture);
}

}  // namespace varn::ocrd
