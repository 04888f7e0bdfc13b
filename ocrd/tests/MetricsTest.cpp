/*
 * Checks the metrics text and the route table from outside. The metrics tests record requests and
 * refusals, render them, and hand the text to a small parser whose constructor fails the running
 * test on a malformed line and leaves the samples to be looked up by their full key. One test
 * compares totals and buckets worked out by hand, another records from four threads while the main
 * thread renders. The last test needs no metrics object: it matches methods and paths and compares
 * route, mode label and error shape.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ocrd/http/Routes.h"
#include "ocrd/telemetry/Metrics.h"

using namespace varn::ocrd;

namespace {

// The exposition read back the way a scraper reads it: every sample line
// must parse, and belong to a family declared before it.
struct Scrape {
    std::map<std::string, std::string> types;  // family -> type
    std::map<std::string, double> samples;     // "name{labels}" -> value
    // A map sorts bounds as text, "10" before "5", so the order of arrival is kept apart for the
    // check that buckets rise.
    std::vector<std::string> order;            // sample keys as they came

    // Problems are reported as test failures and parsing goes on, so one bad line doesn't hide the
    // next. A value that std::stod can't convert at all still throws.
    explicit Scrape(const std::string& text) {
        static const std::regex sample(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\})? (\S+)$)");
        static const std::regex label(R"(^[a-zA-Z_][a-zA-Z0-9_]*="[^"\\\n]*"$)");
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.starts_with("# HELP ")) continue;
            if (line.starts_with("# TYPE ")) {
                std::istringstream parts(line.substr(7));
                std::string name, type;
                parts >> name >> type;
                EXPECT_TRUE(types.emplace(name, type).second) << "declared twice: " << name;
                continue;
            }
            std::smatch m;
            if (!std::regex_match(line, m, sample)) {
                ADD_FAILURE() << "unreadable line: " << line;
                continue;
            }
            const std::string name = m[1], labels = m[2];
            // A label group that didn't match gives an empty string, and "{}" has nothing to check
            // either. The rest is split at commas, so a comma inside a label value would count as
            // an error here.
            if (labels.size() > 2) {
                std::stringstream ls(labels.substr(1, labels.size() - 2));
                std::string one;
                while (std::getline(ls, one, ',')) EXPECT_TRUE(std::regex_match(one, label)) << line;
            }
            std::string family = name;
            // A histogram declares its bare name while its samples carry a suffix: x_bucket is
            // looked up as x. A name declared in full is left alone, so a counter that really ends
            // in _count stays whole.
            for (const char* suffix : {"_bucket", "_sum", "_count"}) {
                if (!types.contains(family) && family.ends_with(suffix))
                    family = family.substr(0, family.size() - std::string(suffix).size());
            }
            EXPECT_TRUE(types.contains(family)) << "sample before its TYPE: " << line;
            // std::stod takes "+Inf", but it also stops quietly at the first character it can't
            // use. Comparing used with the length turns "3abc" into a failure.
            size_t used = 0;
            const double value = std::stod(m[3], &used);
            EXPECT_EQ(used, m[3].length()) << line;
            const std::string key = name + labels;
            EXPECT_TRUE(samples.emplace(key, value).second) << "repeated sample: " << line;
            order.push_back(key);
        }
    }

    // A missing key fails the test and then gives -1, a value no check here expects, so the
    // remaining checks still run.
    double at(const std::string& key) const {
        const auto it = samples.find(key);
        EXPECT_NE(it, samples.end()) << key;
        return it == samples.end() ? -1 : it->second;
    }

    // Buckets rise with their bound and end in +Inf, which equals _count.
    void ExpectHistogram(const std::string& name, const std::string& mode, double count, double sum) const {
        double last = 0;
        int seen = 0;
        for (const std::string& key : order) {
            if (!key.starts_with(name + "_bucket{mode=\"" + mode + "\",")) continue;
            EXPECT_GE(samples.at(key), last) << key;
            last = samples.at(key);
            ++seen;
        }
        // One line per bound and one for +Inf. Counting them also keeps an absent histogram from
        // passing because the loop met nothing.
        EXPECT_EQ(seen, static_cast<int>(Metrics::kBuckets.size()) + 1) << name;
        const std::string m = "{mode=\"" + mode + "\"}";
        EXPECT_EQ(at(name + "_bucket{mode=\"" + mode + "\",le=\"+Inf\"}"), count);
        EXPECT_EQ(at(name + "_count" + m), count);
        EXPECT_NEAR(at(name + "_sum" + m), sum, 1e-9);
    }
};

}  // namespace

TEST(Metrics, RequestsHistogramsRefusalsAndGaugesReadBack) {
    Metrics metrics({"busy", "body-size"});
    // The last argument is the recognition time, and -1 leaves the request out of that histogram.
    // Mode 0 so gets three durations, 0.3 + 0.01 + 0.001 = 0.311, but two recognition times, 0.25
    // + 0.004 = 0.254.
    metrics.Request(Protocol::Baidu, 200, 0.3, 0.25);
    metrics.Request(Protocol::Baidu, 200, 0.01, 0.004);
    metrics.Request(Protocol::Baidu, 413, 0.001, -1);
    metrics.Request(Protocol::Sogou, 404, 0.002, -1);
    metrics.Request(Protocol::Plain, 200, 40, -1);  // past the last bucket
    metrics.Refused("body-size");
    metrics.Refused("connections");  // not known in advance
    metrics.Refused("connections");
    const Scrape s(metrics.Render({.queueLength = 3,
                                   .busyWorkers = 2,
                                   .workers = 4,
                                   .storedPictures = 5,
                                   .storedBytes = 123456,
                                   .memoryBudget = 6000000000,
                                   .memoryReserved = 320000000}));

    EXPECT_EQ(s.types.at("readlet_ocrd_requests_total"), "counter");
    EXPECT_EQ(s.types.at("readlet_ocrd_request_duration_seconds"), "histogram");
    EXPECT_EQ(s.at(R"(readlet_ocrd_requests_total{mode="0",status="200"})"), 2);
    EXPECT_EQ(s.at(R"(readlet_ocrd_requests_total{mode="0",status="413"})"), 1);
    EXPECT_EQ(s.at(R"(readlet_ocrd_requests_total{mode="1",status="404"})"), 1);
    EXPECT_EQ(s.at(R"(readlet_ocrd_requests_total{mode="none",status="200"})"), 1);

    s.ExpectHistogram("readlet_ocrd_request_duration_seconds", "0", 3, 0.311);
    // A mode without requests still renders its whole set of buckets, with zeros.
    s.ExpectHistogram("readlet_ocrd_request_duration_seconds", "3", 0, 0);
    s.ExpectHistogram("readlet_ocrd_request_duration_seconds", "none", 1, 40);
    s.ExpectHistogram("readlet_ocrd_recognition_duration_seconds", "0", 2, 0.254);
    s.ExpectHistogram("readlet_ocrd_recognition_duration_seconds", "1", 0, 0);
    // Buckets are cumulative: 0.001 alone is within 0.005, 0.01 joins it at its own bound, and 0.3
    // is first counted at 0.5.
    EXPECT_EQ(s.at(R"(readlet_ocrd_request_duration_seconds_bucket{mode="0",le="0.005"})"), 1);
    EXPECT_EQ(s.at(R"(readlet_ocrd_request_duration_seconds_bucket{mode="0",le="0.01"})"), 2);  // bounds hold
    EXPECT_EQ(s.at(R"(readlet_ocrd_request_duration_seconds_bucket{mode="0",le="0.25"})"), 2);
    EXPECT_EQ(s.at(R"(readlet_ocrd_request_duration_seconds_bucket{mode="0",le="0.5"})"), 3);
    EXPECT_EQ(s.at(R"(readlet_ocrd_request_duration_seconds_bucket{mode="none",le="30"})"), 0);

    EXPECT_EQ(s.at(R"(readlet_ocrd_refusals_total{reason="body-size"})"), 1);
    EXPECT_EQ(s.at(R"(readlet_ocrd_refusals_total{reason="connections"})"), 2);
    EXPECT_EQ(s.at(R"(readlet_ocrd_refusals_total{reason="busy"})"), 0);  // present before the first
    EXPECT_EQ(s.at("readlet_ocrd_queue_length"), 3);
    EXPECT_EQ(s.at("readlet_ocrd_workers_busy"), 2);
    EXPECT_EQ(s.at("readlet_ocrd_workers"), 4);
    EXPECT_EQ(s.at("readlet_ocrd_stored_pictures"), 5);
    EXPECT_EQ(s.at("readlet_ocrd_stored_picture_bytes"), 123456);
    // Beyond 32 bits: a budget of several GiB must not wrap.
    EXPECT_EQ(s.at("readlet_ocrd_memory_budget_bytes"), 6000000000);
    EXPECT_EQ(s.at("readlet_ocrd_memory_reserved_bytes"), 320000000);
}

TEST(Metrics, CountsFromManyThreadsAddUp) {
    // No reasons are given in advance, so the counter for "busy" first appears from inside the
    // racing threads.
    Metrics metrics;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                metrics.Request(Protocol::Youdao, 200, 0.5, 0.25);
                metrics.Refused("busy");
            }
        });
    }
    // Rendering while they record must neither block them for good nor tear.
    for (int i = 0; i < 20; ++i) Scrape(metrics.Render({}));
    // Joining first makes the totals final: 4 threads times 2000 rounds is 8000, and 8000 times
    // 0.25 s is 2000 s.
    for (auto& t : threads) t.join();
    const Scrape s(metrics.Render({}));
    EXPECT_EQ(s.at(R"(readlet_ocrd_requests_total{mode="3",status="200"})"), 8000);
    EXPECT_EQ(s.at(R"(readlet_ocrd_refusals_total{reason="busy"})"), 8000);
    s.ExpectHistogram("readlet_ocrd_recognition_duration_seconds", "3", 8000, 2000);
}

// Every address counts and shapes its errors as its own protocol; one the
// service does not have counts under none, but under "/pic/" it is refused
// as Sogou's client reads it.
TEST(Routes, EachAddressCarriesItsProtocol) {
    // routed and methodFits are separate because a known path with the wrong method still has its
    // route: GET on /aidemo counts under mode 0 and gets Baidu's error shape.
    struct Case {
        std::string_view method, path;
        bool routed, methodFits;
        std::string_view mode;
        Protocol errorShape;
    } cases[] = {
        {"POST", "/aidemo", true, true, "0", Protocol::Baidu},
        {"GET", "/aidemo", true, false, "0", Protocol::Baidu},
        {"POST", "/ocrapi1", true, true, "3", Protocol::Youdao},
        {"POST", "/pic/upload_pic.jsp", true, true, "1", Protocol::Sogou},
        {"GET", "/pic/ocr/ocrOnline.jsp", true, true, "1", Protocol::Sogou},
        {"GET", "/healthz", true, true, "none", Protocol::Plain},
        {"GET", "/metrics", true, true, "none", Protocol::Plain},
        {"POST", "/aidemo/", false, false, "none", Protocol::Plain},
        {"GET", "/pic/img/ab12", false, false, "none", Protocol::Sogou},
        {"GET", "", false, false, "none", Protocol::Plain},
    };
    for (const Case& c : cases) {
        const RouteMatch match = MatchRoute(c.method, c.path);
        ASSERT_EQ(match.route != nullptr, c.routed) << c.path;
        EXPECT_EQ(match.methodFits, c.methodFits) << c.method << " " << c.path;
        // Without a route there is no protocol to label, so Plain stands in and gives "none".
        // errorShape comes from the match itself, which is how /pic/img/ab12 can be "none" and
        // still Sogou.
        EXPECT_EQ(ModeLabel(match.route ? match.route->protocol : Protocol::Plain), c.mode) << c.path;
        EXPECT_EQ(match.errorShape, c.errorShape) << c.path;
    }
}
