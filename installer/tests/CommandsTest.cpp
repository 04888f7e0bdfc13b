// The window logic from start-up to close, on fakes of every platform part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/Gbk.h"
#include "base/Str.h"
#include "base/tests/FakeRegistry.h"
#include "installer/Commands.h"
#include "installer/Main.h"
#include "installer/SettingsFolder.h"
#include "installer/Ini.h"
#include "installer/StateFile.h"
#include "installer/tests/Fakes.h"
#include "installer/tests/ZipWriter.h"

namespace varn::installer {
namespace testing {
// Declared outside the unnamed namespace below: inside it the function would have internal linkage
// and could not be defined in another source file.
const std::string& ShippedIni();
}
namespace {

using namespace testing;

const std::u16string kX8Root = u"C:\\Program Files\\Corel\\X8\\";
const std::u16string kX7Root = u"C:\\Program Files (x86)\\Corel\\X7\\";
// Ends in "\", so that file names can be appended directly. It is the roaming application data
// folder plus "Varn\settings\".
const std::u16string kSettingsDir = u"C:\\Users\\me\\AppData\\Roaming\\Varn\\settings\\";
const std::u16string kState = kSettingsDir + u"Pindle.ini";
// The fake random source gives eight bytes of 0, then of 1, and so on.
const std::u16string kWork = u"C:\\Windows\\Temp\\cpginstall-0000000000000000\\";
// Where the shipped plan puts the one file of each host: the 64-bit plug-in goes to Plugins64, the
// 32-bit one to Plugins.
const std::u16string kX8Plugin = kX8Root + u"Draw\\Plugins64\\Pindle.cpg";
const std::u16string kX7Plugin = kX7Root + u"Draw\\Plugins\\Pindle.cpg";

// A machine with two hosts, built from fakes. A test changes payload, files, registry or system
// first and then calls Start, which packs the payload as it is at that moment; a later change to
// it has no effect until the next Start.
class Installer : public ::testing::Test {
protected:
    Installer() {
        payload = {{"32/1.cpg", "plugin32"},
                   {"64/1.cpg", "plugin64"},
                   {"CT.exe", "capture"},
                   {"Readlet.bak", "worker"},
                   {"readme.txt", "note"},
                   {"install.ini", ShippedIni()}};
        // The registry view decides the bitness of the slot: version 18 in the 64-bit view fills
        // X8_64, version 17 in the 32-bit view fills X7_32. No other slot finds a host.
        AddHost(RegView::View64, 18, kX8Root);
        AddHost(RegView::View32, 17, kX7Root);
    }
    // Registers a host by its ConfigDir value, which names the Config folder below the root and
    // not the root itself, and creates that folder. A major of 18 gives the key
    // "SOFTWARE\Corel\CorelDRAW\18.0".
    void AddHost(RegView view, int major, const std::u16string& root) {
        const std::u16string key = u"SOFTWARE\\Corel\\CorelDRAW\\" + AsciiToUtf16(std::to_string(major)) + u".0";
        registry.SetString(RegRoot::LocalMachine, view, key, u"ConfigDir", root + u"Config");
        files.AddFolder(root + u"Config");
    }
    // Stored as GBK, the encoding the Chinese section names are read in. Replaces only an item
    // that is already in the payload.
    void SetIni(std::u16string_view text) {
        for (auto& item : payload)
            if (item.name == "install.ini") item.data = Utf16ToGbk(text);
    }
    // May be called again within a test: the logic is new, but disk, registry, view and messages
    // carry over, as if the installer were run a second time on the same machine. The random
    // source moves on too, so each run gets another work folder.
    void Start() {
        system.resource = BuildZip(payload);
        logic = std::make_unique<TForm1Logic>(platform, view);
        logic->FormCreate();
    }
    // The StateFile as it is on disk now.
    IniFile State() {
        // No readable file gives an empty IniFile, so an empty Records() alone does not show that
        // the file exists. Tests that care also check for a section.
        const auto bytes = files.ReadBytes(kState);
        return bytes ? IniFile::Parse(*bytes) : IniFile();
    }
    std::vector<std::u16string> Records() { return State().Keys(kInstalledSection); }
    std::u16string Record(std::u16string_view key) { return State().ReadString(kInstalledSection, key, u"<none>"); }
    // Clears every box first, so exactly the given slots end up ticked; Tick({}) leaves none.
    void Tick(std::initializer_list<std::u16string_view> keys) {
        for (auto& b : view.boxes) b.ticked = false;
        for (auto k : keys) view.boxes[Slot(k)].ticked = true;
    }
    // With no box shown, the placeholder makes a text comparison fail with a readable value, where
    // back() on an empty vector would be undefined. Errors are not seen here; they are kept apart
    // in messages.errors.
    const Shown& LastMessage() {
        static const Shown none{u"<no message>", u"", MsgButtons::Ok, MsgIcon::Information};
        return messages.shown.empty() ? none : messages.shown.back();
    }

