#pragma once
// The Win32 side of ISystem: the 64-bit test, file-system redirection, the
// program's own resources, shell folders and random bytes.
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

}  // namespace varn::installer
