#include "installer/FileSystem_win.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include "base/Error.h"
#include "base/FileRead_win.h"
#include "base/Handles_win.h"
#include "base/Str.h"
#include "base/SystemMessage_win.h"
#include "installer/UserRights_win.h"

namespace varn::installer {
namespace {

void CloseFind(HANDLE h) noexcept { FindClose(h); }
using FindHandle = Owner<HANDLE, &CloseFind, &handles::IsKernel>;

[[noreturn]] void Fail(std::u16string_view what, const std::u16string& path, DWORD code) {
    throw Error(std::u16string(what) + path + u"\r\n" + SystemMessageOr(code, u"Windows error "));
}

DWORD Attributes(const std::u16string& path) { return GetFileAttributesW(W(path)); }

// Writes every byte to the open file; throws with the path on failure.
void WriteAll(HANDLE file, const std::u16string& path, std::string_view bytes);

// Windows refuses to replace a read-only file; said explicitly so the rule
// also holds where the system does not enforce it (Wine running as root).
bool ReadOnly(const std::u16string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The removal steps below report nothing: their callers judge by what is
// left at the path (a link that stays makes the write there fail, an entry
// that stays makes RemoveTree false).

// Removes the link itself: a folder link with RemoveDirectoryW, a file link
// with DeleteFileW. Neither touches the target.
void RemoveLink(const std::u16string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(W(path));
    else
        DeleteFileW(W(path));
}

// A file or link standing where a file is about to be written: a link goes,
// so nothing is written through it.
void RemoveLinkAt(const std::u16string& path) {
    const DWORD a = Attributes(path);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveLink(path, a);
}

void RemovePlainFile(const std::u16string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(W(path), attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileW(W(path));
}

void RemoveEntry(const std::u16string& path, DWORD attributes);

// Full control for SYSTEM and Administrators, read and execute for every
// signed-in user; protected, so the temp folder's grants to its owner are not
// inherited; passed on to files and sub-folders.
constexpr wchar_t kAdminOnlyDacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;AU)";

void RemoveFolderContent(const std::u16string& folder) {
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW(W(folder + u"\\*"), &data));
    if (!find) return;
    do {
        const std::u16string name = FromWide(data.cFileName);
        if (name == u"." || name == u"..") continue;
        RemoveEntry(folder + u"\\" + name, data.dwFileAttributes);
    } while (FindNextFileW(find.get(), &data));
}

void RemoveEntry(const std::u16string& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveLink(path, attributes);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveFolderContent(path);
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(W(path), attributes & ~FILE_ATTRIBUTE_READONLY);
        RemoveDirectoryW(W(path));
    } else {
        RemovePlainFile(path, attributes);
    }
}

}  // namespace

std::u16string FileSystemWin::SystemTempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    std::u16string path = n && n <= MAX_PATH ? FromWide(std::wstring_view(buffer, n)) : u"";
    if (path.empty()) throw Error(u"找不到 Windows 文件夹");
    if (path.back() != u'\\') path += u'\\';
    return path + u"Temp\\";
}

