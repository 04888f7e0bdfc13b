/*
 * Each edit loads the whole INI, changes that copy in memory and hands it back to the settings
 * folder.
 */
#include "installer/StateFile.h"

namespace varn::installer {

// path_ is built from name_, so name_ has to stay declared before it.
StateFile::StateFile(const SettingsFolder& folder, std::u16string_view name)
    : folder_(folder), name_(name), path_(folder.Path() + name_) {}

IniFile StateFile::Load() const {
    auto bytes = folder_.Read(name_);
    return bytes ? IniFile::Parse(*bytes) : IniFile();
}

void StateFile::Save(const IniFile& ini) { folder_.Write(name_, ini.Serialize()); }

void StateFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    IniFile ini = Load();
    ini.WriteString(section, key, value);
    Save(ini);
}

void StateFile::DeleteKey(std::u16string_view section, std::u16string_view key) {
    IniFile ini = Load();
    // A false result skips the save, leaving the file on disk untouched.
    if (ini.DeleteKey(section, key)) Save(ini);
}

void StateFile::EraseSection(std::u16string_view section) {
    IniFile ini = Load();
    if (ini.EraseSection(section)) Save(ini);
}

}  // namespace varn::installer
