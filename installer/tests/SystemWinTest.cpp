// The Win32 side of ISystem on the real system (under Wine: a WoW64 prefix,
// so both the 32-bit and the 64-bit build run on 64-bit Windows).
#include "installer/System_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Error.h"
#include "base/ShellFolder.h"
#include "base/Str.h"

namespace varn::installer {
namespace {

TEST(SystemWinTest, CountsA64BitSystemForEitherBuild) {
    // The 32-bit build must see through WOW64; the 64-bit build is not under
    // WOW64 and must still count as 64-bit.
    SystemWin system;
    EXPECT_TRUE(system.IsWin64());
}

// The machine field of a PE file's header; 0 when it cannot be read.
WORD PeMachine(const std::wstring& path) {
    const HANDLE file = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    char head[4096] = {};
    DWORD got = 0;
    const BOOL read = ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    IMAGE_DOS_HEADER dos;
    if (!read || got < sizeof dos) return 0;
    std::memcpy(&dos, head, sizeof dos);
    const DWORD pe = static_cast<DWORD>(dos.e_lfanew);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || pe > got - sizeof(DWORD) - sizeof(IMAGE_FILE_HEADER)) return 0;
    IMAGE_FILE_HEADER file_header;
    std::memcpy(&file_header, head + pe + sizeof(DWORD), sizeof file_header);
    return file_header.Machine;
}

// A 32-bit build sees the 32-bit system folder through System32 unless
// redirection is off: off must show the native folder, and the revert must
// give the rest of the program its usual view back. (A 64-bit build is never
// redirected, so it sees its own folder throughout.)
TEST(SystemWinTest, RedirectionOffReachesTheNativeSystemFolder) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryW(folder, MAX_PATH), 0u);
    const std::wstring kernel32 = std::wstring(folder) + L"\\kernel32.dll";
    const WORD own = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    ASSERT_EQ(PeMachine(kernel32), own);

    SystemWin system;
    system.DisableWowRedirection();
    const WORD unredirected = PeMachine(kernel32);
    system.RevertWowRedirection();
    EXPECT_EQ(unredirected, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(PeMachine(kernel32), own) << "redirection must be back on";
}

TEST(SystemWinTest, AppDataFolderIsTheUsersRoamingFolder) {
    SystemWin system;
    wchar_t appData[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
    EXPECT_EQ(system.GetSpecialFolderPath(kCsidlAppData), FromWide(appData));
}

TEST(SystemWinTest, MissingResourceIsAnError) {
    SystemWin system;
    EXPECT_THROW(system.OwnResource(u"install"), Error);
}

}  // namespace
}  // namespace varn::installer
