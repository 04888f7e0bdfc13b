#pragma once
// Varnkit's command line, for installing on many seats without a click:
//   Varnkit.exe /install [/hosts=X7,2018|all] [/ocr-server=URL] [/close-host] [/quiet] [/log=PATH]
//   Varnkit.exe /uninstall [/close-host] [/quiet] [/log=PATH]
// No argument opens the window as always.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "installer/Slots.h"

namespace varn::installer {

// The exit codes a deployment tool reads (README, "For studios").
enum ExitCode : int {
    kExitSuccess = 0,
    kExitFailure = 1,         // see the log
    kExitBadCommandLine = 2,  // nothing was changed
    kExitHostRunning = 3,     // CorelDRAW runs and was not to be ended
    kExitNoUserProfile = 4,   // a service account: the package installs per user
};

enum class Command { Window, Install, Uninstall };

struct CommandLine {
    Command command = Command::Window;
    // The names after /hosts= as given; empty: every installable version,
    // as the window ticks them ("all" says so explicitly).
    std::vector<std::u16string> hosts;
    std::u16string ocrServer;  // empty: no value is written
    bool closeHost = false;
    bool quiet = false;
    std::u16string logPath;  // empty: no log
    // Empty when the line is good; else what is wrong with it. The fields
    // above hold what could be read, so the refusal reaches the log.
    std::u16string error;
};

// Reads the arguments after the program's name. Switches are matched
// without regard to ASCII letter case; each may come once.
CommandLine ParseCommandLine(const std::vector<std::u16string>& args);

// The slots that /hosts selects among those start-up offered: a version name
// (X4 ... 2018) takes its offered 32-bit and 64-bit slots, a slot key (X7_64)
// that one slot. Throws varn::Error naming a host that is unknown or that
// has no offered slot here.
std::array<bool, kSlotCount> SelectSlots(const std::vector<std::u16string>& hosts,
                                         const std::array<VersionSlot, kSlotCount>& slots);

}  // namespace varn::installer
