#pragma once
// What the service counts, and its rendering in the Prometheus text format
// (GET /metrics). Counters and histograms are recorded as requests finish,
// from any thread; the gauges are read from their owners at render time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocrd/protocols/Protocol.h"

namespace varn::ocrd {

// The gauges, sampled when the metrics are rendered.
struct Gauges {
    size_t queueLength = 0;
    size_t busyWorkers = 0;
    size_t workers = 0;
    size_t storedPictures = 0;
    size_t storedBytes = 0;
    uint64_t memoryBudget = 0;  // MemoryBudget.h; 0 when the service has none
    uint64_t memoryReserved = 0;
};

class Metrics {
public:
    // Upper bounds of the histogram buckets, in seconds: from a /healthz
    // answer to a large page under a full queue.
    static constexpr std::array<double, 12> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

    // The reasons shown from the start, at zero, before any happened.
    explicit Metrics(const std::vector<std::string_view>& knownReasons = {});

    // One finished request; engineSeconds, the engine's own time, < 0 when
    // no recognition ran.
    void Request(Protocol protocol, int status, double seconds, double engineSeconds);
    // A refusal by its short reason word; a refused request is also counted
    // by Request.
    void Refused(std::string_view reason);

    std::string Render(const Gauges& gauges) const;

private:
    struct Histogram {
        std::array<uint64_t, kBuckets.size()> buckets{};  // not cumulative
        uint64_t count = 0;
        double sum = 0;
        void Add(double seconds);
    };
    static constexpr size_t kModes = std::size(kAllProtocols);

    mutable std::mutex mutex_;
    std::map<std::pair<Protocol, int>, uint64_t> requests_;
    std::array<Histogram, kModes> requestTime_{};
    std::array<Histogram, kModes> engineTime_{};
    std::map<std::string, uint64_t, std::less<>> refusals_;
};

}  // namespace varn::ocrd
