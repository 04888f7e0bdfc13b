/*
 * Reads the process's own command line and token. Neither function reports a failure: it comes
 * back as an empty list or as false.
 */
#include "installer/CommandLine_win.h"

#include <windows.h>
#include <shellapi.h>

#include "base/Handles_win.h"
#include "base/Str.h"

namespace varn::installer {

std::vector<std::u16string> ProgramArguments() {
    int argc = 0;
    const LocalMemory<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    std::vector<std::u16string> args;
    if (!argv.get()) return args;
    // Starts at 1 to skip the program's name.
    for (int i = 1; i < argc; ++i) args.push_back(FromWide(argv.get()[i]));
    return args;
}

bool RunsAsServiceAccount() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    const KernelHandle token(raw);
    DWORD size = 0;
    // This first call is meant to fail; it only fetches the size needed.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return false;
    // The SID lies inside buffer, which must outlive the checks below.
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinLocalServiceSid) ||
           IsWellKnownSid(sid, WinNetworkServiceSid);
}

}  // namespace varn::installer