    std::vector<ZipItem> payload;
    FakeFileSystem files;
    FakeRegistry registry;
    FakeProcesses processes;
    FakeSystem system;
    FakeMessages messages;
    FakeView view;
    // Members are built in the order of declaration, so the platform has to follow the five fakes
    // it is made from. The logic comes last and is therefore destroyed first, before the view and
    // platform it was given.
    Platform platform{files, registry, processes, system, messages};
    std::unique_ptr<TForm1Logic> logic;
};

TEST_F(Installer, StartUpUnpacksThePayloadAndTicksExactlyTheFoundOfferedSlots) {
    Start();
    EXPECT_EQ(logic->WorkDir(), kWork);
    EXPECT_EQ(files.Data(kWork + u"install.zip"), system.resource);
    EXPECT_EQ(files.Data(kWork + u"install\\64\\1.cpg"), "plugin64");
    EXPECT_TRUE(files.At(kWork)->adminOnly);
    EXPECT_TRUE(files.IsFolder(kSettingsDir));
    for (size_t i = 0; i < kSlotCount; ++i) {
        // The slots whose host the fixture registered. All others must be unticked, disabled and
        // without a plan, so the three checks share one expected value.
        const bool found = kSlotTable[i].slotKey == u"X8_64" || kSlotTable[i].slotKey == u"X7_32";
        EXPECT_EQ(view.boxes[i].ticked, found) << i;
        EXPECT_EQ(view.boxes[i].enabled, found) << i;
        EXPECT_EQ(logic->Slots()[i].plan.has_value(), found) << i;
    }
    const CopyPlan& plan = *logic->Slots()[Slot(u"X8_64")].plan;
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].source, kWork + u"install\\64\\1.cpg");
    EXPECT_EQ(plan[0].destination, kX8Plugin);
    EXPECT_FALSE(view.uninstallEnabled);
    EXPECT_EQ(system.redirectionOff, 0);
}

// A support value offers its slot when it reads as a number other than zero, in decimal, "0x" or
// "$" form: "$A" is 10. A word or an empty value counts as zero. A 64-bit slot also needs 64-bit
// Windows.
TEST_F(Installer, OffersFollowTheSupportValuesAndThe64BitGate) {
    struct Case {
        const char* what;
        std::u16string_view value;
        bool win64;
        bool offered;
    } cases[] = {
        {"2", u"2", true, true},
        {"hex", u"0x1", true, true},
        {"dollar", u"$A", true, true},
        {"zero", u"0", true, false},
        {"word", u"yes", true, false},
        {"empty", u"", true, false},
        {"32-bit Windows", u"1", false, false},
    };
    for (const Case& c : cases) {
        // X7_32 is switched on in every case as the control: a refused value or a 32-bit Windows
        // may only take away X8_64.
        SetIni(u"[支持]\r\nX8_64=" + std::u16string(c.value) + u"\r\nX7_32=1\r\n[X8_64]\r\nf=64\\1.cpg;a.cpg");
        system.win64 = c.win64;
        Start();
        EXPECT_EQ(view.boxes[Slot(u"X8_64")].ticked, c.offered) << c.what;
        EXPECT_EQ(logic->Slots()[Slot(u"X8_64")].plan.has_value(), c.offered) << c.what;
        EXPECT_TRUE(view.boxes[Slot(u"X7_32")].enabled) << c.what;
    }
}

