#pragma once
// The worker's jobs: what each one is given, and which argument runs which.
// A job appends at most one line to the memo; the dispatch (FrmOcr.cpp)
// does the hand-off to the clipboard, the deletion of the capture and the
// quit around it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Http.h"
#include "net/HttpClient.h"
#include "weblib/SystemProxy.h"
#include "worker/RunSettings.h"
#include "worker/WorkerPlatform.h"

namespace varn::worker {

// What one run of the worker knows. The program entry makes it next to the
// window and hands it to the form, whose jobs read it; FormCreate fills it.
struct Session {
    std::u16string ImagePath;      // the capture, SettingsDir + "test.bmp"
    std::u16string SessionCookie;  // the Baidu cookie of today's date
    int32_t WatchdogTicks = 30;    // tmr1 ticks left before the worker quits
    std::u16string SettingsDir;    // filled from the system unless already set
    weblib::SystemProxy Proxy;     // ProxyServer of the current user's settings
    RunSettings Sites;             // the services' addresses and the HTTP wait
};

// What the window gives the form logic.
class IOcrView {
public:
    virtual ~IOcrView() = default;
    virtual void MemoClear() = 0;
    // Appends one line: the memo text becomes text + line + CR LF.
    virtual void MemoAppendLine(std::u16string_view line) = 0;
    // Select-all and copy through the memo's own copy operation; an empty
    // memo copies nothing and leaves the clipboard alone.
    virtual void MemoCopyAllToClipboard() = 0;
    virtual void EnableTimer() = 0;
    virtual void RequestQuit() = 0;
    virtual void ShowWindowNow() = 0;
};

// Everything a job works with, handed over as one value.
struct JobContext {
    Session& session;
    IOcrView& view;
    IWorkerPlatform& platform;

    // Gives the job's fresh client the run's time-out (0: WinHTTP's own), the
    // job's headers in the order given (the order is part of what the sites
    // see), and then the system proxy (none when its text was not
    // understood: the run noted that when it read the settings).
    void SetUpClient(net::THTTPClient& client, const std::vector<net::Header>& headers) const;
};

// The browser the Baidu and Youdao demo pages expect to talk to.
inline constexpr char16_t kBaiduBrowserUserAgent[] =
    u"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/47.0.2526.106 BIDUBrowser/8.7 Safari/537.36";

// The headers the Baidu pages send from the site's own browser, in their
// order; the OCR demo and the translation both present them.
std::vector<net::Header> BaiduPageHeaders(std::u16string_view site);

// The OCR jobs, each in a file of its own, read the capture at
// session.ImagePath. A capture that cannot be read escapes as varn::Error;
// a failed exchange is swallowed and shows only in the memo.
void OCR(const JobContext& job);    // Baidu demo OCR (BaiduOcr.cpp)
void SGOCR(const JobContext& job);  // Sogou upload and online OCR (SogouOcr.cpp)
void YDOCR(const JobContext& job);  // Youdao demo OCR (YoudaoOcr.cpp)

// Chinese to English through Baidu, Google as fallback (Translate.cpp).
void fanyi(const JobContext& job, const std::u16string& text);
// Requests the address and discards the page (FetchJob.cpp).
void FetchPageJob(const JobContext& job, const std::u16string& address);

// An OCR job and the one-character argument that runs it.
struct CaptureJob {
    char16_t mode;
    void (*run)(const JobContext& job);
};

// Any other single character runs no job, but the capture is still handed
// off and deleted.
inline constexpr CaptureJob kCaptureJobs[] = {
    {u'0', &OCR},
    {u'1', &SGOCR},
    {u'3', &YDOCR},
};

}  // namespace varn::worker
