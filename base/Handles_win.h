#pragma once
// Owners for the Win32 handle kinds more than one adapter holds.
#include <windows.h>

#include "base/Owner.h"

namespace varn {

namespace handles {
// Most kernel calls fail with null, CreateFileW, FindFirstFileW and
// CreateToolhelp32Snapshot with INVALID_HANDLE_VALUE: neither is a handle.
inline bool IsKernel(HANDLE h) noexcept { return h && h != INVALID_HANDLE_VALUE; }
inline void CloseKernel(HANDLE h) noexcept { CloseHandle(h); }
template <typename T>
void FreeLocal(T p) noexcept {
    LocalFree(p);
}
inline void ReleaseScreenDc(HDC dc) noexcept { ReleaseDC(nullptr, dc); }
inline void DeleteFont(HFONT font) noexcept { DeleteObject(font); }
inline void DestroyWin(HWND hwnd) noexcept { DestroyWindow(hwnd); }
}  // namespace handles

using KernelHandle = Owner<HANDLE, &handles::CloseKernel, &handles::IsKernel>;
// Memory the system allocated with LocalAlloc for the caller to free.
template <typename T>
using LocalMemory = Owner<T, &handles::FreeLocal<T>>;
// The screen's device context, from GetDC(nullptr).
using ScreenDc = Owner<HDC, &handles::ReleaseScreenDc>;
using FontHandle = Owner<HFONT, &handles::DeleteFont>;
// A top-level window; release() it on WM_NCDESTROY, when the system has
// destroyed it already.
using WindowHandle = Owner<HWND, &handles::DestroyWin>;

}  // namespace varn
