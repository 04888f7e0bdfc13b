// The Win32 side of IProcesses on the real system.
#include "installer/Processes_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/Str.h"
#include "installer/Utils.h"

namespace varn::installer {
namespace {

std::u16string OwnExeName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::u16string(ExeFileName(FromWide(path)));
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
