// Varnkit's command line and its quiet run, on fakes of every platform part.
#include <gtest/gtest.h>

#include "base/ReadletSettings.h"
#include "base/tests/FakeRegistry.h"
#include "installer/CommandLine.h"
#include "installer/MachineSettings.h"
#include "installer/SettingsFolder.h"
#include "installer/StateFile.h"
#include "installer/Unattended.h"
#include "installer/tests/Fakes.h"
#include "installer/tests/ZipWriter.h"

namespace varn::installer {
namespace testing {
const std::string& ShippedIni();
}
namespace {

using namespace testing;

constexpr RegRoot HKLM = RegRoot::LocalMachine;

TEST(CommandLineParse, GoodLines) {
    // No arguments at all is a good line and means the window, whereas /quiet alone is refused.
    const CommandLine none = ParseCommandLine({});
    EXPECT_EQ(none.command, Command::Window);
    EXPECT_EQ(none.error, u"");

    const CommandLine full = ParseCommandLine({u"/INSTALL",
                                               u"/hosts=X7, 2018_64",
                                               u"/ocr-server=http://ocrd.lan:8080",
                                               u"/Close-Host",
                                               u"/quiet",
                                               u"/log=a b.log"});
    EXPECT_EQ(full.error, u"");
    EXPECT_EQ(full.command, Command::Install);
    // The space after the comma is dropped, and the names keep the order in which they were given.
    EXPECT_EQ(full.hosts, (std::vector<std::u16string>{u"X7", u"2018_64"}));
    EXPECT_EQ(full.ocrServer, u"http://ocrd.lan:8080");
    EXPECT_TRUE(full.closeHost && full.quiet);
    EXPECT_EQ(full.logPath, u"a b.log");

    const CommandLine all = ParseCommandLine({u"/install", u"/hosts=ALL"});
    EXPECT_EQ(all.error, u"");
    // "all" is stored as an empty list, the same as leaving /hosts out; SelectSlots takes an empty
    // list to mean every slot on offer.
    EXPECT_TRUE(all.hosts.empty());

    const CommandLine uninstall = ParseCommandLine({u"/uninstall", u"/quiet", u"/log=C:\\v.log", u"/close-host"});
    EXPECT_EQ(uninstall.error, u"");
    EXPECT_EQ(uninstall.command, Command::Uninstall);
}

TEST(CommandLineParse, EveryBadLineIsRefusedWithWhatWasRead) {
    // Each line breaks one rule: a command is needed, and only once; a switch may not repeat; a
    // list may not have an empty item or mix "all" with names; a server address may not use ftp or
    // end in a slash; a value may not be left out; and /hosts and /ocr-server belong to /install
    // alone.
    const std::vector<std::vector<std::u16string>> bad = {
        {u"/quiet"},
        {u"/install", u"/uninstall"},
        {u"/install", u"/install"},
        {u"/install", u"/hosts=X9"},
        {u"/install", u"/hosts="},
        {u"/install", u"/hosts=X7,"},
        {u"/install", u"/hosts=all,X7"},
        {u"/install", u"/hosts=X7", u"/hosts=X8"},
        {u"/install", u"/ocr-server=ftp://ocrd.lan"},
        {u"/install", u"/ocr-server=http://ocrd.lan/"},
        {u"/install", u"/ocr-server="},
        {u"/install", u"/log="},
        {u"/install", u"/silent"},
        {u"/install", u"/hosts"},
        {u"/install", u"X7"},
        {u"/uninstall", u"/hosts=X7"},
        {u"/uninstall", u"/ocr-server=http://ocrd.lan"},
    };
    for (const auto& args : bad) {
        std::u16string shown;
        for (const auto& a : args) shown += a + u" ";
        const CommandLine line = ParseCommandLine(args);
        EXPECT_NE(line.error, u"") << Utf16ToUtf8(shown);
    }
    // The log and quiet switches still count, so the refusal is logged quietly.
    const CommandLine refused = ParseCommandLine({u"/install", u"/hosts=X9", u"/quiet", u"/log=v.log"});
    // Both switches stand after the bad /hosts=X9, so parsing must go on past the first error to
    // find them.
    EXPECT_TRUE(refused.quiet);
    EXPECT_EQ(refused.logPath, u"v.log");
    EXPECT_NE(refused.error.find(u"X9"), std::u16string::npos);
}

TEST(CommandLineHosts, VersionNamesTakeTheirOfferedSlotsOnly) {
    std::array<VersionSlot, kSlotCount> slots{};
    slots[*SlotByKey(u"X7_32")].available = true;
    slots[*SlotByKey(u"X7_64")].available = true;
    slots[*SlotByKey(u"2018_64")].available = true;
    // Returns the keys of the chosen slots in table order, whatever the order of the arguments, so
    // the expected lists below follow the table.
    auto selected = [&](std::vector<std::u16string> hosts) {
        std::vector<std::u16string_view> keys;
        const auto s = SelectSlots(hosts, slots);
        for (size_t i = 0; i < kSlotCount; ++i)
            if (s[i]) keys.push_back(kSlotTable[i].slotKey);
        return keys;
    };
    using Keys = std::vector<std::u16string_view>;
    EXPECT_EQ(selected({}), (Keys{u"X7_32", u"X7_64", u"2018_64"}));
    // A name without a bitness takes each offered slot of that version, here both X7 ones.
    EXPECT_EQ(selected({u"x7"}), (Keys{u"X7_32", u"X7_64"}));
    // 2018 gives only its 64-bit slot, since 2018_32 is not on offer, and X7_64 leaves X7_32 out.
    EXPECT_EQ(selected({u"2018", u"X7_64"}), (Keys{u"X7_64", u"2018_64"}));
    // The first two are known names without an offered slot, the last is unknown. All three throw,
    // so a host that was asked for is never skipped silently.
    for (const std::u16string host : {u"2018_32", u"X4", u"X9"}) {
        EXPECT_THROW(SelectSlots({host}, slots), Error) << Utf16ToUtf8(host);
    }
}

class MachineSettingsTest : public ::testing::Test {
protected:
    MachineSettingsTest() { files.AddFolder(u"C:\\Users\\me"); }
    // Reads the server address straight from the registry, not through the code under test.
    // Nullopt stands for a missing key as well as for a missing value, so tests that care which it
    // is also call Exists.
    std::optional<std::u16string> Value() {
        const auto key = registry.OpenToRead(HKLM, kMachineSettingsKey, kSettingsView);
        const auto v = key ? key->Read(kOcrServerValue) : std::nullopt;
        return v ? std::optional(v->text) : std::nullopt;
    }
    FakeFileSystem files;
    FakeSystem system;
    FakeRegistry registry;
    // Members are built in the order they are declared: the folder needs files and system, and the
    // state file needs the folder, so these lines cannot be reordered freely.
    SettingsFolder folder{files, system};
    StateFile state{folder, u"Pindle.ini"};
};

TEST_F(MachineSettingsTest, UninstallTakesBackExactlyWhatInstallWrote) {
    // This neighbour shows where the removal stops: the emptied keys up to SOFTWARE\Varn go, while
    // SOFTWARE and what else it holds stay.
    registry.Add(HKLM, kSettingsView, u"SOFTWARE\\Other");
    WriteOcrServer(registry, state, u"http://ocrd.lan:8080");
    EXPECT_EQ(Value(), u"http://ocrd.lan:8080");
    // The value belongs in the kSettingsView view only; a copy in the 32-bit view would be left
    // behind by the checks that follow.
    EXPECT_FALSE(registry.Exists(HKLM, RegView::View32, kMachineSettingsKey));
    RemoveRecordedSettings(registry, state);
    EXPECT_FALSE(registry.Exists(HKLM, kSettingsView, kMachineSettingsKey));
    EXPECT_FALSE(registry.Exists(HKLM, kSettingsView, u"SOFTWARE\\Varn"));
    EXPECT_TRUE(registry.Exists(HKLM, kSettingsView, u"SOFTWARE\\Other"));
    // The record goes together with the value, so another uninstall finds nothing to take back.
    EXPECT_FALSE(state.Load().SectionExists(kSettingsSection));

    // A key that holds other values stays, with them.
    registry.SetString(HKLM, kSettingsView, kMachineSettingsKey, kHttpWaitValue, u"x");
    WriteOcrServer(registry, state, u"http://ocrd.lan");
    RemoveRecordedSettings(registry, state);
    EXPECT_EQ(Value(), std::nullopt);
    EXPECT_TRUE(registry.Exists(HKLM, kSettingsView, kMachineSettingsKey));
}

TEST_F(MachineSettingsTest, AnEarlierValueComesBackAndALaterChangeStays) {
    registry.SetString(HKLM, kSettingsView, kMachineSettingsKey, kOcrServerValue, u"http://before.lan");
    WriteOcrServer(registry, state, u"http://first.lan");
    // A second Install keeps what was there before the first.
    WriteOcrServer(registry, state, u"http://second.lan");
    RemoveRecordedSettings(registry, state);
    EXPECT_EQ(Value(), u"http://before.lan");

    WriteOcrServer(registry, state, u"http://ours.lan");
    // The value now differs from the one recorded as written, so the removal treats it as someone
    // else's: it leaves the value and drops only its own record.
    registry.SetString(HKLM, kSettingsView, kMachineSettingsKey, kOcrServerValue, u"http://admin.lan");
    RemoveRecordedSettings(registry, state);
    EXPECT_EQ(Value(), u"http://admin.lan");
    EXPECT_FALSE(state.Load().SectionExists(kSettingsSection));
}

// The quiet run end to end on the fakes: one 64-bit X8 host.
class QuietRun : public ::testing::Test {
protected:
    QuietRun() {
        // Both plugins are packed with different contents, so a test can tell from the installed
        // bytes whether the right one was taken.
        system.resource = BuildZip({{"32/1.cpg", "plugin32"},
                                    {"64/1.cpg", "plugin64"},
                                    {"CT.exe", "capture"},
                                    {"Readlet.bak", "worker"},
                                    {"install.ini", ShippedIni()}});
        // Major 18 in the 64-bit view offers the single slot X8_64, whose section in the shipped
        // install.ini sends 64\1.cpg to Draw\Plugins64\Pindle.cpg.
        registry.SetString(HKLM, RegView::View64, u"SOFTWARE\\Corel\\CorelDRAW\\18.0", u"ConfigDir", kRoot + u"Config");
        files.AddFolder(kRoot + u"Config");
        files.AddFolder(u"C:\\logs");
    }
    // Parses and runs one command line and returns its exit code. The log switch is added first,
    // so the parser and the context see the same arguments. The fakes live as long as the test, so
    // a later call meets what an earlier one left, as an uninstall after an install does.
    int Run(std::vector<std::u16string> args, bool serviceAccount = false) {
        args.push_back(u"/log=" + kLog);
        return RunQuiet(ParseCommandLine(args), RunContext{args, serviceAccount}, files, registry, processes, system);
    }
    std::u16string Log() { return Utf8ToUtf16(files.Data(kLog)); }
    // The text must reach the end of a line, though anything may stand before it. "退出代码 1"
    // therefore does not match a line that ends in 10.
    bool LogHas(std::u16string_view line) { return Log().find(std::u16string(line) + u"\r\n") != std::u16string::npos; }
    // Nothing installed, recorded or left behind. (Start-up makes the empty
    // settings folder, as the window's does, before the hosts are known.)
    bool Untouched() {
        return !files.Exists(kPlugin) && !files.Exists(kSettings + u"\\Readlet.bak") &&
               !files.Exists(kSettings + u"\\Pindle.ini") && !files.Exists(u"C:\\Temp\\cpginstall") &&
               !registry.Exists(HKLM, kSettingsView, kMachineSettingsKey);
    }

