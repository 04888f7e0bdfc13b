// The settings folder both programs derive from the application-data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/ShellFolder.h"

namespace varn {
namespace {

TEST(ShellFolder, SettingsDirFromTheAppDataFolder) {
    // The old text shows that the result replaces what the string held instead of being appended
    // to it.
    std::u16string settingsDir = u"stale";
    InitSettingsDir(settingsDir, [](int csidl) {
        return csidl == kCsidlAppData ? std::u16string(u"C:\\Users\\me\\AppData\\Roaming") : u"";
    });
    EXPECT_EQ(settingsDir, u"C:\\Users\\me\\AppData\\Roaming\\Varn\\settings\\");
    // An empty folder is not treated as an error: the fixed tail is still added, so the result
    // starts with a backslash.
    InitSettingsDir(settingsDir, [](int) { return std::u16string(); });
    EXPECT_EQ(settingsDir, u"\\Varn\\settings\\");
}

TEST(ShellFolder, SettingsDirWithTheSystemLookup) {
    std::u16string settingsDir;
#ifndef _WIN32
    // The stand-in reads $APPDATA; the test sets it so the result is known.
    const char* saved = std::getenv("APPDATA");
    // Copied because setenv may change or free the storage that getenv pointed to; afterwards the
    // pointer itself is only tested for null.
    const std::string restore = saved ? saved : "";
    setenv("APPDATA", "/tmp/roaming", 1);
    InitSettingsDir(settingsDir);
    EXPECT_EQ(settingsDir, u"/tmp/roaming\\Varn\\settings\\");
    if (saved)
        setenv("APPDATA", restore.c_str(), 1);
    else
        unsetenv("APPDATA");
#else
    InitSettingsDir(settingsDir);
    const std::u16string appData = GetSpecialFolderPath(kCsidlAppData);
    ASSERT_FALSE(appData.empty());
    // A backslash at the end would double the one that InitSettingsDir puts before Varn.
    EXPECT_FALSE(appData.ends_with(u"\\"));
    EXPECT_EQ(settingsDir, appData + u"\\Varn\\settings\\");
#endif
    EXPECT_TRUE(GetSpecialFolderPath(0x7FFF).empty());
}

}  // namespace
}  // namespace varn
