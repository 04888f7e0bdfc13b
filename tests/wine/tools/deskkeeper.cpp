// deskkeeper: stays on the prefix's desktop for the whole test run, started
// by wine-prefix setup and ended with the wineserver at cleanup.
// Wine closes a desktop a moment after the last program on it has ended;
// the desktop process that the next program starts takes the clipboard over
// from an X selection nobody owns and empties it. With one program always
// on the desktop, the clipboard outlives each program, as it does on
// Windows, and no program waits for a new desktop process either.
#include "Tool.h"

int wmain() {
    // A window, even a message-only one, puts the program on the desktop.
    HWND hwnd = CreateWindowExW(
        0, L"STATIC", L"deskkeeper", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
        tool::Err(L"deskkeeper: CreateWindowExW failed");
        return 2;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