    const std::u16string kRoot = u"C:\\Program Files\\Corel\\X8\\";
    const std::u16string kPlugin = kRoot + u"Draw\\Plugins64\\Pindle.cpg";
    // Unlike kRoot, this has no backslash at its end, so each use adds one.
    const std::u16string kSettings = u"C:\\Users\\me\\AppData\\Roaming\\Varn\\settings";
    const std::u16string kLog = u"C:\\logs\\varnkit.log";
    FakeFileSystem files;
    FakeRegistry registry;
    FakeProcesses processes;
    FakeSystem system;
};

TEST_F(QuietRun, InstallThenUninstallLeavesTheMachineAsItWas) {
    EXPECT_EQ(Run({u"/install", u"/quiet", u"/ocr-server=http://ocrd.lan:8080"}), kExitSuccess) << Utf16ToUtf8(Log());
    EXPECT_EQ(files.Data(kPlugin), "plugin64");
    EXPECT_EQ(files.Data(kSettings + u"\\Readlet.bak"), "worker");
    EXPECT_TRUE(LogHas(u"已写入 " + kPlugin));
    EXPECT_TRUE(
        LogHas(u"已写入注册表值 HKEY_LOCAL_MACHINE\\SOFTWARE\\Varn\\Readlet\\OcrServer = http://ocrd.lan:8080"));
    EXPECT_TRUE(LogHas(u"Varn插件安装完成"));
    EXPECT_TRUE(LogHas(u"退出代码 0"));
    // The work folder must be gone after a good run too, not only after a refused one.
    EXPECT_FALSE(files.Exists(u"C:\\Temp\\cpginstall"));

    // Works from what the first run recorded in the settings folder. The plugin and the registry
    // value are both found that way, and SOFTWARE\Varn goes too once it is empty.
    EXPECT_EQ(Run({u"/uninstall", u"/quiet"}), kExitSuccess) << Utf16ToUtf8(Log());
    EXPECT_FALSE(files.Exists(kPlugin));
    EXPECT_FALSE(registry.Exists(HKLM, kSettingsView, kMachineSettingsKey));
    EXPECT_FALSE(registry.Exists(HKLM, kSettingsView, u"SOFTWARE\\Varn"));
    EXPECT_TRUE(LogHas(u"已删除 " + kPlugin));
    EXPECT_TRUE(LogHas(u"已删除注册表值 HKEY_LOCAL_MACHINE\\SOFTWARE\\Varn\\Readlet\\OcrServer"));
    EXPECT_TRUE(LogHas(u"Varn插件已卸载"));
}

TEST_F(QuietRun, RefusalsChangeNothing) {
    struct Case {
        std::vector<std::u16string> args;
        bool serviceAccount;
        int code;
        std::u16string_view logged;
    };
    // The parser turns down X9 and /bogus by itself. 2018 is a good name and fails only once the
    // hosts of this machine are known, yet gives the same exit code. The last two lines are well
    // formed and are refused for the account alone.
    const Case cases[] = {
        {{u"/install", u"/quiet", u"/hosts=X9"}, false, kExitBadCommandLine, u"未知的主机版本：“X9”"},
        {{u"/install", u"/quiet", u"/bogus"}, false, kExitBadCommandLine, u"无法识别的参数：“/bogus”"},
        {{u"/install", u"/quiet", u"/hosts=2018"}, false, kExitBadCommandLine, u"主机版本“2018”在本机不可安装"},
        {{u"/install", u"/quiet"}, true, kExitNoUserProfile, u"以系统服务账户运行"},
        {{u"/uninstall", u"/quiet"}, true, kExitNoUserProfile, u"以系统服务账户运行"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args, c.serviceAccount), c.code) << Utf16ToUtf8(c.args.back());
        // The expected text is only part of a line, so this searches the log directly; LogHas
        // would want it to end the line.
        EXPECT_NE(Log().find(c.logged), std::u16string::npos) << Utf16ToUtf8(Log());
        EXPECT_TRUE(Untouched()) << Utf16ToUtf8(Log());
    }
}

TEST_F(QuietRun, LogThatCannotBeWrittenStopsTheRunFirst) {
    // Making writes to the log path fail shows that the log is tried before anything else: the run
    // ends with nothing installed or recorded.
    files.FailCopyTo(kLog);
    EXPECT_EQ(Run({u"/install", u"/quiet"}), kExitFailure);
    EXPECT_TRUE(Untouched());
}

TEST_F(QuietRun, RunningHostIsEndedOnlyWithCloseHost) {
    processes.running = {{41, u"CorelDRW.exe"}};
    // The server address is given so that Untouched also proves the order: the running host is
    // noticed before the registry value is written.
    EXPECT_EQ(Run({u"/install", u"/quiet", u"/ocr-server=http://ocrd.lan"}), kExitHostRunning);
    EXPECT_TRUE(processes.terminated.empty());
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(Run({u"/uninstall", u"/quiet"}), kExitHostRunning);
    EXPECT_TRUE(processes.terminated.empty());

    // One that will not end is given up on, not asked about for ever.
    processes.stubborn = {41};
    EXPECT_EQ(Run({u"/install", u"/quiet", u"/close-host"}), kExitHostRunning);
    EXPECT_FALSE(files.Exists(kPlugin));

    processes.stubborn.clear();
    // Attempts from the run before are cleared, because the check below wants exactly one ending
    // of process 41, made by the last run.
    processes.terminated.clear();
    EXPECT_EQ(Run({u"/install", u"/quiet", u"/close-host"}), kExitSuccess);
    EXPECT_EQ(processes.terminated, std::vector<uint32_t>{41});
    EXPECT_TRUE(LogHas(u"CorelDRW.exe 正在运行，按 /close-host 将其结束"));
    EXPECT_EQ(files.Data(kPlugin), "plugin64");
}

TEST_F(QuietRun, CopyThatFailsIsAFailureNamedInTheLog) {
    files.FailCopyTo(kPlugin);
    EXPECT_EQ(Run({u"/install", u"/quiet"}), kExitFailure);
    // The failed path stands on its own line under the heading, so the text searched for runs
    // across the line break.
    EXPECT_NE(Log().find(u"Varn插件安装未完成，以下文件复制失败：\r\n" + kPlugin), std::u16string::npos)
        << Utf16ToUtf8(Log());
    EXPECT_TRUE(LogHas(u"退出代码 1"));
}

}  // namespace
}  // namespace varn::installer
