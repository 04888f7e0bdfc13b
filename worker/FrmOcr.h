#pragma once
// The worker's main window as its logic sees it. The whole job runs in
// FormCreate, before the message loop starts: it picks the job for the
// argument (worker/Jobs.h) and hands the memo on afterwards. The Win32 window
// (FrmOcr_win.cpp) only supplies the memo, the timer, the quit request and
// the platform.
#include "worker/Jobs.h"
#include "worker/WorkerPlatform.h"

namespace varn::worker {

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

private:
    IOcrView& view_;
    IWorkerPlatform& platform_;
    Session& session_;
};

}  // namespace varn::worker
