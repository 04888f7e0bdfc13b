/*
 * Installs and takes back one machine-wide registry text, with the StateFile as the memory between
 * the two. WriteOcrServer records the earlier text once, then the new one, and only then changes
 * the registry. RemoveRecordedSettings compares the registry with that record and restores,
 * deletes or leaves the value. With "a" present, installing "b" and then "c" keeps "a" as the
 * earlier text; uninstalling while the value is "c" writes "a" back.
 */
#include "installer/MachineSettings.h"

#include <memory>
#include <optional>

#include "base/Error.h"
#include "base/ReadletSettings.h"
#include "base/Str.h"
#include "installer/Ini.h"

namespace varn::installer {
namespace {

constexpr std::u16string_view kMachineRoot = u"HKEY_LOCAL_MACHINE\\";

std::optional<RegValue> CurrentValue(IRegistry& registry) {
    const auto key = registry.OpenToRead(RegRoot::LocalMachine, kMachineSettingsKey, kSettingsView);
    return key ? key->Read(kOcrServerValue) : std::nullopt;
}

std::u16string ValuePath() {
    return std::u16string(kMachineRoot) + std::u16string(kMachineSettingsKey) + u"\\" + std::u16string(kOcrServerValue);
}

}  // namespace

// The address must not be empty: an empty record reads as no record at all.
void WriteOcrServer(IRegistry& registry, StateFile& state, const std::u16string& address) {
    // A record left by an earlier Install keeps the text from before it.
    if (state.ReadString(kSettingsSection, kOcrServerRecord, u"").empty()) {
        if (const auto before = CurrentValue(registry)) {
            if (before->type != RegType::String && before->type != RegType::ExpandString)
                throw Error(ValuePath() + u" 已存在且不是文本，未作更改");
            if (!GbkRepresentable(before->text))
                throw Error(ValuePath() + u" 的现有值无法记录在 Pindle.ini 中，未作更改");
            state.WriteString(kSettingsSection, kOcrServerBeforeRecord, before->text);
        }
    }
    state.WriteString(kSettingsSection, kOcrServerRecord, address);
    registry.WriteString(RegRoot::LocalMachine, kMachineSettingsKey, kSettingsView, kOcrServerValue, address);
}

void RemoveRecordedSettings(IRegistry& registry, StateFile& state) {
    const std::u16string written = state.ReadString(kSettingsSection, kOcrServerRecord, u"");
    if (written.empty()) return;
    const IniFile ini = state.Load();
    // ReadString gives "" for an absent record and for a recorded empty text alike, so presence is
    // looked up among the keys: absent deletes the value, empty is written back.
    bool hadBefore = false;
    for (const std::u16string& key : ini.Keys(kSettingsSection)) hadBefore |= EqualsNoCase(key, kOcrServerBeforeRecord);
    const std::u16string before = ini.ReadString(kSettingsSection, kOcrServerBeforeRecord, u"");

    const auto now = CurrentValue(registry);
    if (now && now->type == RegType::String && now->text == written) {
        if (hadBefore) {
            registry.WriteString(RegRoot::LocalMachine, kMachineSettingsKey, kSettingsView, kOcrServerValue, before);
        } else {
            if (!registry.DeleteValue(RegRoot::LocalMachine, kMachineSettingsKey, kSettingsView, kOcrServerValue))
                throw Error(u"无法删除注册表值 " + ValuePath());
            // The inner key goes before its parents, since a parent that still holds it is not
            // empty.
            registry.DeleteKeyIfEmpty(RegRoot::LocalMachine, kMachineSettingsKey, kSettingsView);
            for (const std::u16string_view parent : kMachineSettingsParents)
                registry.DeleteKeyIfEmpty(RegRoot::LocalMachine, parent, kSettingsView);
        }
    }
    // Last, so that an error thrown above leaves the record for another Uninstall.
    state.EraseSection(kSettingsSection);
}

}  // namespace varn::installer
