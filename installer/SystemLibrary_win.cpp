#include "installer/SystemLibrary_win.h"

#include <string>

#include "base/ProcAddress_win.h"

namespace varn::installer {
namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
#endif

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// Not on Windows' known-DLL list, and loaded by name by system DLLs the
// program uses. Loaded from the system folder at start, so that their later
// loads by name find this copy; one that is missing is missing for them too.
constexpr const wchar_t* kLoadedByName[] = {L"uxtheme.dll"};

// Windows 8 and later, and Windows 7 with update KB2533623: the flag also
// holds for LoadLibraryExW. Elsewhere only a full path is safe.
bool gSystem32Only = false;

}  // namespace

void RestrictDllSearch() noexcept {
    // kernel32 is mapped into every process before the program's own code
    // runs, so asking for it never searches.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto setDefault = LookUp<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
    gSystem32Only = setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the restriction, at least the current folder goes.
    if (!gSystem32Only) SetDllDirectoryW(L"");
    for (const wchar_t* name : kLoadedByName) LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
    if (gSystem32Only) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return nullptr;
    try {
        std::wstring path(folder, n);
        path += L'\\';
        path += name;
        return LoadLibraryW(path.c_str());
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace varn::installer
