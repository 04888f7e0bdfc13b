/*
 * Checks the portable installer helpers against in-memory fakes, so no real process list, disk or
 * user profile is involved. Each test sets up its own fakes, calls the helper, and then reads the
 * returned value, the out parameter or the change log kept by the fake file system. The tests
 * share no state and can run in any order. The process and path checks are tables of cases, with
 * the case's label or path printed when a row fails.
 */
#include "installer/Utils.h"

#include <gtest/gtest.h>

#include "base/Gbk.h"
#include "installer/Paths.h"
#include "installer/tests/Fakes.h"

namespace varn::installer {
namespace {

using testing::FakeFileSystem;
using testing::FakeProcesses;
using testing::FakeSystem;

TEST(LeftStr, TakesTheFirstCharacters) {
    EXPECT_EQ(LeftStr(u"18.0", 2), u"18");
    EXPECT_EQ(LeftStr(u"18.0", 0), u"");
    // Both ends are clamped: -1 counts as 0 and gives the empty string, while 99 gives all four
    // characters.
    EXPECT_EQ(LeftStr(u"18.0", -1), u"");
    EXPECT_EQ(LeftStr(u"18.0", 99), u"18.0");
}

TEST(FindProcessByName, MatchesTheFileNamePartInAsciiCaseAndTheLastWins) {
    struct Case {
        const char* what;
        std::vector<ProcessEntry> running;
        bool found;
        uint32_t id;
    } cases[] = {
        {"none", {{4, u"explorer.exe"}}, false, 0},
        {"other letter case", {{7, u"coreldrw.EXE"}}, true, 7},
        {"full path", {{8, u"C:\\Program Files\\Corel\\CorelDRW.exe"}}, true, 8},
        {"after a colon", {{9, u"C:CorelDRW.exe"}}, true, 9},
        {"two: the later one", {{3, u"CorelDRW.exe"}, {5, u"x.exe"}, {11, u"CORELDRW.EXE"}}, true, 11},
        {"longer name", {{6, u"MyCorelDRW.exe"}}, false, 0},
    };
    for (const Case& c : cases) {
        FakeProcesses p;
        p.running = c.running;
        // No row uses 1234, so the rows without a match show that the id is set to 0 on a miss and
        // not left as it was.
        uint32_t id = 1234;
        EXPECT_EQ(FindProcessByName(p, u"CorelDRW.exe", id), c.found) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
    // Only a to z are folded: an accented letter must match exactly.
    FakeProcesses p;
    p.running = {{21, u"CAFÉ.EXE"}, {22, u"café.exe"}};
    uint32_t id = 0;
    EXPECT_TRUE(FindProcessByName(p, u"café.exe", id));
    EXPECT_EQ(id, 22u);
    // This list is what proves the rule: above, id 22 is the last entry and would win even if É
    // were folded to é.
    p.running = {{21, u"CAFÉ.EXE"}};
    EXPECT_FALSE(FindProcessByName(p, u"café.exe", id));
}

TEST(OpenStateFile, SetsTheSettingsFolderAndCreatesItWithTheUsersRights) {
    FakeFileSystem files;
    FakeSystem system;
    const SettingsFolder settings(files, system);
    auto state = OpenStateFile(settings);
    const std::u16string settingsDir = settings.Path();
    EXPECT_EQ(settingsDir, u"C:\\Users\\me\\AppData\\Roaming\\Varn\\settings\\");
    EXPECT_TRUE(files.IsFolder(settingsDir));
    EXPECT_EQ(state->Path(), settingsDir + u"Pindle.ini");
    EXPECT_FALSE(files.Exists(state->Path())) << "created by its first write";
    // Without this guard an empty change log would let the loop below pass with nothing checked.
    ASSERT_FALSE(files.changes.empty());
    for (const auto& change : files.changes) EXPECT_TRUE(change.asUser) << Utf16ToUtf8(change.path);

    // A second time: the same folder, nothing made again.
    files.changes.clear();
    // The log was cleared just before, so the emptiness check that follows covers this second
    // lookup alone.
    EXPECT_EQ(SettingsFolder(files, system).Path(), settingsDir);
    EXPECT_TRUE(files.changes.empty());
}

TEST(PathInsideRoot, AcceptsOnlyNormalisedPathsBelowTheRootWithoutLinks) {
    FakeFileSystem files;
    files.AddFile(u"C:\\Host\\Draw\\Plugins\\Pindle.cpg");
    files.AddFile(u"C:\\Windows\\System32\\kernel32.dll");
    files.AddLink(u"C:\\Host\\Link", u"C:\\Windows\\System32");
    // Here the last component is itself the link, while C:\Host\Link is a folder link in the
    // middle of a path; both kinds must be refused.
    files.AddFile(u"C:\\Host\\file.lnk", "").linkTo = u"C:\\Windows\\System32\\kernel32.dll";
    const std::u16string root = u"C:\\Host\\";
    struct Case {
        std::u16string_view path;
        std::u16string_view inside;  // empty: refused
    } cases[] = {
        {u"C:\\Host\\Draw\\Plugins\\Pindle.cpg", u"C:\\Host\\Draw\\Plugins\\Pindle.cpg"},
        {u"c:\\host\\draw\\plugins\\pindle.cpg", u"c:\\host\\draw\\plugins\\pindle.cpg"},
        {u"C:/Host/Draw/./Plugins/Pindle.cpg", u"C:\\Host\\Draw\\Plugins\\Pindle.cpg"},
        {u"C:\\Host\\..\\Windows\\System32\\kernel32.dll", u""},
        {u"C:\\Host\\Draw\\..\\..\\Windows\\System32\\kernel32.dll", u""},
        {u"C:\\Windows\\System32\\kernel32.dll", u""},
        {u"C:\\HostOther\\x.dll", u""},
        {u"C:\\Host\\", u""},
        {u"C:\\Host\\Link\\kernel32.dll", u""},
        {u"C:\\Host\\file.lnk", u""},
        {u"Draw\\Plugins\\Pindle.cpg", u""},
    };
    // The root is matched without regard to case, yet the result keeps the caller's letters:
    // c:\host\... comes back in lower case. Slashes are turned and "." parts dropped before the
    // comparison, and C:\HostOther shows that a shared prefix is not enough.
    for (const Case& c : cases)
        EXPECT_EQ(PathInsideRoot(files, std::u16string(c.path), root), c.inside) << Utf16ToGbk(c.path);
    // An empty root is a prefix of every string, so it needs its own refusal.
    EXPECT_EQ(PathInsideRoot(files, u"C:\\Host\\Draw\\Plugins\\Pindle.cpg", u""), u"");
}

}  // namespace
}  // namespace varn::installer
