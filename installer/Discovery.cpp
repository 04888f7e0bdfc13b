/*
 * Finds installed hosts by walking version subkeys in the registry and writes each one's ConfigDir
 * into the slot array the caller passes. DiscoverHosts runs fixed tables of walks through RunWalk,
 * which turns a subkey name into a major version and that into a slot. The walks share only the
 * slots, so their order together with each walk's Rule decides which of several installations
 * keeps a slot.
 */
#include "installer/Discovery.h"

#include "installer/Utils.h"

namespace varn::installer {
namespace {

constexpr std::u16string_view kCorelDraw = u"SOFTWARE\\Corel\\CorelDRAW";
constexpr std::u16string_view kCorelDesigner = u"SOFTWARE\\Corel\\Corel DESIGNER";

// Overwrite lets the last subkey found win a slot, while Fill keeps what an earlier subkey or walk
// has put there.
enum class Rule { Overwrite, Fill };

struct Walk {
    std::u16string_view base;
    bool view64;
    Rule oldVersions;  // majors 14 and 15, X4 and X5
    Rule newVersions;  // majors 16 to 20
};

// Redirection is switched off for the length of the walks, on this thread.
class RedirectionOff {
public:
    // The destructor reverts on every way out, exceptions included. Copying is deleted because a
    // copy would revert a second time.
    explicit RedirectionOff(ISystem& system) : system_(system) { system_.DisableWowRedirection(); }
    ~RedirectionOff() { system_.RevertWowRedirection(); }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;

private:
    ISystem& system_;
};

// A missing key, a missing value and a value that is not text all give an empty string, which
// RunWalk skips, so such a subkey never clears a slot.
std::u16string ReadConfigDir(IRegistry& registry, const std::u16string& path, RegView view) {
    auto key = registry.Open(RegRoot::LocalMachine, path, view);
    if (!key) return {};
    auto value = key->Read(u"ConfigDir");
    if (!value || (value->type != RegType::String && value->type != RegType::ExpandString)) return {};
    return value->text;
}

void RunWalk(IRegistry& registry, const Walk& walk, std::array<VersionSlot, kSlotCount>& slots) {
    const RegView view = walk.view64 ? RegView::View64 : RegView::View32;
    std::vector<std::u16string> names;
    {
        // The names are collected first, so the base key is out of scope before its subkeys are
        // opened.
        auto base = registry.Open(RegRoot::LocalMachine, walk.base, view);
        if (!base) return;
        names = base->SubKeyNames();
    }
    for (const std::u16string& name : names) {
        const std::u16string configDir = ReadConfigDir(registry, std::u16string(walk.base) + u"\\" + name, view);
        if (configDir.empty()) continue;
        const auto major = MajorOfSubkey(name);
        if (!major) continue;
        const auto slot = SlotForMajor(*major, walk.view64);
        if (!slot) continue;
        const Rule rule = *major <= 15 ? walk.oldVersions : walk.newVersions;
        std::u16string& target = slots[*slot].configDir;
        if (rule == Rule::Overwrite || target.empty()) target = configDir;
    }
}

}  // namespace

std::optional<int> MajorOfSubkey(std::u16string_view name) {
    const size_t dot = name.find(u'.');
    if (dot == std::u16string_view::npos) return std::nullopt;
    const std::u16string digits = LeftStr(name, static_cast<int>(dot));
    // Nine digits give at most 999999999, which fits an int, so the loop below cannot overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int major = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        major = major * 10 + (c - u'0');
    }
    return major;
}

void DiscoverHosts(IRegistry& registry, ISystem& system, std::array<VersionSlot, kSlotCount>& slots) {
    static constexpr Walk kWalks64[] = {
        {kCorelDraw, true, Rule::Overwrite, Rule::Overwrite},
        {kCorelDesigner, true, Rule::Fill, Rule::Fill},
    };
    static constexpr Walk kWalks32[] = {
        {kCorelDraw, false, Rule::Fill, Rule::Overwrite},
        {kCorelDesigner, false, Rule::Fill, Rule::Fill},
    };
    // Must be constructed before the first walk and stay in scope until the last one ends.
    RedirectionOff redirectionOff(system);
    if (system.IsWin64())
        for (const Walk& w : kWalks64) RunWalk(registry, w, slots);
    for (const Walk& w : kWalks32) RunWalk(registry, w, slots);
}

}  // namespace varn::installer
