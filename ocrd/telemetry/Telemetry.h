#pragma once
// The log and the metrics, fed from the two places where the front learns
// an outcome: a request answered (or given up), and a connection closed at
// once over a cap.
#include <chrono>
#include <string>
#include <string_view>

#include "ocrd/telemetry/AccessLog.h"
#include "ocrd/telemetry/Metrics.h"
#include "ocrd/http/RequestRecord.h"

namespace varn::ocrd {

class Telemetry {
public:
    Telemetry(LogFormat format, AccessLog::Sink sink);

    // Logs the access line and counts the request, and its refusal if any.
    // `now` is the wall-clock time that goes with record.answered.
    void Finished(const RequestRecord& record,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    void ConnectionRefused(const std::string& client, std::string_view reason);

    AccessLog& log() { return log_; }
    Metrics& metrics() { return metrics_; }

private:
    AccessLog log_;
    Metrics metrics_;
};

}  // namespace varn::ocrd
