// The settings folder as an unelevated program of the same user can prepare
// it before the elevated installer runs. Wine runs as one user and shows a
// symbolic link to a file as no reparse point, so these decisions are
// tested here, through the platform interface.
#include "installer/SettingsFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/Str.h"
#include "installer/StateFile.h"
#include "installer/tests/Fakes.h"

namespace varn::installer {
namespace {

using namespace testing;

const std::u16string kProfile = u"C:\\Users\\me";
const std::u16string kRoaming = kProfile + u"\\AppData\\Roaming";
const std::u16string kSettings = kRoaming + u"\\Varn\\settings\\";
// What a link would lead the installer to: a place the user may not change.
const std::u16string kVictim = u"C:\\Windows\\Victim";
const std::u16string kVictimFile = kVictim + u"\\victim.dll";

// Install's per-user steps: open the folder, write the worker, record the
// version. The refusal's text, or empty when nothing was refused.
std::u16string InstallSteps(FakeFileSystem& files, FakeSystem& system) {
    try {
        const SettingsFolder folder(files, system);
        StateFile state(folder, u"Pindle.ini");
        folder.Write(u"Readlet.bak", "worker");
        state.WriteString(kVersionSection, u"ID", u"Varn插件V1.27.02");
    } catch (const Refusal& e) {
        return e.Message();
    }
    return {};
}

TEST(SettingsFolder, RefusesEveryWayOutOfTheUsersOwnFolder) {
    struct Case {
        const char* what;
        std::function<void(FakeFileSystem&, FakeSystem&)> prepare;
        std::u16string refusal;  // empty: Install goes on, safely
    } cases[] = {
        {"Varn is a folder link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddLink(kRoaming + u"\\Varn", kVictim); },
         std::u16string(kLinkOnWayText) + kRoaming + u"\\Varn"},
        {"settings is a folder link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddLink(kRoaming + u"\\Varn\\settings", kVictim); },
         std::u16string(kLinkOnWayText) + kRoaming + u"\\Varn\\settings"},
        {"AppData in User Shell Folders points out of the profile",
         [](FakeFileSystem&, FakeSystem& s) { s.appData = kVictim; },
         std::u16string(kRedirectedText) + kVictim + u"\\Varn\\settings\\"},
        {"AppData climbs out of the profile",
         [](FakeFileSystem&, FakeSystem& s) { s.appData = kProfile + u"\\..\\..\\Windows\\Victim"; },
         std::u16string(kRedirectedText) + kVictim + u"\\Varn\\settings\\"},
        {"no AppData at all",
         [](FakeFileSystem&, FakeSystem& s) { s.appData.clear(); },
         std::u16string(kRedirectedText) + u"C:\\Varn\\settings\\"},
        {"a settings folder the user could not make",
         [](FakeFileSystem& f, FakeSystem&) {
             f.AddFolder(kRoaming + u"\\Varn");
             f.userMayNotChange.push_back(kRoaming + u"\\Varn");
         },
         std::u16string(kCannotCreateText) + kSettings},
        {"Readlet.bak is a hard link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddHardLink(kSettings + u"Readlet.bak", kVictimFile); },
         std::u16string(kLinkedFileText) + kSettings + u"Readlet.bak"},
        {"Readlet.bak is a symbolic link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddLink(kSettings + u"Readlet.bak", kVictimFile, false); },
         std::u16string(kLinkedFileText) + kSettings + u"Readlet.bak"},
        {"Pindle.ini is a hard link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddHardLink(kSettings + u"Pindle.ini", kVictimFile); },
         std::u16string(kLinkedFileText) + kSettings + u"Pindle.ini"},
        {"Pindle.ini.tmp is a hard link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddHardLink(kSettings + u"Pindle.ini.tmp", kVictimFile); },
         u""},
        {"Readlet.bak.tmp is a symbolic link",
         [](FakeFileSystem& f, FakeSystem&) { f.AddLink(kSettings + u"Readlet.bak.tmp", kVictimFile, false); },
         u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFileSystem files;
        FakeSystem system;
        files.AddFile(kVictimFile, "victim");
        files.userMayNotChange.push_back(kVictim);
        c.prepare(files, system);
        files.changes.clear();

        EXPECT_EQ(InstallSteps(files, system), c.refusal);
        // The protected target is untouched, and whatever was written went
        // into the user's own folder, with the user's rights.
        EXPECT_EQ(files.Data(kVictimFile), "victim");
        for (const auto& change : files.changes) {
            EXPECT_TRUE(change.asUser) << Utf16ToUtf8(change.path);
            EXPECT_TRUE(AsciiUpper(change.path).starts_with(AsciiUpper(kProfile + u"\\"))) << Utf16ToUtf8(change.path);
        }
        if (c.refusal.empty()) {
            EXPECT_EQ(files.Data(kSettings + u"Readlet.bak"), "worker");
            EXPECT_EQ(files.Facts(kSettings + u"Pindle.ini")->links, 1u);
        }
    }
}

TEST(SettingsFolder, WritesOnlyAMissingFileWhenAskedSoAndLeavesNoTemporaryFile) {
    FakeFileSystem files;
    FakeSystem system;
    const SettingsFolder folder(files, system);
    folder.Write(u"CT.exe", "tool", true);
    EXPECT_EQ(files.Data(kSettings + u"CT.exe"), "tool");
    folder.Write(u"CT.exe", "newer tool", true);
    EXPECT_EQ(files.Data(kSettings + u"CT.exe"), "tool");
    folder.Write(u"CT.exe", "newer tool");
    EXPECT_EQ(files.Data(kSettings + u"CT.exe"), "newer tool");
    EXPECT_FALSE(files.Exists(kSettings + u"CT.exe.tmp"));
    EXPECT_EQ(folder.Read(u"CT.exe"), "newer tool");
    EXPECT_EQ(folder.Read(u"missing"), std::nullopt);
}

// The folder is checked at every use, not only at start-up: a link put in
// place while the window is open is refused all the same.
TEST(SettingsFolder, ALinkMadeAfterStartUpIsRefusedAtTheNextWrite) {
    FakeFileSystem files;
    FakeSystem system;
    files.AddFile(kVictimFile, "victim");
    const SettingsFolder folder(files, system);
    ASSERT_TRUE(files.RemoveTree(kRoaming + u"\\Varn"));
    files.AddLink(kRoaming + u"\\Varn", kVictim);
    files.AddFolder(kVictim + u"\\settings");
    try {
        folder.Write(u"Readlet.bak", "worker");
        ADD_FAILURE() << "written through the link";
    } catch (const Refusal& e) {
        EXPECT_EQ(e.Message(), std::u16string(kLinkOnWayText) + kRoaming + u"\\Varn");
    }
    EXPECT_FALSE(files.Exists(kVictim + u"\\settings\\Readlet.bak"));
    EXPECT_THROW((void)folder.Read(u"Pindle.ini"), Refusal);
}

}  // namespace
}  // namespace varn::installer
