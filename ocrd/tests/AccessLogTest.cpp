/*
 * Drives the access log with made-up records and compares the lines it writes, as exact text or as
 * parsed JSON. A Lines object supplies the sink and keeps what the log hands it, so the output
 * stays in memory. The first tests fill AccessRecords and call the log themselves; the last goes
 * through Telemetry, which takes RequestRecords, and then checks that the rendered metrics agree
 * with the logged outcomes. Where a whole line is compared, its time comes from kTime, so the
 * expected text can be written out in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ocrd/telemetry/AccessLog.h"
#include "ocrd/telemetry/Telemetry.h"

using namespace varn::ocrd;
using namespace std::chrono_literals;

namespace {

// 2026-01-31T09:05:07.042Z
const auto kTime = std::chrono::system_clock::time_point(1769850307042ms);
// Thirty-two hex digits in the place of a picture id; the path test searches the written lines for
// this text and must not find it.
const std::string kId = "0123456789abcdef0123456789abcdef";

struct Lines {
    std::vector<std::string> lines;
    // The sink holds a pointer to this object, so a Lines must stay where it is and outlive the
    // log that writes to it. Each line arrives as a view and is copied to be kept.
    AccessLog::Sink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// The tests change copies of this record. Both durations have more digits than the log prints:
// 312.46 comes out as 312.5 and 290.04 as 290.0.
AccessRecord ServedRecord() {
    AccessRecord r;
    r.time = kTime;
    r.client = "192.0.2.7";
    r.method = "POST";
    r.target = "/aidemo";
    r.protocol = Protocol::Baidu;
    r.status = 200;
    r.bytesIn = 40213;
    r.bytesOut = 96;
    r.totalMs = 312.46;
    r.engineMs = 290.04;
    return r;
}

}  // namespace

TEST(AccessLog, TextLinesCarryEveryField) {
    Lines out;
    AccessLog log(LogFormat::Text, out.sink());
    log.Access(ServedRecord());
    AccessRecord refused = ServedRecord();
    // The id sits in the query, so cutting the target at the question mark is what keeps it off
    // the line.
    const std::string lookup = "/pic/ocr/ocrOnline.jsp?query=http://ocr:18600/pic/img/" + kId;
    refused.target = lookup;
    refused.protocol = Protocol::Sogou;
    refused.method = "GET";
    refused.status = 404;
    // A negative engine time leaves recognition_ms off the line instead of printing -1.
    refused.engineMs = -1;
    refused.refusal = "bad-input";
    refused.reason = "unknown or expired picture address";
    log.Access(refused);
    AccessRecord failed = ServedRecord();
    failed.status = 500;
    // The quote marks and the newline must come out as backslash escapes inside the quoted value,
    // or this one record would spread over two lines.
    failed.reason = "recognition failed: \"onnxruntime\" said\nno";
    log.Access(failed);
    log.Event("start", {{"listen", "127.0.0.1:18600"}, {"workers", "2", true}}, kTime);
    ASSERT_EQ(out.lines.size(), 4u);
    EXPECT_EQ(out.lines[0],
              "time=2026-01-31T09:05:07.042Z event=access client=192.0.2.7 method=POST path=/aidemo mode=0 "
              "status=200 bytes_in=40213 bytes_out=96 total_ms=312.5 recognition_ms=290.0");
    EXPECT_EQ(out.lines[1],
              "time=2026-01-31T09:05:07.042Z event=access client=192.0.2.7 method=GET path=/pic/ocr/ocrOnline.jsp "
              "mode=1 status=404 bytes_in=40213 bytes_out=96 total_ms=312.5 refusal=bad-input "
              "reason=\"unknown or expired picture address\"");
    // An internal error is no refusal; its reason stays on one line.
    EXPECT_EQ(out.lines[2].substr(out.lines[2].find("status=")),
              "status=500 bytes_in=40213 bytes_out=96 total_ms=312.5 recognition_ms=290.0 "
              "reason=\"recognition failed: \\\"onnxruntime\\\" said\\nno\"");
    EXPECT_EQ(out.lines[3], "time=2026-01-31T09:05:07.042Z event=start listen=127.0.0.1:18600 workers=2");
}

TEST(AccessLog, JsonLinesAreObjectsWithTheSameFields) {
    Lines out;
    AccessLog log(LogFormat::Json, out.sink());
    log.Access(ServedRecord());
    AccessRecord odd = ServedRecord();
    odd.method = "G\"T";
    // The byte 0xFF is not valid UTF-8, and the two fields treat it differently: the path
    // percent-encodes it, as it does the quote mark, while the reason gets U+FFFD, the bytes EF BF
    // BD.
    odd.target = "/a\xff\"b";
    odd.reason = "bad \xff byte";
    odd.refusal = "media-type";
    odd.status = 415;
    log.Access(odd);
    ASSERT_EQ(out.lines.size(), 2u);
    const auto first = nlohmann::json::parse(out.lines[0]);
    // Comparing parsed objects ignores field order and spacing but not types: mode is a string,
    // while the status, sizes and durations are numbers.
    EXPECT_EQ(first, nlohmann::json::parse(R"({"time":"2026-01-31T09:05:07.042Z","event":"access","client":"192.0.2.7",
                  "method":"POST","path":"/aidemo","mode":"0","status":200,"bytes_in":40213,"bytes_out":96,
                  "total_ms":312.5,"recognition_ms":290.0})"));
    // The JSON parser would accept a newline between fields, so the one-line rule needs its own
    // check.
    EXPECT_EQ(out.lines[0].find('\n'), std::string::npos);
    const auto second = nlohmann::json::parse(out.lines[1]);  // valid despite the broken UTF-8
    EXPECT_EQ(second["method"], "G%22T");
    EXPECT_EQ(second["path"], "/a%FF%22b");
    EXPECT_EQ(second["refusal"], "media-type");
    EXPECT_EQ(second["reason"], "bad \xEF\xBF\xBD byte");
}

TEST(AccessLog, PathsLoseQueriesAndPictureIds) {
    // A query or fragment is cut off, whatever follows /pic/img/ becomes three dots unless it is
    // empty, and spaces and line breaks are percent-encoded. In the last case the slash and
    // kLoggedPathMax - 1 letters make exactly kLoggedPathMax characters, and the dots come on top
    // of that.
    struct Case {
        std::string target, logged;
    } cases[] = {
        {"/healthz", "/healthz"},
        {"/pic/ocr/ocrOnline.jsp?query=http://h/pic/img/" + kId, "/pic/ocr/ocrOnline.jsp"},
        {"/pic/img/" + kId, "/pic/img/..."},
        {"/pic/img/ocr-a/" + kId + "?x", "/pic/img/..."},
        {"/pic/img/", "/pic/img/"},
        {"/aidemo#" + kId, "/aidemo"},
        {"/a b\r\nc", "/a%20b%0D%0Ac"},
        {"/" + std::string(500, 'x'), "/" + std::string(kLoggedPathMax - 1, 'x') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(LoggedPath(c.target), c.logged) << c.target;

    // Neither format lets the id through anywhere on the line.
    for (const LogFormat format : {LogFormat::Text, LogFormat::Json}) {
        Lines out;
        AccessLog log(format, out.sink());
        for (const Case& c : cases) {
            AccessRecord r = ServedRecord();
            r.target = c.target;
            log.Access(r);
        }
        for (const std::string& line : out.lines) EXPECT_EQ(line.find(kId), std::string::npos) << line;
    }
}

TEST(Telemetry, CountsWhatItLogs) {
    Lines out;
    Telemetry telemetry(LogFormat::Text, out.sink());
    const auto t0 = std::chrono::steady_clock::now();
    RequestRecord served;
    served.client = "192.0.2.7";
    served.method = "POST";
    served.path = "/aidemo";
    served.protocol = Protocol::Baidu;
    served.status = 200;
    served.bodyBytes = 4000;
    served.replyBytes = 90;
    served.engineMs = 250;
    served.started = t0;
    served.answered = t0 + 300ms;
    // The record's own times are from the steady clock, which gives a duration but no date, so the
    // wall-clock time of the answer is passed beside it.
    telemetry.Finished(served, kTime);
    RequestRecord busy = served;
    busy.path = "/ocrapi1";
    busy.protocol = Protocol::Youdao;
    busy.status = 503;
    // Without an engine time the request adds nothing to the recognition histogram: mode 3 has a
    // count of 0 there although its request is counted.
    busy.engineMs = -1;
    busy.reason = "busy";
    busy.message = "all recognition workers are busy; try again shortly";
    telemetry.Finished(busy, kTime);
    RequestRecord failed = served;
    // The copy keeps the 250 ms engine time, so this failure counts as a second recognition for
    // mode 0. Its 300 ms total brings that mode's duration sum to 0.6 s.
    failed.status = 500;
    failed.reason = "failed";
    failed.message = "recognition failed: out of memory";
    telemetry.Finished(failed, kTime);
    telemetry.ConnectionRefused("192.0.2.9", "client-connections");

    ASSERT_EQ(out.lines.size(), 4u);
    // The line's time is when the request began: 300 ms before it was answered.
    EXPECT_EQ(out.lines[0],
              "time=2026-01-31T09:05:06.742Z event=access client=192.0.2.7 method=POST path=/aidemo mode=0 "
              "status=200 bytes_in=4000 bytes_out=90 total_ms=300.0 recognition_ms=250.0");
    EXPECT_NE(out.lines[1].find(" status=503 "), std::string::npos);
    EXPECT_NE(out.lines[1].find(" refusal=busy reason=\"all recognition workers"), std::string::npos);
    // A failure of ours is logged with its reason but is no refusal.
    EXPECT_EQ(out.lines[2].find("refusal="), std::string::npos);
    EXPECT_NE(out.lines[2].find(" reason=\"recognition failed: out of memory\""), std::string::npos);
    // ConnectionRefused takes no time from the caller, so the timestamp can't be predicted and the
    // comparison starts after it.
    EXPECT_EQ(out.lines[3].substr(out.lines[3].find(" event=")),
              " event=refusal client=192.0.2.9 refusal=client-connections");

    const std::string text = telemetry.metrics().Render({});
    // Reasons without a refusal are rendered too, with the value 0, so a series exists before its
    // first event.
    for (const char* line : {
             "readlet_ocrd_requests_total{mode=\"0\",status=\"200\"} 1\n",
             "readlet_ocrd_requests_total{mode=\"0\",status=\"500\"} 1\n",
             "readlet_ocrd_requests_total{mode=\"3\",status=\"503\"} 1\n",
             "readlet_ocrd_refusals_total{reason=\"busy\"} 1\n",
             "readlet_ocrd_refusals_total{reason=\"client-connections\"} 1\n",
             "readlet_ocrd_refusals_total{reason=\"failed\"} 0\n",
             "readlet_ocrd_refusals_total{reason=\"head-slow\"} 0\n",
             "readlet_ocrd_recognition_duration_seconds_count{mode=\"0\"} 2\n",
             "readlet_ocrd_recognition_duration_seconds_count{mode=\"3\"} 0\n",
             "readlet_ocrd_request_duration_seconds_sum{mode=\"0\"} 0.6\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
}
