#pragma once
// The worker's main window as its logic sees it. The whole job runs in
// FormCreate, before the message loop starts; the Win32 window (FrmOcr_win.cpp)
// only supplies the memo, the timer, the quit request and the platform.
#include <cstdint>
#include <string>
#include <string_view>

#include "worker/WorkerPlatform.h"

namespace varn::worker {

// Worker globals: written during start-up, read afterwards.
extern std::u16string ImagePath;
extern std::u16string SessionCookie;
extern int32_t WatchdogTicks;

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
    TFormOcr(IOcrView& view, IWorkerPlatform& platform) : view_(view), platform_(platform) {}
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
};

}  // namespace varn::worker
