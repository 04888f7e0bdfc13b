/*
 * Turns finished requests and service events into single log lines and hands each to a sink.
 * Access builds an ordered field list, cleaning what the client sent with Escaped and LoggedPath,
 * and passes it to Event, which renders key=value text or JSON. Nothing is kept between lines
 * except the format and the sink, so Event takes no lock; the sink must cope with calls from
 * several threads, as the one from Stderr does with its mutex.
 */
#include "ocrd/telemetry/AccessLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace varn::ocrd {
namespace {

constexpr std::string_view kPicturePathPrefix = "/pic/img/";

std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

// An empty value is quoted too, so it shows as "" rather than as a key with nothing after it.
bool NeedsQuotes(std::string_view value) {
    if (value.empty()) return true;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '"' || c == '\\' || c == '=') return true;
    }
    return false;
}

// logfmt's quoting: a value with a space, quote, "=" or control byte goes in
// quotes, with backslash escapes, so one line stays one record.
void AppendText(std::string& out, std::string_view value) {
    if (!NeedsQuotes(value)) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Bytes a client chose, as printable ASCII and at most `max` of them.
std::string Escaped(std::string_view text, size_t max) {
    std::string out;
    for (const char c : text) {
        // The length is tested before each byte, so an escape is never split and the result can
        // pass max a little: with max 16, fifteen letters and a space give 18 bytes, and a further
        // byte adds the three dots.
        if (out.size() >= max) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            // Exactly a percent sign, two hex digits and the closing null; the unsigned value
            // keeps a byte such as 0xE9 from being widened as a negative number.
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // The milliseconds are split in two: 1500 since the epoch gives second 1 and the suffix .500.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    // Room for any int the fields could hold, as GCC reckons them.
    char text[96];
    std::snprintf(text,
                  sizeof text,
                  "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  tm.tm_year + 1900,
                  tm.tm_mon + 1,
                  tm.tm_mday,
                  tm.tm_hour,
                  tm.tm_min,
                  tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string LoggedPath(std::string_view target) {
    // With neither mark present the search gives npos, and substr then keeps the whole target.
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    // Whatever follows this prefix may be a stored picture's id.
    if (path.starts_with(kPicturePathPrefix) && path.size() > kPicturePathPrefix.size())
        return std::string(kPicturePathPrefix) + "...";
    return Escaped(path, kLoggedPathMax);
}

AccessLog::AccessLog(LogFormat format, Sink sink) : format_(format), sink_(std::move(sink)) {}

AccessLog::Sink AccessLog::Stderr() {
    return [](std::string_view line) {
        // One mutex for every sink made here, since they all share the same descriptor.
        static std::mutex mutex;
        std::string out(line);
        out += '\n';
        std::lock_guard lock(mutex);
        size_t done = 0;
        while (done < out.size()) {
            // A write may take only part of the line; the loop sends the rest while the lock keeps
            // other lines out.
            const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A log nobody reads must not stop the service.
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    };
}

void AccessLog::Access(const AccessRecord& r) {
    constexpr size_t kLoggedMethodMax = 16;
    std::vector<LogField> fields = {
        {"client", std::string(r.client)},
        {"method", Escaped(r.method, kLoggedMethodMax)},
        {"path", LoggedPath(r.target)},
        {"mode", std::string(ModeLabel(r.protocol))},
        {"status", std::to_string(r.status), true},
        {"bytes_in", std::to_string(r.bytesIn), true},
        {"bytes_out", std::to_string(r.bytesOut), true},
        {"total_ms", Milliseconds(r.totalMs), true},
    };
    // The engine's time keeps the field name the log has always given it.
    if (r.engineMs >= 0) fields.push_back({"recognition_ms", Milliseconds(r.engineMs), true});
    if (!r.refusal.empty()) fields.push_back({"refusal", std::string(r.refusal)});
    if (!r.reason.empty()) fields.push_back({"reason", std::string(r.reason)});
    Event("access", fields, r.time);
}

void AccessLog::Event(std::string_view event, const std::vector<LogField>& fields,
                      std::chrono::system_clock::time_point time) {
    std::string line;
    if (format_ == LogFormat::Json) {
        // The ordered kind keeps fields in the order given. A number's text is parsed, so "12.5"
        // becomes a bare 12.5, and text that is not valid JSON would throw.
        nlohmann::ordered_json j;
        j["time"] = UtcTimestamp(time);
        j["event"] = event;
        for (const LogField& f : fields) {
            if (f.number)
                j[std::string(f.key)] = nlohmann::ordered_json::parse(f.value);
            else
                j[std::string(f.key)] = f.value;
        }
        // A reason may carry a client's bytes; broken UTF-8 must not stop
        // the line.
        line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
        // The event name and the keys are written as they are, so they must not need quoting.
        line = "time=" + UtcTimestamp(time) + " event=";
        line += event;
        for (const LogField& f : fields) {
            line += ' ';
            line += f.key;
            line += '=';
            if (f.number)
                line += f.value;
            else
                AppendText(line, f.value);
        }
    }
    sink_(line);
}

}  // namespace varn::ocrd
