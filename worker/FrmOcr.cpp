#include "worker/FrmOcr.h"

#include "Settings.h"
#include "base/CompilerQuirks.h"
#include "base/ShellFolder.h"
#include "weblib/SystemProxy.h"
#include "worker/SessionCookie.h"

namespace varn::worker {
namespace {

const CaptureJob* FindCaptureJob(char16_t mode) {
    for (const CaptureJob& row : kCaptureJobs) {
        if (row.mode == mode) return &row;
    }
    return nullptr;
}

}  // namespace

void TFormOcr::FormCreate() {
    weblib::LoadSystemProxy(session_.Proxy);
    if (session_.SettingsDir.empty()) InitSettingsDir(session_.SettingsDir);
    session_.SessionCookie = MakeSessionCookie();
    view_.MemoClear();
    // A bad setting stops the run before any request can go astray.
    session_.Sites = LoadRunSettings(platform_.Registry());

    std::u16string arg = platform_.FirstArgument();
    VARN_GCC12_RESTRICT_BEGIN
    if (arg.empty()) arg = u"0";
    VARN_GCC12_RESTRICT_END

    const JobContext job{session_, view_, platform_};
    if (arg.size() <= 1) {
        session_.ImagePath = session_.SettingsDir + u"test.bmp";
        if (platform_.FileExists(session_.ImagePath)) {
            if (const CaptureJob* ocr = FindCaptureJob(arg.front())) ocr->run(job);
            view_.MemoCopyAllToClipboard();
            platform_.DeleteFileQuietly(session_.ImagePath);
        }
    } else {
        if (arg.find(settings::FetchUrlMarker) != std::u16string::npos) {
            FetchPageJob(job, arg);
        } else {
            fanyi(job, arg);
            view_.MemoCopyAllToClipboard();
        }
    }
    // Every path ends here, missing capture included; one request is enough.
    view_.RequestQuit();
}

// The timer ticks only in the message loop, after the job, so it cannot cut a
// stuck exchange short (the HTTP wait does); it ends the worker should the
// window of an armed job stay open.
void TFormOcr::tmr1Timer() {
    --session_.WatchdogTicks;
    if (session_.WatchdogTicks == 0) view_.RequestQuit();
}

}  // namespace varn::worker