bool FileSystemWin::IsFile(const std::u16string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystemWin::IsFolder(const std::u16string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileSystemWin::IsReparsePoint(const std::u16string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool FileSystemWin::MakeFolder(const std::u16string& path) { return CreateDirectoryW(W(path), nullptr) != 0; }

bool FileSystemWin::MakeNewAdminOnlyFolder(const std::u16string& path) {
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            kAdminOnlyDacl, SDDL_REVISION_1, descriptor.out(), nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // Born protected; its owner is the elevated token's default, the
    // Administrators group. Fails for anything already there.
    return CreateDirectoryW(W(path), &attributes) != 0;
}

// Creates each level of the folder that is missing, parents first; the
// caller judges by whether the folder is there afterwards.
void FileSystemWin::MakeMissingLevels(const std::u16string& folder) {
    if (IsFolder(folder)) return;
    const size_t cut = folder.rfind(u'\\');
    // Stop at the volume ("C:") or a relative first level.
    if (cut != std::u16string::npos && cut > 0 && folder[cut - 1] != u':' && folder[cut - 1] != u'\\')
        MakeMissingLevels(folder.substr(0, cut));
    CreateDirectoryW(W(folder), nullptr);
}

bool FileSystemWin::MakeFolders(const std::u16string& path) {
    std::u16string folder = path;
    while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
    if (folder.empty()) return false;
    MakeMissingLevels(folder);
    return IsFolder(folder);
}

bool FileSystemWin::CopyReplacing(const std::u16string& from, const std::u16string& to) {
    RemoveLinkAt(to);
    return !ReadOnly(to) && CopyFileW(W(from), W(to), FALSE) != 0;
}

bool FileSystemWin::RemoveFile(const std::u16string& path) { return !ReadOnly(path) && DeleteFileW(W(path)) != 0; }

bool FileSystemWin::RemoveTree(const std::u16string& path) {
    const DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return Gone(error);
    }
    RemoveEntry(path, a);
    return Attributes(path) == INVALID_FILE_ATTRIBUTES;
}

void FileSystemWin::WriteBytes(const std::u16string& path, std::string_view bytes) {
    RemoveLinkAt(path);
    if (ReadOnly(path)) Fail(u"无法写入文件：", path, ERROR_ACCESS_DENIED);
    KernelHandle file(CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        Fail(u"无法写入文件：", path, error);
    }
    WriteAll(file.get(), path, bytes);
}

void FileSystemWin::WriteNewFile(const std::u16string& path, std::string_view bytes) {
    // CREATE_NEW fails for anything at the name, a dangling link included;
    // the flag keeps a link that appears there from being followed.
    KernelHandle file(CreateFileW(
        W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        Fail(u"无法写入文件：", path, error);
    }
    WriteAll(file.get(), path, bytes);
}

bool FileSystemWin::MoveIfAbsent(const std::u16string& from, const std::u16string& to) {
    if (MoveFileExW(W(from), W(to), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    Fail(u"无法保存文件：", to, error);
}

std::optional<EntryFacts> FileSystemWin::Facts(const std::u16string& path) {
    KernelHandle entry(CreateFileW(W(path),
                                   FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
    if (!entry) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry.get(), &info)) return std::nullopt;
    EntryFacts facts;
    facts.folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    facts.reparsePoint = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    facts.links = info.nNumberOfLinks;
    const DWORD needed = GetFinalPathNameByHandleW(entry.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0) return std::nullopt;
    std::wstring final(needed, L'\0');
    const DWORD n =
        GetFinalPathNameByHandleW(entry.get(), final.data(), needed, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= needed) return std::nullopt;
    final.resize(n);
    // "\\?\C:\..." and "\\?\UNC\server\share\..." in the usual forms.
    if (final.starts_with(L"\\\\?\\UNC\\"))
        final = L"\\\\" + final.substr(8);
    else if (final.starts_with(L"\\\\?\\"))
        final = final.substr(4);
    facts.finalPath = FromWide(final);
    return facts;
}

std::unique_ptr<IUserRights> FileSystemWin::ActAsUser() { return ActAsSignedInUser(); }

namespace {

void WriteAll(HANDLE file, const std::u16string& path, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            Fail(u"无法写入文件：", path, error);
        }
        bytes.remove_prefix(written);
    }
}

}  // namespace

std::optional<std::string> FileSystemWin::ReadBytes(const std::u16string& path) {
    KernelHandle file(CreateFileW(W(path),
                                  GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr,
                                  OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (Gone(error)) return std::nullopt;
        Fail(u"无法读取文件：", path, error);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        const DWORD error = GetLastError();
        Fail(u"无法读取文件：", path, error);
    }
    if (size.QuadPart > 0x7FFFFFFF) Fail(u"无法读取文件：", path, ERROR_FILE_TOO_LARGE);
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    if (const DWORD error = ReadIntoBuffer(file.get(), bytes.data(), bytes.size(), done))
        Fail(u"无法读取文件：", path, error);
    bytes.resize(done);
    return bytes;
}

void FileSystemWin::MoveReplacing(const std::u16string& from, const std::u16string& to) {
    if (ReadOnly(to)) Fail(u"无法保存文件：", to, ERROR_ACCESS_DENIED);
    if (!MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        Fail(u"无法保存文件：", to, error);
    }
}

std::u16string FileSystemWin::FullPath(const std::u16string& path) {
    const DWORD needed = GetFullPathNameW(W(path), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    const DWORD n = GetFullPathNameW(W(path), needed, buffer.data(), nullptr);
    if (n == 0 || n >= needed) return {};
    buffer.resize(n);
    return FromWide(buffer);
}

}  // namespace varn::installer
