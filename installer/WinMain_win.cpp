// Program entry of Varnkit. Without arguments: create the window hidden, run
// start-up (which sets the boxes), then show it and run the message loop
// until it closes. With /install or /uninstall: the same window with the
// choices preset, or with /quiet no window at all (installer/Unattended.h).
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <optional>

#include "base/Error.h"
#include "base/Registry.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "installer/CommandLine.h"
#include "installer/CommandLine_win.h"
#include "installer/FileSystem_win.h"
#include "installer/Main.h"
#include "installer/Main_win.h"
#include "installer/Processes_win.h"
#include "installer/System_win.h"
#include "installer/SystemLibrary_win.h"
#include "installer/Unattended.h"

namespace varn::installer {
namespace {

// A refusal before the window exists: the standard error box, owned by none.
int Refuse(const std::u16string& text, int exitCode) {
    MessageBoxW(nullptr, varn::W(text), L"Varnkit", MB_OK | MB_ICONERROR);
    return exitCode;
}

// The common controls too are loaded at run time, after the DLL search is
// restricted, so that what they load follows it; the manifest still
// redirects them to version 6. Without them the window works with the
// classic controls.
void LoadCommonControls() {
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    if (const auto init = SystemFunction<InitFn>(L"comctl32.dll", "InitCommonControlsEx")) {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
        init(&icc);
    }
}

// Start-up, then the choices the command line preset. Neither has a
// recovery of its own: its error is shown, and the window closes (cleaning
// up whatever start-up left in WorkDir). The exit code when one failed.
std::optional<int> StartUp(const CommandLine& line, TForm1Logic& logic, TForm1& window) {
    try {
        logic.FormCreate();
    } catch (const std::exception& e) {
        window.ShowError(varn::ErrorText(e));
        window.Close();
        return kExitFailure;
    }
    if (line.command != Command::Install) return std::nullopt;
    try {
        ApplyChoices(line, logic, window);
    } catch (const varn::Error& e) {
        window.ShowError(e.Message());
        window.Close();
        return kExitBadCommandLine;
    }
    return std::nullopt;
}

// The window, until it closes. With /log it writes the same lines as a
// quiet run's, but for the boxes, which the user sees.
int RunWindow(HINSTANCE instance, const CommandLine& line, IFileSystem& files, varn::IRegistry& registry,
              IProcesses& processes, ISystem& system) {
    InstallLog log(files, line.logPath);
    LoggingFileSystem loggedFiles(files, log);
    LoggingRegistry loggedRegistry(registry, log);
    const bool logging = !line.logPath.empty();
    if (logging) {
        log.Line(u"Varnkit " + std::u16string(kFormCaption));
        if (!log.Writable()) return Refuse(u"无法写入日志文件 " + line.logPath, kExitFailure);
    }

    TForm1 window;
    if (!window.Create(instance)) return kExitFailure;
    Platform platform{logging ? static_cast<IFileSystem&>(loggedFiles) : files,
                      logging ? static_cast<varn::IRegistry&>(loggedRegistry) : registry,
                      processes,
                      system,
                      window};
    TForm1Logic logic(platform, window);
    window.SetLogic(&logic);
    if (const std::optional<int> failed = StartUp(line, logic, window)) return *failed;
    return window.RunMessageLoop();
}

}  // namespace
}  // namespace varn::installer

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    using namespace varn::installer;
    varn::SetSwallowedErrorSource(u"Varnkit");
    // Before anything loads a library: no DLL from the program's own folder.
    RestrictDllSearch();
    LoadCommonControls();

    const std::vector<std::u16string> args = ProgramArguments();
    const CommandLine line = ParseCommandLine(args);
    FileSystemWin files;
    const auto registry = varn::MakeSystemRegistry();
    ProcessesWin processes;
    SystemWin system;
    if (line.quiet)
        return RunQuiet(line, RunContext{args, RunsAsServiceAccount()}, files, *registry, processes, system);
    if (!line.error.empty()) return Refuse(line.error, kExitBadCommandLine);
    if (line.command != Command::Window && RunsAsServiceAccount())
        return Refuse(u"以系统服务账户运行：Varn插件按用户安装，请以要使用它的用户身份运行。", kExitNoUserProfile);
    return RunWindow(instance, line, files, *registry, processes, system);
}
