// Building the Baidu OCR request body from a capture file (read, Base64,
// URL-encode, form-encode), against a plain memcpy of as many bytes.
//
// Every heap allocation of the process is counted, so one build's peak can be
// compared with what it cannot do without: the capture and the body.
//
// Freed memory stays with the allocator (no mmap per large block, no trim),
// so repeated builds write to warm pages as memcpy does: the first touch of
// fresh pages costs far more than the encoding on some virtual machines, and
// it is paid once per run of the worker, not per byte encoded. Rates are per
// CPU second of this thread, so other load on the machine skews them less.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <random>
#include <string>

#include "tests/support/TempDir.h"
#include "worker/FormEncode.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void* Allocate(size_t n) {
    // A size header in front of each block keeps the count exact on free.
    auto* block = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (!block) throw std::bad_alloc();
    *block = n;
    const size_t live = g_live.fetch_add(n) + n;
    size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void Release(void* p) {
    if (!p) return;
    auto* block = reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    g_live.fetch_sub(*block);
    std::free(block);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

// A capture of the given size in a temporary folder, written once per size.
class CaptureFile {
public:
    explicit CaptureFile(size_t size) {
        std::mt19937 rng(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng() >> 24);
        path_ = dir_.Write("capture.bmp", bytes);
    }
    const std::u16string& Path() const { return path_; }

private:
    const varn::testing::TempDir dir_;
    std::u16string path_;
};

void FormBody(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const CaptureFile capture(size);
    const std::u16string path = capture.Path();

    // One untimed build to measure its peak above what was live before it.
    const size_t before = g_live.load();
    g_peak.store(before);
    size_t bodySize = varn::worker::BuildBaiduOcrBodyFromFile(path).size();
    const size_t peak = g_peak.load() - before;

    for (auto _ : state) {
        std::string body = varn::worker::BuildBaiduOcrBodyFromFile(path);
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["capture_plus_body"] = static_cast<double>(size + bodySize);
    state.counters["peak_ratio"] = static_cast<double>(peak) / static_cast<double>(size + bodySize);
}

void Memcpy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::string from(size, 'x');
    std::string to(size, '\0');
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

constexpr int64_t kMB = 1 << 20;

const int kKeepFreedMemory = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return 0;
}();

}  // namespace

BENCHMARK(FormBody)->Arg(6 * kMB)->Arg(24 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Arg(6 * kMB)->Arg(24 * kMB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
