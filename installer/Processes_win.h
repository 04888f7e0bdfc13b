#pragma once
// The Win32 side of IProcesses: the process list, ending a process, waiting.
#include "installer/Platform.h"

namespace varn::installer {

class ProcessesWin final : public IProcesses {
public:
    std::vector<ProcessEntry> Snapshot() override;
    void Terminate(uint32_t id, uint32_t exitCode) override;
    void Sleep(uint32_t milliseconds) override;
};

}  // namespace varn::installer
