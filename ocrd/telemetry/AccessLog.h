#pragma once
// The service's log on stderr, which the journal keeps: one access line per
// answered request, and event lines for start, stop, refused connections and
// internal errors. Lines are key=value text or one JSON object each.
//
// What never goes in: a picture, a recognised text, a query (the mode "1"
// look-up's query is a stored picture's address, and that id is the only
// key to the picture) or a stored picture's path.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ocrd/protocols/Protocol.h"

namespace varn::ocrd {

// A line as key=value text or as one JSON object.
enum class LogFormat { Text, Json };

struct AccessRecord {
    std::chrono::system_clock::time_point time;  // when the request's head came
    std::string_view client;                     // the peer's IP address
    std::string_view method;
    std::string_view target;              // as requested; only its path is logged
    Protocol protocol = Protocol::Plain;  // logged as its mode
    int status = 0;
    uint64_t bytesIn = 0;   // request body bytes read
    uint64_t bytesOut = 0;  // answer body bytes
    double totalMs = 0;
    double engineMs = -1;  // the engine's own time; < 0: no recognition ran
    // A refusal's short word (http/Refusals.h), and what the client was told of a
    // refusal or a failure; both empty for an answer that went well.
    std::string_view refusal;
    std::string_view reason;
};

// A value of a log line: a text or a number.
struct LogField {
    std::string_view key;
    std::string value;
    bool number = false;
};

class AccessLog {
public:
    using Sink = std::function<void(std::string_view line)>;  // one line, no newline

    AccessLog(LogFormat format, Sink sink);
    // Writes each line to stderr in one write, so lines from many threads
    // never mix.
    static Sink Stderr();

    void Access(const AccessRecord& record);
    // An event line: "start", "stop", "refusal", "error" with its fields.
    void Event(std::string_view event, const std::vector<LogField>& fields,
               std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

private:
    LogFormat format_;
    Sink sink_;
};

// The path of a request target, fit for a log: without the query, a stored
// picture's id cut off, bytes outside printable ASCII percent-escaped, and
// cut short past kLoggedPathMax bytes.
constexpr size_t kLoggedPathMax = 200;
std::string LoggedPath(std::string_view target);

// "2026-01-31T09:05:07.042Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

}  // namespace varn::ocrd
