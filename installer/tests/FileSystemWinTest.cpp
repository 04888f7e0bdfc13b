// The Win32 file adapter on the real (or Wine's) file system.
#include "installer/FileSystem_win.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>

#include <gtest/gtest.h>

#include "base/Error.h"
#include "base/Str.h"
#include "tests/support/TempDir.h"

#include <vector>

namespace varn::installer {
namespace {

class FileSystemWinTest : public ::testing::Test {
protected:
    // Read-only files a test leaves behind stop std::filesystem's removal on
    // Windows; the adapter's own removal takes them first.
    void TearDown() override { (void)fs.RemoveTree(root); }

    const varn::testing::TempDir dir;
    const std::u16string root = dir.Dir().u16string();
    FileSystemWin fs;
};

TEST_F(FileSystemWinTest, SystemTempFolderIsTheWindowsOneWhateverTheUsersTempSays) {
    wchar_t windows[MAX_PATH + 1] = {};
    ASSERT_NE(GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
    const std::u16string expected = FromWide(windows) + u"\\Temp\\";
    const std::u16string userTemp = root + u"\\usertemp";
    ASSERT_TRUE(fs.MakeFolders(userTemp));
    // The test's own temp folder comes back before the fixture removes it.
    std::vector<std::wstring> saved;
    for (const wchar_t* name : {L"TEMP", L"TMP"}) {
        wchar_t value[MAX_PATH + 1] = {};
        saved.emplace_back(value, GetEnvironmentVariableW(name, value, MAX_PATH + 1));
        ASSERT_TRUE(SetEnvironmentVariableW(name, W(userTemp)));
    }
    const std::u16string got = fs.SystemTempFolder();
    SetEnvironmentVariableW(L"TEMP", saved[0].c_str());
    SetEnvironmentVariableW(L"TMP", saved[1].c_str());
    EXPECT_EQ(AsciiUpper(got), AsciiUpper(expected));
    EXPECT_TRUE(fs.IsFolder(got));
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
    // (only Unix links planted from outside show so); the end-to-end tests cover that.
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

// Who may write to a path, as its DACL says: the well-known SIDs granted any
// write right, and whether the DACL is protected from the parent's grants.
struct Writers {
    bool protectedDacl = false;
    bool ownerIsAdmins = false;
    std::vector<WELL_KNOWN_SID_TYPE> grantedWrite;
};

Writers WritersOf(const std::u16string& path) {
    Writers w;
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    std::wstring name = ToWide(path);
    if (GetNamedSecurityInfoW(name.data(),
                              SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner,
                              nullptr,
                              &dacl,
                              nullptr,
                              &sd) != ERROR_SUCCESS)
        return w;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(sd, &control, &revision)) w.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    w.ownerIsAdmins = owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    const WELL_KNOWN_SID_TYPE known[] = {WinLocalSystemSid,
                                         WinBuiltinAdministratorsSid,
                                         WinAuthenticatedUserSid,
                                         WinBuiltinUsersSid,
                                         WinWorldSid,
                                         WinCreatorOwnerSid};
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const DWORD write = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE |
                            GENERIC_ALL | FILE_DELETE_CHILD;
        if (!(allowed->Mask & write)) continue;
        PSID sid = &allowed->SidStart;
        WELL_KNOWN_SID_TYPE type = WinNullSid;
        for (WELL_KNOWN_SID_TYPE k : known)
            if (IsWellKnownSid(sid, k)) type = k;
        w.grantedWrite.push_back(type);  // WinNullSid: some other account, such as the user
    }
    LocalFree(sd);
    return w;
}

// What the system shows of the work folder's protection. Only a folder the
// call itself made counts: one already there (with a file inside) is taken
// for someone else's.
TEST_F(FileSystemWinTest, AdminOnlyFolderLetsOnlyAdministratorsAndSystemWrite) {
    const std::u16string fresh = root + u"\\fresh";
    const std::u16string taken = root + u"\\taken";
    ASSERT_TRUE(fs.MakeFolders(taken));
    fs.WriteBytes(taken + u"\\left.txt", "x");
    EXPECT_FALSE(fs.MakeNewAdminOnlyFolder(taken));
    EXPECT_FALSE(fs.MakeNewAdminOnlyFolder(root + u"\\no\\parent"));
    fs.WriteBytes(root + u"\\file", "x");
    EXPECT_FALSE(fs.MakeNewAdminOnlyFolder(root + u"\\file"));

    // Wine accepts the descriptor but keeps none: it reads back its default
    // (owner the user; SYSTEM and the user with full control; not protected),
    // and one Unix user owns every file anyway.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (const std::u16string& folder : {fresh}) {
        SCOPED_TRACE(Utf16ToUtf8(folder));
        EXPECT_TRUE(fs.MakeNewAdminOnlyFolder(folder));
        EXPECT_TRUE(fs.IsFolder(folder));
        if (wine) continue;
        const Writers w = WritersOf(folder);
        EXPECT_TRUE(w.protectedDacl);
        EXPECT_TRUE(w.ownerIsAdmins);
        EXPECT_EQ(w.grantedWrite, (std::vector<WELL_KNOWN_SID_TYPE>{WinLocalSystemSid, WinBuiltinAdministratorsSid}));
        // Files made inside afterwards inherit it.
        fs.WriteBytes(folder + u"\\new.txt", "x");
        EXPECT_EQ(WritersOf(folder + u"\\new.txt").grantedWrite,
                  (std::vector<WELL_KNOWN_SID_TYPE>{WinLocalSystemSid, WinBuiltinAdministratorsSid}));
    }
    if (wine) GTEST_SKIP() << "Wine keeps no file security descriptor; the DACL cannot be checked here";
}

TEST_F(FileSystemWinTest, FullPathNormalises) {
    EXPECT_EQ(fs.FullPath(u"C:\\a\\b\\..\\c/./d"), u"C:\\a\\c\\d");
    EXPECT_EQ(fs.FullPath(u"C:\\a\\"), u"C:\\a\\");
}

}  // namespace
}  // namespace varn::installer
