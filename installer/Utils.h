#pragma once
// Unit Utils, its portable part: the rules of the system wrappers. The
// Win32 calls behind them are reached through Platform.h.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ShellFolder.h"
#include "installer/Platform.h"
#include "installer/StateFile.h"

namespace varn::installer {

// The first n characters of a text: nothing for n <= 0, all of it for n
// beyond its length.
std::u16string LeftStr(std::u16string_view text, int n);

// The file-name part of an executable text: after its last "\" or ":".
std::u16string_view ExeFileName(std::u16string_view exeFile);

// Compares the upper-cased file-name part of each entry's exe text, then the
// whole text, with the upper-cased name; only a to z are upper-cased. The
// entry listed last wins. id is 0 when none matches.
bool FindProcessByName(IProcesses& processes, std::u16string_view name, uint32_t& id);

// The StateFile on SettingsDir + "Pindle.ini" (not created here); the
// settings folder (SettingsFolder.h) has located, made and checked
// SettingsDir.
std::unique_ptr<StateFile> OpenStateFile(const SettingsFolder& settings);

}  // namespace varn::installer
