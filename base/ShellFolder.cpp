/*
 * Builds the settings folder from a replaceable lookup and a fixed tail.
 */
#include "base/ShellFolder.h"

namespace varn {

void InitSettingsDir(std::u16string& settingsDir, FolderLookup lookup) {
    settingsDir = lookup(kCsidlAppData) + std::u16string(kSettingsBelowAppData);
}

}  // namespace varn