// The work folder was the user's TEMP + "cpginstall": a TEMP pointed at a
// protected folder had the payload unpacked there, and close deleted an
// existing "cpginstall" there with its files.
TEST_F(Installer, WorkFolderIsANewOneOfItsOwnAndCloseDeletesOnlyIt) {
    // The user's own temp folder holds a "cpginstall" without random digits. Start-up must not use
    // it and close must not delete it.
    const std::u16string userTemp = u"C:\\Users\\me\\AppData\\Local\\Temp\\cpginstall\\";
    files.AddFile(userTemp + u"keep.txt", "user's");
    // Names already taken, by a left-over folder and by a planted link.
    const std::u16string taken = u"C:\\Windows\\Temp\\cpginstall-0000000000000000";
    // Draw 0 meets this folder and draw 1 the link below, so MakeWorkFolder goes on to its third
    // draw, eight bytes of 2, which gives "0202020202020202".
    files.AddFile(taken + u"\\keep.txt", "left");
    files.AddFile(u"C:\\Windows\\System32\\install.zip", "system file");
    files.AddLink(u"C:\\Windows\\Temp\\cpginstall-0101010101010101", u"C:\\Windows\\System32");
    Start();
    const std::u16string work = u"C:\\Windows\\Temp\\cpginstall-0202020202020202\\";
    EXPECT_EQ(logic->WorkDir(), work);
    EXPECT_TRUE(files.At(work)->adminOnly);
    EXPECT_EQ(files.Data(work + u"install\\64\\1.cpg"), "plugin64");
    EXPECT_EQ(files.Data(u"C:\\Windows\\System32\\install.zip"), "system file");
    EXPECT_FALSE(files.Exists(taken + u"\\install.zip"));

    // A link put inside the work folder after start-up: close has to remove the link itself
    // without following it, or install.zip in System32 would go with the folder.
    files.AddLink(work + u"install\\sys", u"C:\\Windows\\System32");
    logic->FormClose();
    EXPECT_FALSE(files.Exists(work));
    EXPECT_EQ(files.Data(u"C:\\Windows\\System32\\install.zip"), "system file");
    EXPECT_EQ(files.Data(taken + u"\\keep.txt"), "left");
    EXPECT_EQ(files.Data(userTemp + u"keep.txt"), "user's");
    EXPECT_TRUE(files.IsReparsePoint(u"C:\\Windows\\Temp\\cpginstall-0101010101010101"));
    logic->FormClose();  // already gone: nothing reported
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(messages.errors.empty());
}

