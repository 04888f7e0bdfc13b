#include "worker/FrmOcr.h"

#include "Settings.h"
#include "base/CompilerQuirks.h"
#include "base/ShellFolder.h"
#include "weblib/SystemProxy.h"
#include "worker/SessionCookie.h"

namespace varn::worker {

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

    if (arg.size() <= 1) {
        session_.ImagePath = session_.SettingsDir + u"test.bmp";
        if (platform_.FileExists(session_.ImagePath)) {
            if (arg == u"0") {
                OCR();
            } else if (arg == u"1") {
                SGOCR();
            } else if (arg == u"3") {
                YDOCR();
            }
            CopyMemoToClipboard();
            platform_.DeleteFileQuietly(session_.ImagePath);
        }
    } else {
        if (arg.find(settings::FetchUrlMarker) != std::u16string::npos) {
            FetchPageJob(arg);
        } else {
            fanyi(arg);
            CopyMemoToClipboard();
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
