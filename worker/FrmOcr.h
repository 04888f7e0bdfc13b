#pragma once
// The worker's main window as its logic sees it. The whole job runs in
// FormCreate, before the message loop starts; the Win32 window (FrmOcr_win.cpp)
// only supplies the memo, the timer, the quit request and the platform.
#include <cstdint>
#include <string>
#include <string_view>

#include "net/Http.h"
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

class TFormOcr {
public:
    TFormOcr(IOcrView& view, IWorkerPlatform& platform, Session& session)
        : view_(view), platform_(platform), session_(session) {}
    TFormOcr(const TFormOcr&) = delete;
    TFormOcr& operator=(const TFormOcr&) = delete;

    // The whole job. An error that escapes a job's unguarded preparation
    // leaves here as an exception; the caller shows it and keeps the window.
    void FormCreate();
    void tmr1Timer();

    // The jobs.
    void OCR();
    void SGOCR();
    void YDOCR();
    void fanyi(const std::u16string& text);
    void FetchPageJob(const std::u16string& address);

private:
    void CopyMemoToClipboard() { view_.MemoCopyAllToClipboard(); }

    IOcrView& view_;
    IWorkerPlatform& platform_;
    Session& session_;
};

}  // namespace varn::worker
