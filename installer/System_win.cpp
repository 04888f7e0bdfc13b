#include "installer/System_win.h"

#include <windows.h>
// after windows.h
#include <ntsecapi.h>

#include "base/Error.h"
#include "base/ProcAddress_win.h"
#include "base/ShellFolder.h"
#include "base/Str.h"
#include "installer/SystemLibrary_win.h"

namespace varn::installer {
namespace {

// The previous redirection state that the disable call hands out and the
// revert call takes back: one per process, the calls come in pairs on the
// window's thread.
PVOID gSavedRedirection = nullptr;

}  // namespace

bool SystemWin::IsWin64() {
#ifdef _WIN64
    // A native 64-bit process is not under WOW64, so the query below would
    // deny it; a 64-bit build runs on 64-bit Windows only.
    return true;
#else
    const HMODULE kernel = LoadSystemLibrary(L"KERNEL32.DLL");
    if (!kernel) return false;
    const auto isWow64Process = LookUp<BOOL(WINAPI*)(HANDLE, PBOOL)>(kernel, "IsWow64Process");
    const auto getNativeSystemInfo = LookUp<void(WINAPI*)(LPSYSTEM_INFO)>(kernel, "GetNativeSystemInfo");
    if (!isWow64Process) return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64) || !wow64 || !getNativeSystemInfo) return false;
    SYSTEM_INFO info{};
    getNativeSystemInfo(&info);
    // ARM64 (12) is not counted: the 64-bit slots are x64 host builds.
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
#endif
}

void SystemWin::DisableWowRedirection() {
    const auto disable =
        LookUp<BOOL(WINAPI*)(PVOID*)>(GetModuleHandleW(L"kernel32.dll"), "Wow64DisableWow64FsRedirection");
    if (disable) disable(&gSavedRedirection);
}

void SystemWin::RevertWowRedirection() {
    const auto revert =
        LookUp<BOOL(WINAPI*)(PVOID)>(GetModuleHandleW(L"kernel32.dll"), "Wow64RevertWow64FsRedirection");
    if (revert) revert(gSavedRedirection);
}

std::u16string SystemWin::GetSpecialFolderPath(int csidl) { return varn::GetSpecialFolderPath(csidl); }

std::string SystemWin::OwnResource(std::u16string_view name) {
    const std::u16string resName(name);
    const HRSRC info = FindResourceW(nullptr, W(resName), RT_RCDATA);
    const HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) throw Error(u"Resource " + resName + u" not found");
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, info));
}

std::string SystemWin::RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    if (!RtlGenRandom(bytes.data(), static_cast<ULONG>(count))) throw Error(u"系统没有随机数源");
    return bytes;
}

}  // namespace varn::installer
