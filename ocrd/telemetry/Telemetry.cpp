/*
 * Feeds each finished request to both the access log and the metrics, so the two agree on its
 * status, times and refusal. Times arrive as steady-clock points or milliseconds; the log takes
 * milliseconds and the metrics seconds.
 */
#include "ocrd/telemetry/Telemetry.h"

#include "ocrd/http/Refusals.h"

namespace varn::ocrd {
namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

Telemetry::Telemetry(LogFormat format, AccessLog::Sink sink) : log_(format, std::move(sink)), metrics_(AllReasons()) {}

void Telemetry::Finished(const RequestRecord& record, std::chrono::system_clock::time_point now) {
    // A failure of ours is an error, not a refusal: it is counted by its
    // status and logged with its reason.
    const bool refused = !record.reason.empty() && record.reason != refusal::kFailed.reason;
    const auto total = record.answered - record.started;
    AccessRecord r;
    // Steady-clock points name no time of day, so the start is now less the duration: 12:00:05
    // less 2 s logs 12:00:03.
    r.time = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(total);
    r.client = record.client;
    r.method = record.method;
    r.target = record.path;
    r.protocol = record.protocol;
    r.status = record.status;
    r.bytesIn = record.bodyBytes;
    r.bytesOut = record.replyBytes;
    r.totalMs = Ms(total);
    r.engineMs = record.engineMs;
    if (refused) r.refusal = record.reason;
    r.reason = record.message;
    log_.Access(r);
    // Dividing would turn the -1 for no recognition into -0.001, so a negative value is passed on
    // as -1.
    metrics_.Request(
        record.protocol, record.status, r.totalMs / 1000, record.engineMs < 0 ? -1 : record.engineMs / 1000);
    if (refused) metrics_.Refused(record.reason);
}

void Telemetry::ConnectionRefused(const std::string& client, std::string_view reason) {
    metrics_.Refused(reason);
    log_.Event("refusal", {{"client", client}, {"refusal", std::string(reason)}});
}

}  // namespace varn::ocrd
