#include "installer/StateFile.h"

#include "base/Error.h"

namespace varn::installer {

StateFile::StateFile(IFileSystem& files, std::u16string path) : files_(files), path_(std::move(path)) {}

IniFile StateFile::Load() const {
    auto bytes = files_.ReadBytes(path_);
    return bytes ? IniFile::Parse(*bytes) : IniFile();
}

void StateFile::Save(const IniFile& ini) {
    const std::u16string temp = path_ + u".tmp";
    files_.WriteBytes(temp, ini.Serialize());
    try {
        files_.MoveReplacing(temp, path_);
    } catch (const Error&) {
        (void)files_.RemoveFile(temp);
        throw;
    }
}

void StateFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    IniFile ini = Load();
    ini.WriteString(section, key, value);
    Save(ini);
}

void StateFile::DeleteKey(std::u16string_view section, std::u16string_view key) {
    IniFile ini = Load();
    if (ini.DeleteKey(section, key)) Save(ini);
}

void StateFile::EraseSection(std::u16string_view section) {
    IniFile ini = Load();
    if (ini.EraseSection(section)) Save(ini);
}

}  // namespace varn::installer
