#include "installer/Zip.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Gbk.h"
#include "tests/Fakes.h"
#include "tests/ZipWriter.h"

namespace varn::installer {
namespace {

using testing::BuildZip;
using testing::FakeFileSystem;
using testing::ZipItem;

TEST(Zip, ReadsStoredAndDeflatedEntries) {
    const std::string big(100000, 'a');
    const auto entries = ReadZip(BuildZip({{"32/1.cpg", big, true}, {"CT.exe", "MZ\x90", false}, {"e", "", true}}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, u"32/1.cpg");
    EXPECT_EQ(entries[0].data, big);
    EXPECT_EQ(entries[1].data, "MZ\x90");
    EXPECT_EQ(entries[2].data, "");
}

TEST(Zip, DecodesNamesAsUtf8WhenFlaggedAndAsGbkOtherwise) {
    const auto entries = ReadZip(
        BuildZip({{"\xE5\xAE\x89\xE8\xA3\x85.txt", "u", true, 0x800}, {Utf16ToGbk(u"安装.txt"), "g", true, 0}}));
    EXPECT_EQ(entries[0].name, u"安装.txt");
    EXPECT_EQ(entries[1].name, u"安装.txt");
}

TEST(Zip, RefusesDamagedArchives) {
    const std::string good = BuildZip({{"a.txt", "hello hello hello", true}});
    std::string truncated = good.substr(0, good.size() / 2);
    std::string badMethod = BuildZip({{"a.txt", "x", false}});
    badMethod[8] = 12;  // local method
    badMethod[badMethod.find("PK\x01\x02") + 10] = 12;  // central method: bzip2
    std::string corruptData = good;
    corruptData[30 + 5] ^= 0x55;
    const std::string cases[] = {
        "",
        "not a zip at all, no central directory here",
        truncated,
        badMethod,
        BuildZip({{"a.txt", "hello", true, 0, true}}),   // CRC wrong
        BuildZip({{"a.txt", "hello", false, 1}}),        // encrypted
        corruptData,
    };
    for (const std::string& zip : cases) EXPECT_THROW(ReadZip(zip), Error) << zip.size();
}

TEST(Zip, SafeEntryPathTurnsSlashesAndRefusesEscapes) {
    EXPECT_EQ(SafeEntryPath(u"32/1.cpg"), u"32\\1.cpg");
    EXPECT_EQ(SafeEntryPath(u"a/b.c/..d"), u"a\\b.c\\..d");
    EXPECT_EQ(SafeEntryPath(u"folder/"), u"folder\\");
    const std::u16string_view refused[] = {
        u"../evil.dll", u"a/../../b", u"..", u"a\\..\\..\\b", u"/abs", u"\\abs", u"C:/Windows/x.dll",
        u"C:x", u"file.txt:stream", u"a/ .. /b", u"a/.../b", u"a/./b", u"a//b", u"", u"//server/share/x",
    };
    for (std::u16string_view name : refused) EXPECT_THROW(SafeEntryPath(name), Error) << Utf16ToGbk(name);
}

TEST(Zip, ExtractsBelowTheTargetReplacingFiles) {
    FakeFileSystem files;
    files.AddFile(u"C:\\W\\install\\32\\1.cpg", "old");
    files.AddFile(u"C:\\W\\install\\keep.txt", "mine");
    ExtractZip(BuildZip({{"32/1.cpg", "new"}, {"64/sub/2.cpg", "deep"}, {"dir/", ""}, {"install.ini", "[a]"}}),
               u"C:\\W\\", u"C:\\W\\install\\", files);
    EXPECT_EQ(files.Data(u"C:\\W\\install\\32\\1.cpg"), "new");
    EXPECT_EQ(files.Data(u"C:\\W\\install\\64\\sub\\2.cpg"), "deep");
    EXPECT_TRUE(files.IsFolder(u"C:\\W\\install\\dir"));
    EXPECT_EQ(files.Data(u"C:\\W\\install\\install.ini"), "[a]");
    EXPECT_EQ(files.Data(u"C:\\W\\install\\keep.txt"), "mine");
}

// An escaping entry anywhere in the archive must stop extraction before the
// first byte is written, so earlier entries do not land either.
TEST(Zip, WritesNothingWhenAnyEntryEscapes) {
    FakeFileSystem files;
    files.AddFolder(u"C:\\W");
    EXPECT_THROW(ExtractZip(BuildZip({{"ok.txt", "1"}, {"../../Windows/evil.dll", "2"}}), u"C:\\W\\",
                            u"C:\\W\\install\\", files),
                 Error);
    EXPECT_FALSE(files.Exists(u"C:\\W\\install\\ok.txt"));
    EXPECT_FALSE(files.Exists(u"C:\\Windows\\evil.dll"));
}

// A junction planted inside the work folder must not carry files elsewhere.
TEST(Zip, RemovesLinksOnTheWayInsteadOfWritingThroughThem) {
    FakeFileSystem files;
    files.AddFile(u"C:\\Windows\\System32\\1.cpg", "system");
    files.AddFolder(u"C:\\W\\install");
    files.AddLink(u"C:\\W\\install\\32", u"C:\\Windows\\System32");
    files.AddFile(u"C:\\Windows\\target.ini", "system ini");
    files.AddLink(u"C:\\W\\install\\install.ini", u"C:\\Windows\\target.ini", false);
    ExtractZip(BuildZip({{"32/1.cpg", "payload"}, {"install.ini", "[a]"}}), u"C:\\W\\", u"C:\\W\\install\\", files);
    EXPECT_EQ(files.Data(u"C:\\Windows\\System32\\1.cpg"), "system");
    EXPECT_EQ(files.Data(u"C:\\Windows\\target.ini"), "system ini");
    EXPECT_FALSE(files.IsReparsePoint(u"C:\\W\\install\\32"));
    EXPECT_EQ(files.Data(u"C:\\W\\install\\32\\1.cpg"), "payload");
    EXPECT_EQ(files.Data(u"C:\\W\\install\\install.ini"), "[a]");
}

}  // namespace
}  // namespace varn::installer
