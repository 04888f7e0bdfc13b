/*
 * Small text helpers, a process search over one snapshot, and the factory that fixes the state
 * file's name.
 */
#include "installer/Utils.h"

#include "base/Str.h"

namespace varn::installer {

std::u16string LeftStr(std::u16string_view text, int n) {
    // Tested while still signed: cast to size_t, -1 would become huge and return the whole text.
    if (n <= 0) return {};
    return std::u16string(text.substr(0, static_cast<size_t>(n)));
}

std::u16string_view ExeFileName(std::u16string_view exeFile) {
    const size_t cut = exeFile.find_last_of(u"\\:");
    return cut == std::u16string_view::npos ? exeFile : exeFile.substr(cut + 1);
}

bool FindProcessByName(IProcesses& processes, std::u16string_view name, uint32_t& id) {
    const std::u16string wanted = AsciiUpper(name);
    bool found = false;
    id = 0;
    for (const ProcessEntry& e : processes.Snapshot()) {
        // The second comparison lets a name that itself contains a path match.
        if (AsciiUpper(ExeFileName(e.exeFile)) == wanted || AsciiUpper(e.exeFile) == wanted) {
            found = true;
            id = e.id;
        }
    }
    return found;
}

std::unique_ptr<StateFile> OpenStateFile(const SettingsFolder& settings) {
    return std::make_unique<StateFile>(settings, u"Pindle.ini");
}

}  // namespace varn::installer
