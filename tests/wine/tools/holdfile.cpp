// holdfile PATH READY STOP [TIMEOUT_MS]: opens PATH (existing file) for read
// and write with no sharing, writes READY once the handle is held, and keeps
// it until STOP exists or the time-out (default 120000 ms) has passed.
// Exit: 0 released on STOP, 1 time-out, 2 PATH could not be opened (the
// Win32 error goes to stderr), 3 READY could not be written.
#include "Tool.h"

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && argc != 5) {
        tool::Err(L"usage: holdfile PATH READY STOP [TIMEOUT_MS]");
        return 2;
    }
    DWORD timeout = argc == 5 ? wcstoul(argv[4], nullptr, 10) : 120000;
    tool::File held(
        CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held.ok()) {
        DWORD err = GetLastError();
        tool::Err(L"holdfile: cannot open, error " + std::to_wstring(err));
        return 2;
    }
    if (!tool::WriteWholeFile(argv[2], "held", 4)) return 3;
    DWORD start = GetTickCount();
    while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= timeout) return 1;
        Sleep(50);
    }
    return 0;
}
