// The Win32 side of Utils on the real system (under Wine: a WoW64 prefix,
// so both the 32-bit and the 64-bit build run on 64-bit Windows).
#include "installer/Utils_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Str.h"
#include "installer/Utils.h"

namespace varn::installer {
namespace {

std::u16string OwnExeName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::u16string(ExeFileName(FromWide(path)));
}

TEST(SystemWinTest, CountsA64BitSystemForEitherBuild) {
    // The 32-bit build must see through WOW64; the 64-bit build is not under
    // WOW64 and must still count as 64-bit.
    SystemWin system;
    EXPECT_TRUE(system.IsWin64());
}

TEST(SystemWinTest, RedirectionPairAndFolders) {
    SystemWin system;
    EXPECT_TRUE(system.DisableWowRedirection());
    EXPECT_TRUE(system.RevertWowRedirection());
    wchar_t appData[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
    EXPECT_EQ(system.GetSpecialFolderPath(kCsidlAppData), FromWide(appData));
}

TEST(SystemWinTest, MissingResourceIsAnError) {
    SystemWin system;
    EXPECT_THROW(system.OwnResource(u"install"), Error);
}

// A wrong entry size makes the walk return nothing at all.
TEST(ProcessesWinTest, SnapshotListsThisProcessByItsName) {
    ProcessesWin processes;
    const auto entries = processes.Snapshot();
    bool found = false;
    for (const ProcessEntry& e : entries) {
        if (e.id == GetCurrentProcessId()) {
            found = true;
            EXPECT_EQ(AsciiUpper(ExeFileName(e.exeFile)), AsciiUpper(OwnExeName()));
        }
    }
    EXPECT_TRUE(found);
    uint32_t id = 0;
    EXPECT_TRUE(FindProcessByName(processes, OwnExeName(), id));
    EXPECT_EQ(id, GetCurrentProcessId());
}

}  // namespace
}  // namespace varn::installer
