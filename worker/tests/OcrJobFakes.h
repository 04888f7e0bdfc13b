/*
 * Lets a test run a whole job against one temporary folder and then check the order of its
 * effects. The fixture owns the event log; the view and the platform's transport hold references
 * to it, so requests, memo lines, clipboard copies and notices land in a single sequence. A test
 * writes test.bmp, queues replies through Script(), calls Run or RunJobWithProxy, and then reads
 * the events, notices, requests and view. SetUp redirects process-wide library state to the
 * fixture and TearDown restores the notice handler, so both must run around each test.
 */
#pragma once
// The window, the system and the network of the worker replaced by fakes
// that note, in one shared log, what happened in which order.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Str.h"
#include "net/tests/FakeTransport.h"
#include "weblib/CdrAppLib.h"
#include "worker/FrmOcr.h"
#include "worker/tests/TempDir.h"

namespace varn::worker::testing {

using Events = std::vector<std::string>;

struct LoggingView final : IOcrView {
    explicit LoggingView(Events& log) : events(log) {}
    Events& events;
    std::u16string memo = u"mmo1";
    std::u16string clipboard = u"previous";
    // Clearing is not logged; only the disappearance of the initial memo text shows that it
    // happened.
    void MemoClear() override { memo.clear(); }
    void MemoAppendLine(std::u16string_view line) override {
        events.push_back("append");
        (memo += line) += u"\r\n";
    }
    void MemoCopyAllToClipboard() override {
        events.push_back("copy");
        // An empty memo leaves the clipboard alone, so "previous" surviving a logged "copy" means
        // that the memo had nothing in it.
        if (!memo.empty()) clipboard = memo;
    }
    void EnableTimer() override { events.push_back("timer"); }
    void RequestQuit() override { events.push_back("quit"); }
    void ShowWindowNow() override { events.push_back("show"); }
};

struct LoggingTransport final : net::IHttpTransport {
    explicit LoggingTransport(Events& log) : events(log) {}
    Events& events;
    net::FakeTransport script;
    net::HttpResponse Send(const net::HttpRequest& request) override {
        // Logged before the script is asked, so the attempt is in the log whatever the script does
        // with it.
        events.push_back("request");
        return script.Send(request);
    }
};

struct FilePlatform final : IWorkerPlatform {
    explicit FilePlatform(Events& log) : transport(log) {}
    std::u16string argument;
    bool pretendCaptureExists = false;  // the capture vanishes after the check
    LocalDateTime now{2018, 12, 31, 23, 59, 58, 7};
    LoggingTransport transport;
    std::u16string FirstArgument() override { return argument; }
    bool FileExists(const std::u16string& path) override {
        return pretendCaptureExists || std::filesystem::is_regular_file(std::filesystem::path(path));
    }
    void DeleteFileQuietly(const std::u16string& path) override {
        std::error_code ignored;
        // With the error_code overload a missing or undeletable file is ignored instead of
        // throwing.
        std::filesystem::remove(std::filesystem::path(path), ignored);
    }
    net::IHttpTransport& Transport() override { return transport; }
    LocalDateTime LocalTime() override { return now; }
};

// A fresh settings folder per test, notices recorded instead of shown.
class OcrJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters: file names are appended to this text directly, as in
        // RunJobWithProxy.
        weblib::SettingsDir = dir_.Dir().u16string() + u"/";
        ImagePath.clear();
        WatchdogTicks = 30;
        // The handler captures this fixture, so TearDown must put the previous one back before the
        // fixture is destroyed.
        previousNotice_ = weblib::SetNoticeHandler([this](std::u16string_view text, std::u16string_view caption) {
            events_.push_back("notice");
            notices_.push_back(std::u16string(caption) + u"|" + std::u16string(text));
        });
    }
    void TearDown() override {
        weblib::SetNoticeHandler(std::move(previousNotice_));
        weblib::ProxyUrl.clear();
    }

    std::filesystem::path Capture() const { return dir_.Dir() / "test.bmp"; }
    void WriteCapture(std::string_view bytes) const { dir_.Write("test.bmp", bytes); }
    bool CaptureExists() const { return std::filesystem::exists(Capture()); }

    // The whole dispatch: the job, then the hand-off and the quit.
    void Run(std::u16string argument) {
        // The argument has to be in place before FormCreate, which starts the dispatch.
        platform_.argument = std::move(argument);
        TFormOcr form(view_, platform_);
        form.FormCreate();
    }
    // The job alone on the capture, with the system proxy given as ProxyUrl
    // (the dispatch would read the real system settings first).
    void RunJobWithProxy(void (TFormOcr::*job)(), std::u16string proxyUrl) {
        // No dispatch runs here, so the image path must be set by hand; it names the same file as
        // Capture().
        ImagePath = weblib::SettingsDir + u"test.bmp";
        weblib::ProxyUrl = std::move(proxyUrl);
        TFormOcr form(view_, platform_);
        (form.*job)();
    }

    const std::vector<net::HttpRequest>& Requests() const { return platform_.transport.script.Requests(); }
    net::FakeTransport& Script() { return platform_.transport.script; }

    TempDir dir_;
    // Declared before the view and the platform, because both bind references to it while they are
    // constructed.
    Events events_;
    LoggingView view_{events_};
    FilePlatform platform_{events_};
    std::vector<std::u16string> notices_;
    weblib::NoticeHandler previousNotice_;
};

// An empty contentType produces a reply with no Content-Type header at all; extra headers follow
// it in the order given.
inline net::HttpResponse Reply(int status, std::string body, std::u16string contentType = u"text/plain",
                               std::vector<net::Header> extra = {}) {
    net::HttpResponse r;
    r.status = status;
    if (!contentType.empty()) r.headers.push_back({u"Content-Type", std::move(contentType)});
    for (net::Header& h : extra) r.headers.push_back(std::move(h));
    r.body = std::move(body);
    return r;
}

}  // namespace varn::worker::testing
