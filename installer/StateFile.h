#pragma once
// The StateFile "Pindle.ini": read from disk at every operation, and every
// change written atomically (temporary file in the same folder, then moved
// over the old one), so a crash never leaves it truncated. Both go through
// the checked settings folder, with the user's rights.
#include <string>
#include <string_view>
#include <vector>

#include "installer/Ini.h"
#include "installer/Platform.h"
#include "installer/SettingsFolder.h"

namespace varn::installer {

inline constexpr std::u16string_view kInstalledSection = u"已安装";
inline constexpr std::u16string_view kVersionSection = u"版本号";

class StateFile {
public:
    // The file `name` in the settings folder, which outlives this object.
    StateFile(const SettingsFolder& folder, std::u16string_view name);
    const std::u16string& Path() const { return path_; }

    // A missing file reads as empty; a file that cannot be read throws
    // varn::Error, so it is never replaced by a copy missing its records
    // (a linked one throws Refusal).
    IniFile Load() const;

    std::vector<std::u16string> Keys(std::u16string_view section) const { return Load().Keys(section); }
    bool SectionHasKey(std::u16string_view section) const { return !Keys(section).empty(); }
    std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view fallback) const {
        return Load().ReadString(section, key, fallback);
    }

    // Each throws varn::Error when the file cannot be read or replaced.
    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void DeleteKey(std::u16string_view section, std::u16string_view key);
    void EraseSection(std::u16string_view section);

private:
    void Save(const IniFile& ini);

    const SettingsFolder& folder_;
    std::u16string name_;
    std::u16string path_;
};

}  // namespace varn::installer
