#pragma once
// What Win32 tells the command-line run: its arguments and its account.
#include <string>
#include <vector>

namespace varn::installer {

// The arguments after the program's name, as CommandLineToArgvW splits them.
std::vector<std::u16string> ProgramArguments();

// True under LocalSystem, LocalService or NetworkService, which have no
// user's roaming folder to install into.
bool RunsAsServiceAccount();

}  // namespace varn::installer
