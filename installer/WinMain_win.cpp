// Program entry of Varnkit: create the window hidden, run start-up (which
// sets the boxes), then show it and run the message loop until it closes.
#include <windows.h>
#include <commctrl.h>

#include <exception>

#include "base/Error.h"
#include "base/Registry.h"
#include "installer/FileSystem_win.h"
#include "installer/Main.h"
#include "installer/Main_win.h"
#include "installer/SystemLibrary_win.h"
#include "installer/Utils_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace varn::installer;
    // Before anything loads a library: no DLL from the program's own folder.
    RestrictDllSearch();
    // The common controls too are loaded at run time, after the restriction,
    // so that what they load follows it; the manifest still redirects them
    // to version 6. Without them the window works with the classic controls.
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    if (const auto init = SystemFunction<InitFn>(L"comctl32.dll", "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        init(&icc);
    }

    TForm1 window;
    if (!window.Create(instance)) return 1;
    FileSystemWin files;
    const auto registry = varn::MakeSystemRegistry();
    ProcessesWin processes;
    SystemWin system;
    Platform platform{files, *registry, processes, system, window};
    TForm1Logic logic(platform, window);
    window.SetLogic(&logic);

    // Start-up has no recovery of its own: its error is shown, and the
    // window closes (cleaning up whatever start-up left in WorkDir).
    try {
        logic.FormCreate();
    } catch (const varn::Error& e) {
        window.ShowError(e.Message());
        window.Close();
        return 1;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        window.ShowError(std::u16string(what.begin(), what.end()));
        window.Close();
        return 1;
    }
    return window.RunMessageLoop();
}
