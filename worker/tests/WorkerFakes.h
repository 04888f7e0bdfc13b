#pragma once
// The one fake of each worker interface: the window, the system and the
// network, noting in one shared log what happened in which order; and the
// fixture that runs the form on them over a fresh settings folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Settings.h"
#include "base/tests/FakeRegistry.h"
#include "base/Str.h"
#include "net/tests/FakeTransport.h"
#include "tests/support/TempDir.h"
#include "worker/FrmOcr.h"

namespace varn::worker::testing {

using Events = std::vector<std::string>;

struct FakeView final : IOcrView {
    explicit FakeView(Events& log) : events(&log) {}
    Events* events;
    std::u16string memo = u"mmo1";
    std::u16string clipboard = u"previous";
    int quits = 0;
    bool timerEnabled = false;
    void MemoClear() override { memo.clear(); }
    void MemoAppendLine(std::u16string_view line) override {
        events->push_back("append");
        (memo += line) += u"\r\n";
    }
    void MemoCopyAllToClipboard() override {
        events->push_back("copy");
        if (!memo.empty()) clipboard = memo;
    }
    void EnableTimer() override {
        events->push_back("timer");
        timerEnabled = true;
    }
    void RequestQuit() override {
        events->push_back("quit");
        ++quits;
    }
    void ShowWindowNow() override { events->push_back("show"); }
};

// The scripted transport, each request noted in the log as it is sent.
struct LoggingTransport final : net::IHttpTransport {
    explicit LoggingTransport(Events& log) : events(&log) {}
    Events* events;
    net::FakeTransport script;
    net::HttpResponse Send(const net::HttpRequest& request) override {
        events->push_back("request");
        return script.Send(request);
    }
};

// Real files for the capture, a pinned clock, notices recorded instead of shown.
struct FakePlatform final : IWorkerPlatform {
    explicit FakePlatform(Events& log) : transport(log), events(&log) {}
    std::u16string argument;
    bool pretendCaptureExists = false;  // the capture vanishes after the check
    LocalDateTime now{2018, 12, 31, 23, 59, 58, 7};
    LoggingTransport transport;
    Events* events;
    std::vector<std::u16string> checked, deleted;
    std::vector<std::u16string> notices;  // caption + "|" + text
    std::u16string FirstArgument() override { return argument; }
    bool FileExists(const std::u16string& path) override {
        checked.push_back(path);
        return pretendCaptureExists || std::filesystem::is_regular_file(std::filesystem::path(path));
    }
    void DeleteFileQuietly(const std::u16string& path) override {
        deleted.push_back(path);
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(path), ignored);
    }
    void ShowNotice(std::u16string_view text, std::u16string_view caption) override {
        events->push_back("notice");
        notices.push_back(std::u16string(caption) + u"|" + std::u16string(text));
    }
    net::IHttpTransport& Transport() override { return transport; }
    IRegistry& Registry() override { return registry; }
    FakeRegistry registry;  // no run-time settings unless a test sets them
    LocalDateTime LocalTime() override { return now; }
};

// A fresh settings folder and session per test.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { session_.SettingsDir = dir_.Dir().u16string() + u"/"; }

    std::filesystem::path Capture() const { return dir_.Dir() / "test.bmp"; }
    void WriteCapture(std::string_view bytes) const { dir_.Write("test.bmp", bytes); }
    bool CaptureExists() const { return std::filesystem::exists(Capture()); }

    // The whole dispatch: the job, then the hand-off and the quit.
    void Run(std::u16string argument) {
        platform_.argument = std::move(argument);
        TFormOcr form(view_, platform_, session_);
        form.FormCreate();
    }
    // The job alone on the capture, with the system proxy given as its
    // server text (the dispatch would read the real system settings first).
    void RunJobWithProxy(void (*job)(const JobContext&), std::u16string proxyServer) {
        session_.ImagePath = session_.SettingsDir + u"test.bmp";
        session_.Proxy = weblib::SystemProxy(std::move(proxyServer));
        job(Job());
    }
    // What the dispatch hands a job, over the fakes.
    JobContext Job() { return {session_, view_, platform_}; }

    const std::vector<net::HttpRequest>& Requests() const { return platform_.transport.script.Requests(); }
    net::FakeTransport& Script() { return platform_.transport.script; }

    varn::testing::TempDir dir_;
    Session session_;
    Events events_;
    FakeView view_{events_};
    FakePlatform platform_{events_};
};

inline net::HttpResponse Reply(int status, std::string body, std::u16string contentType = u"text/plain",
                               std::vector<net::Header> extra = {}) {
    net::HttpResponse r;
    r.status = status;
    if (!contentType.empty()) r.headers.push_back({u"Content-Type", std::move(contentType)});
    for (net::Header& h : extra) r.headers.push_back(std::move(h));
    r.body = std::move(body);
    return r;
}

// The headers a Baidu page request carries, as the site's own browser sends
// them; the OCR demo adds its cookie after them.
inline std::vector<net::Header> ExpectedBaiduHeaders() {
    return {
        {u"Content-Type", u"application/x-www-form-urlencoded; charset=UTF-8"},
        {u"User-Agent",
         u"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/47.0.2526.106 "
         u"BIDUBrowser/8.7 Safari/537.36"},
        {u"Accept", u"*/*"},
        {u"Accept-Language", u"zh-CN,zh;q=0.8"},
        {u"Accept-Encoding", u"gzip,deflate"},
        {u"Referer", std::u16string(settings::BaiduCloudSite) + u"/product/ocr/general"},
        {u"X-Requested-With", u"XMLHttpRequest"},
    };
}

}  // namespace varn::worker::testing
