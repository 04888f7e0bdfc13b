#pragma once
// Shell special folders by CSIDL number. Shared with the installer, which
// links only this (target varn_shellfolder).
#include <string>

namespace varn::weblib {

inline constexpr int kCsidlAppData = 26;  // CSIDL_APPDATA: the roaming application-data folder

// The folder's path without a trailing backslash, or an empty text on any
// failure. Outside Windows: for 26, $APPDATA when set, else
// $HOME/.local/share; every other number gives an empty text.
std::u16string GetSpecialFolderPath(int csidl);

}  // namespace varn::weblib
