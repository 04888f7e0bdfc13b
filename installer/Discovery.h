#pragma once
// Host installation discovery: CorelDRAW and Corel DESIGNER version subkeys
// under HKEY_LOCAL_MACHINE, in the 64-bit and the 32-bit registry view.
#include <array>
#include <optional>
#include <string_view>

#include "base/Registry.h"
#include "installer/Platform.h"
#include "installer/Slots.h"

namespace varn::installer {

// The major version written before the first "." of a subkey name ("18.0"
// gives 18); nullopt when that part is empty, holds anything but the digits
// 0 to 9, or there is no ".".
std::optional<int> MajorOfSubkey(std::u16string_view name);

// Fills the ConfigDir of the slots by the four walks: on 64-bit Windows the
// 64-bit view of CorelDRAW (overwrite) and of Corel DESIGNER (fill), then on
// every system the 32-bit view of CorelDRAW (X4 and X5 fill, the others
// overwrite) and of Corel DESIGNER (fill).
void DiscoverHosts(IRegistry& registry, ISystem& system, std::array<VersionSlot, kSlotCount>& slots);

}  // namespace varn::installer
