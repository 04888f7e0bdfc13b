#pragma once
// The twelve install targets, their copy plans and the plan builder.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn::installer {

class IniFile;

// One row of the fixed slot table. Its order is the order of every pass over
// the slots (offers, plans, check boxes, Install).
struct SlotInfo {
    std::u16string_view slotKey;  // key in "支持", section name, StateFile key
    std::u16string_view control;  // check box name, e.g. chk_X632
    std::u16string_view caption;  // check box caption
    bool is64;
    int major;
};

inline constexpr size_t kSlotCount = 12;

inline constexpr std::array<SlotInfo, kSlotCount> kSlotTable{{
    {u"X4", u"chk_X4", u"X4", false, 14},
    {u"X5", u"chk_X5", u"X5", false, 15},
    {u"X6_32", u"chk_X632", u"X6", false, 16},
    {u"X6_64", u"chk_X664", u"X6 64", true, 16},
    {u"X7_32", u"chk_X732", u"X7", false, 17},
    {u"X7_64", u"chk_X764", u"X7 64", true, 17},
    {u"X8_32", u"chk_X832", u"X8", false, 18},
    {u"X8_64", u"chk_X864", u"X8 64", true, 18},
    {u"2017_32", u"chk_201732", u"2017", false, 19},
    {u"2017_64", u"chk_201764", u"2017 64", true, 19},
    {u"2018_32", u"chk_201832", u"2018", false, 20},
    {u"2018_64", u"chk_201864", u"2018 64", true, 20},
}};

// Index into kSlotTable of the slot for a host major version and registry
// view; nullopt for majors outside 14 to 20.
std::optional<size_t> SlotForMajor(int major, bool view64);
// Index of the slot with this key (exact, as the table writes it).
std::optional<size_t> SlotByKey(std::u16string_view slotKey);

struct CopyEntry {
    std::u16string source;       // WorkDir + "install\" + source part
    std::u16string destination;  // HostRoot + destination part; "\" at the end: a folder
};

// A list, not a map: the section's file order is kept, so the n-th file of a
// plan is recorded under the same StateFile key at every Install, and a
// source may feed several destinations.
using CopyPlan = std::vector<CopyEntry>;

struct VersionSlot {
    bool available = false;
    std::u16string configDir;
    std::optional<CopyPlan> plan;
};

// ConfigDir without its last six characters; shorter ones stay whole.
std::u16string HostRoot(std::u16string_view configDir);

// Sets the slot's plan from its section of install.ini, or clears
// `available` when its host was not found.
void BuildCopyPlan(VersionSlot& slot, std::u16string_view slotKey, const IniFile& configFile,
                   std::u16string_view workDir);

// The StateFile key of the n-th file (1-based) of a slot's plan:
// SlotKey, SlotKey#2, SlotKey#3, ...
std::u16string RecordKey(std::u16string_view slotKey, size_t n);
// The slot a StateFile key names ("X8_64#2" names X8_64); nullopt for none.
std::optional<size_t> SlotOfRecordKey(std::u16string_view key);

}  // namespace varn::installer
