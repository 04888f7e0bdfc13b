// The Win32 file adapter on the real (or Wine's) file system.
#include "installer/FileSystem_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Str.h"

namespace varn::installer {
namespace {

class FileSystemWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs.TempFolder() + u"varnkit-fs-test-" + AsciiToUtf16(std::to_string(GetCurrentProcessId()));
        ASSERT_TRUE(fs.RemoveTree(root));
        ASSERT_TRUE(fs.MakeFolders(root + u"\\"));
    }
    void TearDown() override { (void)fs.RemoveTree(root); }

    FileSystemWin fs;
    std::u16string root;
};

TEST_F(FileSystemWinTest, TempFolderEndsWithABackslash) {
    const std::u16string temp = fs.TempFolder();
    EXPECT_EQ(temp.back(), u'\\');
    EXPECT_TRUE(fs.IsFolder(temp));
}

TEST_F(FileSystemWinTest, WritesReadsCopiesAndReplaces) {
    const std::u16string a = root + u"\\deep\\er\\文件.bin";
    EXPECT_TRUE(fs.MakeFolders(root + u"\\deep\\er"));
    const std::string bytes("\0\x01\xFF\r\n", 5);
    fs.WriteBytes(a, bytes);
    EXPECT_TRUE(fs.IsFile(a));
    EXPECT_FALSE(fs.IsFolder(a));
    EXPECT_EQ(fs.ReadBytes(a), bytes);
    EXPECT_EQ(fs.ReadBytes(root + u"\\missing"), std::nullopt);
    EXPECT_THROW(fs.ReadBytes(root + u"\\deep"), Error);

    const std::u16string b = root + u"\\b.bin";
    fs.WriteBytes(b, "old");
    EXPECT_TRUE(fs.CopyReplacing(a, b));
    EXPECT_EQ(fs.ReadBytes(b), bytes);
    EXPECT_FALSE(fs.CopyReplacing(root + u"\\missing", b));

    fs.WriteBytes(b + u".tmp", "new");
    fs.MoveReplacing(b + u".tmp", b);
    EXPECT_EQ(fs.ReadBytes(b), "new");
    EXPECT_FALSE(fs.IsFile(b + u".tmp"));

    EXPECT_TRUE(fs.RemoveFile(b));
    EXPECT_FALSE(fs.RemoveFile(b));
    EXPECT_FALSE(fs.MakeFolder(root + u"\\no\\such\\parent"));
}

TEST_F(FileSystemWinTest, ReadOnlyTargetsRefuseReplacement) {
    const std::u16string state = root + u"\\Pindle.ini";
    fs.WriteBytes(state, "[a]");
    ASSERT_TRUE(SetFileAttributesW(W(state), FILE_ATTRIBUTE_READONLY));
    fs.WriteBytes(state + u".tmp", "[b]");
    EXPECT_THROW(fs.MoveReplacing(state + u".tmp", state), Error);
    EXPECT_THROW(fs.WriteBytes(state, "[c]"), Error);
    fs.WriteBytes(root + u"\\other", "[d]");
    EXPECT_FALSE(fs.CopyReplacing(root + u"\\other", state));
    EXPECT_FALSE(fs.RemoveFile(state));
    EXPECT_EQ(fs.ReadBytes(state), "[a]");
}

TEST_F(FileSystemWinTest, RemoveTreeTakesReadOnlyFilesAndFolders) {
    const std::u16string tree = root + u"\\tree";
    ASSERT_TRUE(fs.MakeFolders(tree + u"\\sub\\sub2"));
    fs.WriteBytes(tree + u"\\sub\\ro.txt", "x");
    fs.WriteBytes(tree + u"\\top.txt", "y");
    ASSERT_TRUE(SetFileAttributesW(W(tree + u"\\sub\\ro.txt"), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(fs.RemoveTree(tree));
    EXPECT_FALSE(fs.IsFolder(tree));
    EXPECT_TRUE(fs.RemoveTree(tree)) << "nothing there is success";
    fs.WriteBytes(root + u"\\single.txt", "z");
    EXPECT_TRUE(fs.RemoveTree(root + u"\\single.txt"));
}

// A link inside a tree is removed as a link; its target keeps its files.
TEST_F(FileSystemWinTest, NeverFollowsLinks) {
    const std::u16string target = root + u"\\target";
    ASSERT_TRUE(fs.MakeFolders(target));
    fs.WriteBytes(target + u"\\keep.txt", "keep");
    ASSERT_TRUE(fs.MakeFolders(root + u"\\tree"));
    const std::u16string link = root + u"\\tree\\link";
    // Wine makes these links but does not report them as reparse points
    // (only Unix links planted from outside show so); the bench covers that.
    if (!CreateSymbolicLinkW(W(link), W(target), SYMBOLIC_LINK_FLAG_DIRECTORY) || !fs.IsReparsePoint(link))
        GTEST_SKIP() << "no symbolic link seen as a reparse point on this system";
    EXPECT_FALSE(fs.IsReparsePoint(target));
    EXPECT_TRUE(fs.RemoveTree(root + u"\\tree"));
    EXPECT_EQ(fs.ReadBytes(target + u"\\keep.txt"), "keep");

    const std::u16string fileLink = root + u"\\file.lnk";
    ASSERT_TRUE(CreateSymbolicLinkW(W(fileLink), W(target + u"\\keep.txt"), 0));
    fs.WriteBytes(fileLink, "written");
    EXPECT_FALSE(fs.IsReparsePoint(fileLink));
    EXPECT_EQ(fs.ReadBytes(target + u"\\keep.txt"), "keep");
}

TEST_F(FileSystemWinTest, FullPathNormalises) {
    EXPECT_EQ(fs.FullPath(u"C:\\a\\b\\..\\c/./d"), u"C:\\a\\c\\d");
    EXPECT_EQ(fs.FullPath(u"C:\\a\\"), u"C:\\a\\");
}

}  // namespace
}  // namespace varn::installer
