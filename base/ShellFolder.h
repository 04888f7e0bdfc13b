#pragma once
// Shell special folders by CSIDL number, and the settings folder both
// programs derive from the application-data folder. A library of its own
// (varn_shellfolder) so that the installer links it without the worker's
// HTTP stack.
#include <string>
#include <string_view>

namespace varn {

inline constexpr int kCsidlAppData = 26;  // CSIDL_APPDATA: the roaming application-data folder

// Below the application-data folder: where the worker and what the
// installer places for it live.
inline constexpr std::u16string_view kSettingsBelowAppData = u"\\Varn\\settings\\";

// The folder's path without a trailing backslash, or an empty text on any
// failure. Outside Windows: for 26, $APPDATA when set, else
// $HOME/.local/share; every other number gives an empty text.
std::u16string GetSpecialFolderPath(int csidl);

// settingsDir := lookup(CSIDL_APPDATA) + "\Varn\settings\". A failed
// lookup gives exactly "\Varn\settings\". The folder is not created.
using FolderLookup = std::u16string (*)(int csidl);
void InitSettingsDir(std::u16string& settingsDir, FolderLookup lookup = GetSpecialFolderPath);

}  // namespace varn
