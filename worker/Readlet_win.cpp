// Program entry of Readlet: create the window, do the whole job while it is
// being created, then let the message loop show it until the quit request.
#include <windows.h>

#include <exception>
#include <string>

#include "base/Error.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "worker/FrmOcr_win.h"
#include "worker/WorkerPlatform.h"

namespace {

// The standard error box for an error that escapes the job.
void ShowErrorBox(const std::wstring& message) {
    MessageBoxW(nullptr, message.c_str(), L"Readlet", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace varn::worker;
    varn::SetSwallowedErrorSource(u"Readlet");
    FormOcrWindow window;
    if (!window.Create(instance)) return 1;
    const auto platform = MakeWorkerPlatform();
    Session session;
    TFormOcr form(window, *platform, session);
    window.SetForm(&form);

    try {
        form.FormCreate();
    } catch (const std::exception& e) {
        ShowErrorBox(varn::ToWide(varn::ErrorText(e)));
    }
    return window.RunMessageLoop();
}