// A WorkDir that could not be removed at close went without a trace.
TEST_F(Installer, AWorkDirThatStaysAtCloseIsNotedNotShown) {
    Start();
    const std::u16string busy = logic->WorkDir() + u"install\\busy.dll";
    // One locked file is enough to keep the whole folder from being removed.
    files.AddFile(busy).locked = true;
#ifndef _WIN32
    ::setenv("VARN_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
#endif
    logic->FormClose();
#ifndef _WIN32
    const std::string note = ::testing::internal::GetCapturedStderr();
    ::unsetenv("VARN_DEBUG");
    // The note goes to standard error, here with VARN_DEBUG set. Comparing the whole output also
    // shows that it is written once and that nothing else is.
    EXPECT_EQ(note, "FormClose: cannot remove: " + Utf16ToUtf8(logic->WorkDir()) + "\n");
#endif
    EXPECT_TRUE(files.Exists(busy));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(messages.errors.empty());
}

TEST_F(Installer, AnEscapingArchiveEntryStopsStartUpWithoutWritingOutside) {
    payload.push_back({"../../Windows/evil.dll", "evil"});
    // The error leaves FormCreate as an exception; start-up does not turn it into a message box.
    EXPECT_THROW(Start(), Error);
    EXPECT_FALSE(files.Exists(u"C:\\Windows\\evil.dll"));
    // The bad entry was added last, yet the good ones before it are not on disk either: ExtractZip
    // passes all names through SafeEntryPath before its first write.
    EXPECT_FALSE(files.Exists(kWork + u"install\\64\\1.cpg"));
}

TEST_F(Installer, UninstallButtonStartsEnabledOnlyWithARecord) {
    // An installed section without keys counts as no record, even when the version section has
    // one.
    files.AddFile(kState, Utf16ToGbk(u"[已安装]\r\n[版本号]\r\nID=x\r\n"));
    Start();
    EXPECT_FALSE(view.uninstallEnabled);
    // One key is enough. Its path need not exist or lie below a host that was found; that is
    // judged when Uninstall runs.
    files.AddFile(kState, Utf16ToGbk(u"[已安装]\r\nX4=C:\\a\r\n"));
    Start();
    EXPECT_TRUE(view.uninstallEnabled);
    files.At(kState)->locked = true;  // unreadable: no known records
    Start();
    EXPECT_FALSE(view.uninstallEnabled);
}

TEST_F(Installer, InstallCopiesRecordsAndAnnouncesAndASecondInstallRewritesInPlace) {
    // The two settings files are treated differently: a CT.exe already there is kept, while
    // Readlet.bak is written anew by every Install, as the second click below shows.
    files.AddFile(kSettingsDir + u"CT.exe", "older tool");
    Start();
    logic->btn_InstallClick();
    EXPECT_EQ(files.Data(kX8Plugin), "plugin64");
    EXPECT_EQ(files.Data(kX7Plugin), "plugin32");
    EXPECT_EQ(files.Data(kSettingsDir + u"CT.exe"), "older tool");
    EXPECT_EQ(files.Data(kSettingsDir + u"Readlet.bak"), "worker");
    EXPECT_EQ(Records(), (std::vector<std::u16string>{u"X7_32", u"X8_64"}));
    EXPECT_EQ(Record(u"X8_64"), kX8Plugin);
    EXPECT_EQ(State().ReadString(kVersionSection, u"ID", u""), u"Varn插件V1.27.02");
    EXPECT_EQ(LastMessage().text, u"Varn插件安装完成");
    EXPECT_EQ(LastMessage().caption, u"提示");
    EXPECT_EQ(LastMessage().icon, MsgIcon::Information);
    EXPECT_TRUE(view.uninstallEnabled);

    // The whole file is compared, so a doubled record, a changed order or a stray blank line would
    // all be noticed, not just a wrong value.
    const std::string first = files.Data(kState);
    files.AddFile(kSettingsDir + u"Readlet.bak", "stale worker");
    logic->btn_InstallClick();
    EXPECT_EQ(files.Data(kState), first);
    EXPECT_EQ(files.Data(kSettingsDir + u"Readlet.bak"), "worker");
}

TEST_F(Installer, InstallWithNothingTickedStillPlacesTheWorkerAndTheTool) {
    Start();
    Tick({});
    logic->btn_InstallClick();
    EXPECT_EQ(files.Data(kSettingsDir + u"CT.exe"), "capture");
    EXPECT_EQ(files.Data(kSettingsDir + u"Readlet.bak"), "worker");
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(State().SectionExists(kVersionSection));
    EXPECT_EQ(LastMessage().text, u"Varn插件安装完成");
    // The button goes on after a completed Install even though no record was written; at start-up
    // an empty list leaves it off.
    EXPECT_TRUE(view.uninstallEnabled);
}

// Every copied file is recorded, the n-th under SlotKey#n, and Uninstall
// removes them all. Records of files a shrunken plan no longer names stay
// until Uninstall, which leaves those files alone: they are no longer
// what Install puts there, so nothing tells them from a planted line.
TEST_F(Installer, RecordsEveryFileOfAPlanInOrder) {
    // Files are numbered in the order of the ini lines, not of their keys: b is X8_64, a is
    // X8_64#2 and c is X8_64#3. The line "dir" has a target ending in "\", so it makes a folder,
    // gets no record and takes no number.
    SetIni(
        u"[支持]\r\nX8_64=1\r\n[X8_64]\r\nb=64\\1.cpg;Draw\\Plugins64\\Pindle.cpg\r\n"
        u"dir=x;Draw\\Plugins64\\Extra\\\r\na=32\\1.cpg;Draw\\Plugins64\\Helper.cpg\r\n"
        u"c=64\\1.cpg;Draw\\Third.cpg");
    Start();
    logic->btn_InstallClick();
    EXPECT_EQ(Records(), (std::vector<std::u16string>{u"X8_64", u"X8_64#2", u"X8_64#3"}));
    EXPECT_EQ(Record(u"X8_64#2"), kX8Root + u"Draw\\Plugins64\\Helper.cpg");
    EXPECT_TRUE(files.IsFolder(kX8Root + u"Draw\\Plugins64\\Extra"));

    // The new plan has a single file, so Install rewrites X8_64 and leaves #2 and #3 from the
    // first run as they are.
    SetIni(u"[支持]\r\nX8_64=1\r\n[X8_64]\r\nb=64\\1.cpg;Draw\\Plugins64\\Pindle.cpg");
    Start();
    logic->btn_InstallClick();
    EXPECT_EQ(Records().size(), 3u) << "stale records still name installed files";

    logic->btn_UninstallClick();
    EXPECT_FALSE(files.Exists(kX8Plugin));
    // #2 and #3 no longer match a file of the plan, so their files stay and are listed in the
    // message. The records go all the same, which is why the section is gone and the button ends
    // up off.
    EXPECT_TRUE(files.Exists(kX8Root + u"Draw\\Plugins64\\Helper.cpg"));
    EXPECT_TRUE(files.Exists(kX8Root + u"Draw\\Third.cpg"));
    EXPECT_TRUE(files.IsFolder(kX8Root + u"Draw\\Plugins64\\Extra"));
    EXPECT_FALSE(State().SectionExists(kInstalledSection));
    EXPECT_TRUE(State().SectionExists(kVersionSection));
    EXPECT_TRUE(files.Exists(kSettingsDir + u"CT.exe"));
    EXPECT_EQ(LastMessage().text,
              ListMessage(kUninstallIncompleteText,
                          {kX8Root + u"Draw\\Plugins64\\Helper.cpg", kX8Root + u"Draw\\Third.cpg"}));
    EXPECT_FALSE(view.uninstallEnabled);
}

TEST_F(Installer, InstallReportsEveryFailedCopy) {
    // erase returns the iterator after the removed item, so only the other branch steps on.
    // Without this entry Payload::Find has no bytes for CT.exe and its copy fails.
    for (auto it = payload.begin(); it != payload.end();) it = it->name == "CT.exe" ? payload.erase(it) : it + 1;
    Start();
    // The second failure is of another kind: the bytes are there but the destination cannot be
    // written. The message lists both, settings files ahead of host files.
    files.FailCopyTo(kX8Plugin);
    logic->btn_InstallClick();
    EXPECT_EQ(LastMessage().text,
              u"Varn插件安装未完成，以下文件复制失败：\r\n" + kSettingsDir + u"CT.exe\r\n" + kX8Plugin);
    EXPECT_EQ(LastMessage().caption, u"提示");
    EXPECT_EQ(LastMessage().icon, MsgIcon::Warning);
    // A failed copy leaves no record, so Uninstall will not look for a file that was never placed.
    EXPECT_EQ(Records(), std::vector<std::u16string>{u"X7_32"});
}

// Install ran elevated and copied from WorkDir, which the unelevated user can
// change between start-up and the click: the user's file reached the host.
TEST_F(Installer, InstallWritesThePayloadNotWhatTheWorkFolderHoldsByThen) {
    // Line b spells the source of line a with "/" and capitals; both have the same key in Payload.
    // Line c names a file the archive never held, and line d climbs out of "install" to the
    // archive itself, which is on disk but is no entry of it.
    SetIni(
        u"[支持]\r\nX8_64=1\r\nX7_32=1\r\n[X8_64]\r\na=64\\1.cpg;Draw\\Plugins64\\Pindle.cpg\r\n"
        u"b=64/1.CPG;Draw\\Other.cpg\r\nc=planted.dll;Draw\\Plugins64\\planted.dll\r\n"
        u"d=..\\install.zip;Draw\\Plugins64\\archive.cpg\r\n[X7_32]\r\na=32\\1.cpg;Draw\\Plugins\\Pindle.cpg");
    Start();
    // From here on the work folder differs from the payload in memory: files are replaced or
    // added, and one is removed. Install must give the same result as without these changes.
    files.AddFile(kWork + u"install\\64\\1.cpg", "user's plugin");
    files.AddFile(kWork + u"install\\CT.exe", "user's tool");
    files.AddFile(kWork + u"install\\Readlet.bak", "user's worker");
    files.AddFile(kWork + u"install\\planted.dll", "user's library");
    files.AddFile(kWork + u"install.zip", "user's archive");
    ASSERT_TRUE(files.RemoveFile(kWork + u"install\\32\\1.cpg"));
    logic->btn_InstallClick();

    EXPECT_EQ(files.Data(kX8Plugin), "plugin64");
    EXPECT_EQ(files.Data(kX8Root + u"Draw\\Other.cpg"), "plugin64") << "names compare as Windows compares them";
    EXPECT_EQ(files.Data(kX7Plugin), "plugin32");
    EXPECT_EQ(files.Data(kSettingsDir + u"CT.exe"), "capture");
    EXPECT_EQ(files.Data(kSettingsDir + u"Readlet.bak"), "worker");
    // Sources the archive does not hold are refused and listed.
    const std::u16string planted = kX8Root + u"Draw\\Plugins64\\planted.dll";
    const std::u16string archive = kX8Root + u"Draw\\Plugins64\\archive.cpg";
    EXPECT_FALSE(files.Exists(planted));
    EXPECT_FALSE(files.Exists(archive));
    EXPECT_EQ(LastMessage().text, ListMessage(kInstallIncompleteText, {planted, archive}));
    // Only the copies that succeeded are recorded: lines a and b as X8_64 and X8_64#2, nothing for
    // c and d.
    EXPECT_EQ(Records(), (std::vector<std::u16string>{u"X7_32", u"X8_64", u"X8_64#2"}));
}

// A StateFile that cannot be written must stop Install before anything is
// copied that could not be recorded, and show the error.
TEST_F(Installer, InstallStopsWithTheErrorWhenTheStateFileIsReadOnly) {
    files.AddFile(kState, Utf16ToGbk(u"[已安装]\r\nX7_32=" + kX7Plugin + u"\r\n"));
    files.AddFile(kX7Plugin, "plugin32");
    Start();
    // Set after Start, so start-up still reads the file normally and only the write during Install
    // fails.
    files.At(kState)->readOnly = true;
    logic->btn_InstallClick();
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_NE(messages.errors[0].find(u"Pindle.ini"), std::u16string::npos);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(files.Exists(kX8Plugin));
    EXPECT_FALSE(files.Exists(kSettingsDir + u"Readlet.bak"));
    EXPECT_EQ(Records(), std::vector<std::u16string>{u"X7_32"});
}

TEST_F(Installer, RunningHostIsEndedOnOkAndCancelChangesNothing) {
    Start();
    // Both count as the host: names are compared without the folder and without regard to letter
    // case.
    processes.running = {{40, u"CorelDRW.exe"}, {41, u"C:\\Corel\\coreldrw.exe"}};
    messages.answers = {MsgAnswer::Ok, MsgAnswer::Cancel};
    logic->btn_InstallClick();
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, u"CorelDraw运行中，将关闭CDR进程！");
    EXPECT_EQ(messages.shown[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(messages.shown[0].caption, u"提示");
    // Each OK ends one process and the search then starts again. The first answer ends 41, the
    // second question is about 40, and Cancel leaves that one running.
    EXPECT_EQ(processes.terminated, std::vector<uint32_t>{41});
    EXPECT_EQ(processes.slept, 1000u);
    EXPECT_FALSE(view.uninstallEnabled);
    EXPECT_FALSE(files.Exists(kState));
    EXPECT_FALSE(files.Exists(kSettingsDir + u"Readlet.bak"));

    // A process that does not end brings the question back until Cancel.
    processes.stubborn = {40};
    messages.shown.clear();
    messages.answers = {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Cancel};
    logic->btn_UninstallClick();
    EXPECT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(processes.terminated, (std::vector<uint32_t>{41, 40, 40}));

    // Now 40 can be ended, and the Install that was cancelled above runs through.
    processes.stubborn.clear();
    messages.shown.clear();
    logic->btn_InstallClick();
    EXPECT_TRUE(processes.running.empty());
    EXPECT_EQ(LastMessage().text, u"Varn插件安装完成");
}

// Uninstall deletes only what lies inside a discovered host root, with no
// link on the way; everything else is left alone and reported.
TEST_F(Installer, UninstallDeletesOnlyCheckedRecords) {
    files.AddFile(u"C:\\Windows\\System32\\kernel32.dll", "system");
    files.AddFile(kX8Plugin, "plugin64");
    files.AddFile(kX7Plugin, "plugin32");
    files.AddLink(kX8Root + u"Draw\\Sys", u"C:\\Windows\\System32");
    files.AddFile(u"C:\\Program Files\\Corel\\X5\\Draw\\Plugins\\Pindle.cpg", "undiscovered host");
    // Four ways for a path to fail the check: outside every root; below the root by its text,
    // though three ".." lead from X8 back to C:\; below the root but through the link Draw\Sys;
    // and below a host that has files but no registry entry.
    const std::u16string lies[] = {
        u"C:\\Windows\\System32\\kernel32.dll",
        kX8Root + u"..\\..\\..\\Windows\\System32\\kernel32.dll",
        kX8Root + u"Draw\\Sys\\kernel32.dll",
        u"C:\\Program Files\\Corel\\X5\\Draw\\Plugins\\Pindle.cpg",
    };
    // Evil is no slot key, so its record is refused although the file is a real plug-in; the same
    // path is deleted later under X7_32. The X4 file does not exist, which counts as handled and
    // is not reported.
    files.AddFile(
        kState,
        Utf16ToGbk(u"[版本号]\r\nID=v\r\n[已安装]\r\nX8_64=" + kX8Plugin + u"\r\nX8_64#2=" + lies[0] + u"\r\nX7_32#5=" +
                   lies[1] + u"\r\nX8_64#3=" + lies[2] + u"\r\nX5=" + lies[3] + u"\r\nEvil=" + kX7Plugin +
                   u"\r\nX4=C:\\gone\\Pindle.cpg\r\nX7_32=" + kX7Plugin + u"\r\n"));
    Start();
    logic->btn_UninstallClick();
    EXPECT_EQ(files.Data(u"C:\\Windows\\System32\\kernel32.dll"), "system");
    EXPECT_TRUE(files.Exists(u"C:\\Program Files\\Corel\\X5\\Draw\\Plugins\\Pindle.cpg"));
    EXPECT_FALSE(files.Exists(kX8Plugin));
    EXPECT_FALSE(files.Exists(kX7Plugin)) << "deleted under its own key X7_32";
    // The exact list shows that no other removal took place, not even one that failed to match a
    // check above.
    EXPECT_EQ(files.removed, (std::vector<std::u16string>{kX8Plugin, kX7Plugin}));
    // The X7 plug-in is listed although it is gone by now: the line belongs to the refused Evil
    // record, not to X7_32.
    EXPECT_EQ(LastMessage().text,
              u"Varn插件卸载未完成，以下文件未能删除：\r\n" + lies[0] + u"\r\n" + lies[1] + u"\r\n" + lies[2] +
                  u"\r\n" + lies[3] + u"\r\n" + kX7Plugin);
    EXPECT_EQ(LastMessage().icon, MsgIcon::Warning);
    EXPECT_EQ(LastMessage().caption, u"提示");
    EXPECT_TRUE(Records().empty()) << "records that fail the check are dropped";
    EXPECT_FALSE(State().SectionExists(kInstalledSection));
    EXPECT_FALSE(view.uninstallEnabled);
}

// Any file under a host root was accepted: a line added to the StateFile
// naming the host's own program made Uninstall delete it.
TEST_F(Installer, UninstallDeletesARecordedFileOnlyWhereThePlanPutsIt) {
    const std::u16string hostProgram = kX8Root + u"Programs64\\CorelDRW.exe";
    // The key selects a slot and a file number in its plan, and the path must name the destination
    // of that one file. Paths are compared in full form without letter case, so
    // "Draw\..\Draw\Plugins64" is the same folder as "Draw\Plugins64".
    struct Case {
        const char* what;
        std::u16string key;
        std::u16string path;
        bool deleted;
    } cases[] = {
        {"the host's own program", u"X8_64", hostProgram, false},
        {"another file in the plug-in folder", u"X8_64", kX8Root + u"Draw\\Plugins64\\Other.cpg", false},
        {"another slot's plug-in", u"X8_64", kX7Plugin, false},
        {"a file number the plan does not have", u"X8_64#2", kX8Plugin, false},
        {"a slot whose host is gone", u"2018_64", kX8Plugin, false},
        {"the plan's destination", u"X8_64", kX8Plugin, true},
        {"the same in other letter case", u"x8_64", AsciiUpper(kX8Plugin), true},
        {"the same by a detour", u"X8_64", kX8Root + u"Draw\\..\\Draw\\Plugins64\\Pindle.cpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Placed anew for each case, as an earlier one may have deleted it. Since the file exists
        // every time, only the check on the record can keep it on disk.
        files.AddFile(c.path, "host file");
        files.AddFile(kState, Utf16ToGbk(u"[已安装]\r\n" + c.key + u"=" + c.path + u"\r\n"));
        Start();
        logic->btn_UninstallClick();
        EXPECT_EQ(!files.Exists(c.path), c.deleted);
        EXPECT_EQ(LastMessage().text,
                  c.deleted ? std::u16string(kUninstalledText) : ListMessage(kUninstallIncompleteText, {c.path}));
        // The record goes in both outcomes: after a deletion, and after a refusal, where it would
        // only be refused again next time.
        EXPECT_TRUE(Records().empty());
    }
}

// A link standing for the plug-in folder had Install write the plug-in
// into the link's target.
TEST_F(Installer, InstallWritesNothingThroughALinkBelowTheHostRoot) {
    const std::u16string victim = u"C:\\Windows\\System32\\Pindle.cpg";
    files.AddFile(victim, "system");
    // The links stand at different depths: for X8 the plug-in folder itself, for X7 the Draw
    // folder above it. Every folder between the root and the file has to be looked at, not just
    // the last.
    files.AddLink(kX8Root + u"Draw\\Plugins64", u"C:\\Windows\\System32");
    files.AddLink(kX7Root + u"Draw", u"C:\\Windows\\System32");
    Start();
    logic->btn_InstallClick();
    EXPECT_EQ(files.Data(victim), "system");
    EXPECT_EQ(LastMessage().text, ListMessage(kInstallIncompleteText, {kX7Plugin, kX8Plugin}));
    EXPECT_TRUE(Records().empty());
}

TEST_F(Installer, WritesTheSettingsFolderAsTheUserAndTheHostsAsAdministrator) {
    Start();
    // Forgets what start-up wrote, so that only the changes made by Install are judged.
    files.changes.clear();
    logic->btn_InstallClick();
    ASSERT_EQ(LastMessage().text, kInstalledText);
    size_t user = 0, admin = 0;
    for (const auto& change : files.changes) {
        const bool settings = AsciiUpper(change.path).starts_with(AsciiUpper(kSettingsDir));
        EXPECT_EQ(change.asUser, settings) << Utf16ToUtf8(change.path);
        ++(settings ? user : admin);
    }
    // Without these two checks the loop would also pass on an empty list, or on one with changes
    // of a single kind.
    EXPECT_GT(user, 0u);
    EXPECT_GT(admin, 0u);
    EXPECT_EQ(files.actingAsUser, 0) << "every scope has ended";
}

// A redirected or linked settings folder stops start-up with a clear box
// before anything is written there; a linked file stops Install before any
// host is touched.
TEST_F(Installer, ARefusedSettingsFolderOrFileStopsWithItsText) {
    files.AddFile(u"C:\\Windows\\Victim\\Pindle.ini", "victim");
    // Makes the settings folder fall outside the user's profile, below C:\Windows.
    system.appData = u"C:\\Windows\\Victim";
    try {
        Start();
        ADD_FAILURE() << "started with a redirected settings folder";
    } catch (const Refusal& e) {
        EXPECT_EQ(e.Message(), std::u16string(kRedirectedText) + u"C:\\Windows\\Victim\\Varn\\settings\\");
    }
    EXPECT_FALSE(files.Exists(u"C:\\Windows\\Victim\\Varn"));

    system.appData = u"C:\\Users\\me\\AppData\\Roaming";
    // A hard link is the same file under a second name, not a reparse point, so writing the worker
    // here would overwrite Pindle.ini in Victim.
    files.AddHardLink(kSettingsDir + u"Readlet.bak", u"C:\\Windows\\Victim\\Pindle.ini");
    Start();
    logic->btn_InstallClick();
    EXPECT_EQ(messages.errors,
              std::vector<std::u16string>{std::u16string(kLinkedFileText) + kSettingsDir + u"Readlet.bak"});
    EXPECT_EQ(files.Data(u"C:\\Windows\\Victim\\Pindle.ini"), "victim");
    // The settings files come before the hosts, so the refusal leaves the plug-in folders
    // unchanged.
    EXPECT_FALSE(files.Exists(kX8Plugin));
}

// A file that cannot be deleted keeps its record and the button stays on.
TEST_F(Installer, UninstallKeepsTheRecordOfAFileThatCannotBeDeleted) {
    Start();
    logic->btn_InstallClick();
    files.At(kX8Plugin)->locked = true;
    logic->btn_UninstallClick();
    EXPECT_FALSE(files.Exists(kX7Plugin));
    // Records are settled one by one: X7_32 goes with its file, X8_64 stays so that the next
    // Uninstall can try again, as the second click does once the lock is lifted.
    EXPECT_EQ(Records(), std::vector<std::u16string>{u"X8_64"});
    EXPECT_TRUE(view.uninstallEnabled);
    EXPECT_EQ(LastMessage().text, u"Varn插件卸载未完成，以下文件未能删除：\r\n" + kX8Plugin);

    files.At(kX8Plugin)->locked = false;
    logic->btn_UninstallClick();
    EXPECT_FALSE(files.Exists(kX8Plugin));
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(view.uninstallEnabled);
    EXPECT_EQ(LastMessage().text, u"Varn插件已卸载");
}

TEST_F(Installer, UninstallOfFilesAlreadyGoneOrOfAnEmptySection) {
    // The recorded plug-in was never put on the fake disk, so there is nothing to delete, yet the
    // record counts as done.
    files.AddFile(kState, Utf16ToGbk(u"[已安装]\r\nX8_64=" + kX8Plugin + u"\r\n"));
    Start();
    logic->btn_UninstallClick();
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(LastMessage().text, u"Varn插件已卸载") << "every record was handled";

    files.AddFile(kState, Utf16ToGbk(u"[已安装]\r\n[版本号]\r\nID=v\r\n"));
    // Switched on by hand, so that the last check proves that this click turns it off. There is no
    // new Start: the click itself reads the changed StateFile.
    view.uninstallEnabled = true;
    messages.shown.clear();
    logic->btn_UninstallClick();
    // With no record there is nothing to report, so no box appears, but the empty section is still
    // cleared away.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(State().SectionExists(kInstalledSection));
    EXPECT_TRUE(State().SectionExists(kVersionSection));
    EXPECT_FALSE(view.uninstallEnabled);
}

TEST_F(Installer, UninstallShowsAStateFileErrorInsteadOfEndingSilently) {
    Start();
    logic->btn_InstallClick();
    // The records can still be read, so Uninstall begins its work and fails only when it has to
    // write the file.
    files.At(kState)->readOnly = true;
    logic->btn_UninstallClick();
    ASSERT_EQ(messages.errors.size(), 1u);
    // The button stays on so that Uninstall can be repeated once the file can be written again.
    EXPECT_TRUE(view.uninstallEnabled);
    EXPECT_EQ(Records().size(), 2u) << "the key of the deleted file stays; the next run drops it";
}

}  // namespace
}  // namespace varn::installer
