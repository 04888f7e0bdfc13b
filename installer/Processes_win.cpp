#include "installer/Processes_win.h"

#include <windows.h>
#include <tlhelp32.h>

#include "base/Handles_win.h"
#include "base/Str.h"

namespace varn::installer {
namespace {

// The entry size the walk announces: the Unicode PROCESSENTRY32W, 556 bytes
// in the shipped 32-bit build (a 64-bit build's entry is wider).
constexpr DWORD kProcessEntrySize = sizeof(PROCESSENTRY32W);
#ifndef _WIN64
static_assert(kProcessEntrySize == 556);
#endif

}  // namespace

std::vector<ProcessEntry> ProcessesWin::Snapshot() {
    std::vector<ProcessEntry> entries;
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = kProcessEntrySize;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        entries.push_back({entry.th32ProcessID, FromWide(entry.szExeFile)});
    }
    return entries;
}

void ProcessesWin::Terminate(uint32_t id, uint32_t exitCode) {
    const KernelHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, id));
    if (process) TerminateProcess(process.get(), exitCode);
}

void ProcessesWin::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace varn::installer
