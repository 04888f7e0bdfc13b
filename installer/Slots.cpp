#include "installer/Slots.h"

#include "base/CompilerQuirks.h"
#include "base/Str.h"
#include "installer/Ini.h"

namespace varn::installer {

std::optional<size_t> SlotForMajor(int major, bool view64) {
    for (size_t i = 0; i < kSlotCount; ++i) {
        const SlotInfo& s = kSlotTable[i];
        // X4 and X5 have one slot for both views.
        const bool shared = s.major <= 15;
        if (s.major == major && (shared || s.is64 == view64)) return i;
    }
    return std::nullopt;
}

std::optional<size_t> SlotByKey(std::u16string_view slotKey) {
    for (size_t i = 0; i < kSlotCount; ++i)
        if (AsciiUpper(kSlotTable[i].slotKey) == AsciiUpper(slotKey)) return i;
    return std::nullopt;
}

namespace {
// The last folder of a host's ConfigDir; the host's root is what comes before
// it. Only its length is cut: the registry's spelling of the path is kept.
constexpr std::u16string_view kConfigFolder = u"Config";
}  // namespace

std::u16string HostRoot(std::u16string_view configDir) {
    if (configDir.size() < kConfigFolder.size()) return std::u16string(configDir);
    return std::u16string(configDir.substr(0, configDir.size() - kConfigFolder.size()));
}

void BuildCopyPlan(VersionSlot& slot, std::u16string_view slotKey, const IniFile& configFile,
                   std::u16string_view workDir) {
    if (slot.configDir.empty()) {
        slot.available = false;
        slot.plan.reset();
        return;
    }
    const std::u16string root = HostRoot(slot.configDir);
    const std::u16string sourceFolder = std::u16string(workDir) + u"install\\";
    CopyPlan plan;
    for (const std::u16string& key : configFile.Keys(slotKey)) {
        const std::u16string value = configFile.ReadString(slotKey, key, u"");
        const size_t first = value.find(u';');
        // An entry without ";" or without a destination names nothing to do.
        if (first == std::u16string::npos) continue;
        const size_t second = value.find(u';', first + 1);
        const std::u16string destination =
            value.substr(first + 1, second == std::u16string::npos ? std::u16string::npos : second - first - 1);
        if (destination.empty()) continue;
        plan.push_back({sourceFolder + value.substr(0, first), root + destination});
    }
    slot.plan = std::move(plan);
}

VARN_GCC12_RESTRICT_BEGIN
std::u16string RecordKey(std::u16string_view slotKey, size_t n) {
    std::u16string key(slotKey);
    if (n > 1) key += u"#" + AsciiToUtf16(std::to_string(n));
    return key;
}
VARN_GCC12_RESTRICT_END

std::optional<size_t> SlotOfRecordKey(std::u16string_view key) { return SlotByKey(key.substr(0, key.find(u'#'))); }

}  // namespace varn::installer
