#pragma once
// The window class of a program's main window.
#include <windows.h>

namespace varn {

// Registers `name` for a main window of the programs' look: the arrow cursor,
// the dialog face colour behind the controls, the standard application icon.
inline bool RegisterFormClass(HINSTANCE instance, WNDPROC proc, const wchar_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}

}  // namespace varn
