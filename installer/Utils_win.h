#pragma once
// Win32 implementations of the Utils unit's system services: the 64-bit
// test, file-system redirection, the program's own resources, shell folders
// and the process list.
#include "installer/Platform.h"

namespace varn::installer {

class SystemWin final : public ISystem {
public:
    bool IsWin64() override;
    void DisableWowRedirection() override;
    void RevertWowRedirection() override;
    std::u16string GetSpecialFolderPath(int csidl) override;
    std::string OwnResource(std::u16string_view name) override;
    std::string RandomBytes(size_t count) override;
};

class ProcessesWin final : public IProcesses {
public:
    std::vector<ProcessEntry> Snapshot() override;
    void Terminate(uint32_t id, uint32_t exitCode) override;
    void Sleep(uint32_t milliseconds) override;
};

}  // namespace varn::installer
