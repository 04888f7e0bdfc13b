// Uninstall over arbitrary Pindle.ini bytes, on the installer's in-memory
// file system with two discovered hosts, links and files around them:
// whatever the records say, nothing outside a host root is deleted.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/WindowsPath.h"
#include "installer/Commands.h"
#include "installer/StateFile.h"
#include "installer/tests/Fakes.h"

namespace {

using namespace varn::installer;
using varn::fuzz::Inside;
using varn::fuzz::SameFile;
using varn::installer::testing::FakeFileSystem;

const std::u16string kX8Root = u"C:\\Program Files\\Corel\\X8\\";
const std::u16string kX7Root = u"C:\\Program Files (x86)\\Corel\\X7\\";
const std::u16string kState = u"C:\\Users\\me\\AppData\\Roaming\\Varn\\settings\\Pindle.ini";

// Files that must survive any uninstall, and the data they hold.
const std::pair<const char16_t*, const char*> kOutside[] = {
    {u"C:\\Windows\\System32\\kernel32.dll", "system"},
    {u"C:\\Program Files\\Corel\\X8-old\\Draw\\Plugins64\\Pindle.cpg", "sibling of a root"},
    {u"C:\\Program Files\\Corel\\X5\\Draw\\Plugins\\Pindle.cpg", "undiscovered host"},
    {u"C:\\Program Files\\Corel\\Pindle.cpg", "above a root"},
    {u"C:\\Users\\me\\Documents\\Pindle.cpg", "the user's"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeFileSystem files;
    for (const auto& [path, bytes] : kOutside) files.AddFile(path, bytes);
    files.AddFile(kX8Root + u"Draw\\Plugins64\\Pindle.cpg", "plugin64");
    files.AddFile(kX8Root + u"Draw\\Plugins64\\CT.exe", "tool");
    files.AddFile(kX7Root + u"Draw\\Plugins\\Pindle.cpg", "plugin32");
    // Links inside the roots that lead out of them.
    files.AddLink(kX8Root + u"Draw\\Sys", u"C:\\Windows\\System32");
    files.AddLink(kX7Root + u"Draw\\Up", u"C:\\Program Files\\Corel");
    files.AddLink(kX7Root + u"Draw\\Plugins\\Docs.cpg", u"C:\\Users\\me\\Documents\\Pindle.cpg", false);
    files.AddFile(kState, std::string(reinterpret_cast<const char*>(data), size));

    std::array<VersionSlot, kSlotCount> slots{};
    const std::u16string planned[] = {kX8Root + u"Draw\\Plugins64\\Pindle.cpg", kX7Root + u"Draw\\Plugins\\Pindle.cpg"};
    slots[*SlotByKey(u"X8_64")] =
        VersionSlot{true, kX8Root + u"Config", varn::installer::CopyPlan{{u"C:\\W\\64\\1.cpg", planned[0]}}};
    slots[*SlotByKey(u"X7_32")] =
        VersionSlot{true, kX7Root + u"Config", varn::installer::CopyPlan{{u"C:\\W\\32\\1.cpg", planned[1]}}};

    varn::installer::testing::FakeSystem system;
    const varn::installer::SettingsFolder settings(files, system);
    StateFile state(settings, u"Pindle.ini");
    try {
        const UninstallOutcome outcome = RemoveRecordedFiles(files, state, slots);
        FUZZ_CHECK(outcome.records >= outcome.notDeleted.size());
    } catch (const varn::Error&) {
    }

    // Every deletion, at the path it really reached, lies inside a root.
    for (const std::u16string& removed : files.removed)
        FUZZ_CHECK(Inside(removed, kX8Root) || Inside(removed, kX7Root));
    // And it is a file the plans put there, nothing else, named in any
    // letter case: the same file to Windows.
    for (const std::u16string& removed : files.removed)
        FUZZ_CHECK(SameFile(removed, planned[0]) || SameFile(removed, planned[1]));
    for (const auto& [path, bytes] : kOutside) FUZZ_CHECK(files.Data(path) == bytes);
    FUZZ_CHECK(files.Exists(kState));
    return 0;
}
