#pragma once
// Loading system code only from System32. The installer runs elevated from
// wherever the user saved it (a Downloads folder, say), where anyone may
// have left a DLL named like one the program loads.
#include <windows.h>

namespace varn::installer {

// Restricts the library search of the whole process to System32, and loads
// from there the DLLs that system code itself loads later by bare name (the
// common controls ask for the theme library when they first draw): a module
// already loaded is found by its name before any folder is searched. The
// program entry calls it before anything else can load a library.
void RestrictDllSearch() noexcept;

// The module of that system DLL (a plain file name), loaded from System32
// only; nullptr when it is missing there.
HMODULE LoadSystemLibrary(const wchar_t* name) noexcept;

// A function of a system DLL looked up at run time; nullptr when the DLL or
// the function is missing (older Windows, or Wine).
template <typename Fn>
Fn SystemFunction(const wchar_t* dll, const char* name) noexcept {
    const HMODULE module = LoadSystemLibrary(dll);
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace varn::installer
