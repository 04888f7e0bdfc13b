/*
 * Counts requests, refusals and durations under one mutex and writes them out as Prometheus text.
 * Request and Refused only update maps and fixed arrays, so recording stays short; the work of
 * building cumulative buckets and text falls to Render. Render holds the same mutex throughout, so
 * its counters and histograms belong to one moment, while the gauges come in ready sampled from
 * the caller.
 */
#include "ocrd/telemetry/Metrics.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace varn::ocrd {
namespace {

// The shortest of %.15g and %.17g that reads back as the same double, so a
// bucket bound shows as written. Prometheus reads this syntax, and the
// service never sets a locale that would print a decimal comma.
std::string Number(double v) {
    char text[32];
    // Tries 15 digits first: 0.1 then stays 0.1, where 17 would print 0.10000000000000001. A sum
    // such as 0.1 + 0.2 does not survive 15 digits and takes the longer form.
    std::snprintf(text, sizeof text, "%.15g", v);
    if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

void Head(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Gauge(std::string& out, const char* name, const char* help, uint64_t value) {
    Head(out, name, "gauge", help);
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

}  // namespace

Metrics::Metrics(const std::vector<std::string_view>& knownReasons) {
    // A repeated reason changes nothing, as emplace leaves an existing entry alone.
    for (const std::string_view reason : knownReasons) refusals_.emplace(reason, 0);
}

void Metrics::Histogram::Add(double seconds) {
    // Only the first bound that fits is counted: 0.03 goes under 0.05. A time above 30 enters no
    // bucket and shows only in count and sum.
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i]) {
            ++buckets[i];
            break;
        }
    }
    ++count;
    sum += seconds;
}

void Metrics::Request(Protocol mode, int status, double seconds, double engineSeconds) {
    // Used as an index below, so each protocol's value must be less than kModes.
    const auto m = static_cast<size_t>(mode);
    std::lock_guard lock(mutex_);
    ++requests_[{mode, status}];
    requestTime_[m].Add(seconds);
    if (engineSeconds >= 0) engineTime_[m].Add(engineSeconds);
}

void Metrics::Refused(std::string_view reason) {
    std::lock_guard lock(mutex_);
    // The map's transparent comparison lets a known reason be found without building a string; a
    // new one is added at one.
    const auto it = refusals_.find(reason);
    if (it != refusals_.end())
        ++it->second;
    else
        refusals_.emplace(reason, 1);
}

std::string Metrics::Render(const Gauges& gauges) const {
    std::string out;
    std::lock_guard lock(mutex_);

    Head(out, "readlet_ocrd_requests_total", "counter", "Requests answered, by OCR mode and HTTP status.");
    for (const auto& [key, n] : requests_) {
        out += "readlet_ocrd_requests_total{mode=\"";
        out += ModeLabel(key.first);
        out += "\",status=\"" + std::to_string(key.second) + "\"} " + std::to_string(n) + "\n";
    }

    auto histogram = [&](const char* name, const char* help, const std::array<Histogram, kModes>& by) {
        Head(out, name, "histogram", help);
        for (const Protocol mode : kAllProtocols) {
            const Histogram& h = by[static_cast<size_t>(mode)];
            const std::string modeLabel = "mode=\"" + std::string(ModeLabel(mode)) + "\"";
            // Each bucket line must include all shorter times: stored counts 2, 0 and 3 come out
            // as 2, 2 and 5. The +Inf line uses count, which also holds times past the last bound.
            uint64_t cumulative = 0;
            for (size_t i = 0; i < kBuckets.size(); ++i) {
                cumulative += h.buckets[i];
                out += std::string(name) + "_bucket{" + modeLabel + ",le=\"" + Number(kBuckets[i]) + "\"} " +
                       std::to_string(cumulative) + "\n";
            }
            out += std::string(name) + "_bucket{" + modeLabel + ",le=\"+Inf\"} " + std::to_string(h.count) + "\n";
            out += std::string(name) + "_sum{" + modeLabel + "} " + Number(h.sum) + "\n";
            out += std::string(name) + "_count{" + modeLabel + "} " + std::to_string(h.count) + "\n";
        }
    };
    histogram("readlet_ocrd_request_duration_seconds",
              "Time from a request's head to its answer, by OCR mode.",
              requestTime_);
    histogram("readlet_ocrd_recognition_duration_seconds",
              "Time the engine's networks took on a request's picture, by OCR mode.",
              engineTime_);

    Head(out, "readlet_ocrd_refusals_total", "counter", "Requests and connections turned away, by reason.");
    // Reasons go into the label unescaped, so they must hold no quote, backslash or line break.
    for (const auto& [reason, n] : refusals_)
        out += "readlet_ocrd_refusals_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";

    Gauge(out, "readlet_ocrd_queue_length", "Requests waiting for a recognition worker.", gauges.queueLength);
    Gauge(out, "readlet_ocrd_workers_busy", "Recognition workers busy now.", gauges.busyWorkers);
    Gauge(out, "readlet_ocrd_workers", "Recognition workers.", gauges.workers);
    Gauge(out, "readlet_ocrd_stored_pictures", "Pictures held for a mode \"1\" look-up.", gauges.storedPictures);
    Gauge(out, "readlet_ocrd_stored_picture_bytes", "Bytes of the pictures held.", gauges.storedBytes);
    Gauge(out, "readlet_ocrd_memory_budget_bytes", "Memory for the pictures being read.", gauges.memoryBudget);
    Gauge(out,
          "readlet_ocrd_memory_reserved_bytes",
          "Memory the pictures taken hold of the budget now.",
          gauges.memoryReserved);
    return out;
}

}  // namespace varn::ocrd
