#pragma once
// Everything the installer's logic needs from the system. The Win32
// implementations live in *_win.cpp files; native tests use in-memory fakes.
// Paths are UTF-16 Windows paths ("\" separators) on every platform.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Registry.h"

namespace varn::installer {

// What a handle opened on an entry itself says: a link at the path's last
// component is opened as the link, never followed.
struct EntryFacts {
    bool folder = false;
    bool reparsePoint = false;  // a junction, a symbolic link or another reparse point
    uint32_t links = 0;         // hard links to the file
    std::u16string finalPath;   // GetFinalPathNameByHandleW, without "\\?\"
};

// While it lives, the calling thread acts with the rights of the user who
// started the installer (the elevated token's unelevated twin), so that a
// link into a place that user may not change fails as it would for them.
class IUserRights {
public:
    virtual ~IUserRights() = default;
};

// Files and folders. No operation here writes through a junction or a
// symbolic link: a link standing where a file is written or replaced is
// removed first (the installer runs elevated and writes into folders the
// unelevated user controls).
//
// Error rule: a question (SystemTempFolder, Is*, FullPath, Facts) answers
// and never throws. A change that an ordinary machine can refuse (a folder
// that cannot be made, a file in use that cannot be copied over or deleted)
// returns a [[nodiscard]] bool, true when done: the caller decides what the
// refusal means (a file listed as not done, a refusal of the command, a
// clean-up that only leaves a note). Writing bytes and moving them into
// place throw varn::Error with the system's text: the command cannot go on
// without them. ReadBytes and MoveIfAbsent tell an absent file or an
// occupied target by their result, and throw for every other failure.
class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // The system's own temp folder (the Windows folder + "Temp\"), ending in
    // "\": users may add to it but not list or change what others made. The
    // user's TEMP is never used: any program of that user can point it
    // anywhere.
    virtual std::u16string SystemTempFolder() = 0;

    // True only for an existing file; false for a folder or nothing.
    [[nodiscard]] virtual bool IsFile(const std::u16string& path) = 0;
    // True only for an existing folder (a link to a folder counts).
    [[nodiscard]] virtual bool IsFolder(const std::u16string& path) = 0;
    // The entry itself (not what it points to) is a junction, a symbolic
    // link or another reparse point. False when nothing is there.
    [[nodiscard]] virtual bool IsReparsePoint(const std::u16string& path) = 0;

    // Creates one folder level. True when it was created.
    [[nodiscard]] virtual bool MakeFolder(const std::u16string& path) = 0;
    // Creates one new folder level so that only administrators and SYSTEM
    // may change it or what inherits from it (others may read). True only
    // when this call made the folder: anything already at the path, even an
    // empty folder, gives false (Wine takes the protection and keeps none).
    [[nodiscard]] virtual bool MakeNewAdminOnlyFolder(const std::u16string& path) = 0;
    // Creates the folder with every missing parent. True when the folder
    // exists afterwards.
    [[nodiscard]] virtual bool MakeFolders(const std::u16string& path) = 0;

    // Copies a file, replacing the destination. True exactly when it worked
    // (a refused path, such as one of 260 characters or more, is false).
    [[nodiscard]] virtual bool CopyReplacing(const std::u16string& from, const std::u16string& to) = 0;
    // Deletes one file (a link is deleted as itself). True when it worked.
    [[nodiscard]] virtual bool RemoveFile(const std::u16string& path) = 0;
    // Removes a folder with all files (read-only ones too) and sub-folders.
    // Never follows a reparse point: a link met on the way, or standing at
    // `path` itself, is removed as a link and its target stays untouched.
    // True when nothing is left at `path`.
    [[nodiscard]] virtual bool RemoveTree(const std::u16string& path) = 0;

    // Creates or replaces the file with these bytes. Throws varn::Error with
    // a readable text (the system's message included) on failure.
    virtual void WriteBytes(const std::u16string& path, std::string_view bytes) = 0;
    // The whole file; nullopt when no file is there. Throws varn::Error when
    // a file is there but cannot be read.
    virtual std::optional<std::string> ReadBytes(const std::u16string& path) = 0;
    // Moves `from` over `to` in one step, replacing `to` and writing through
    // to disk (MoveFileExW with MOVEFILE_REPLACE_EXISTING |
    // MOVEFILE_WRITE_THROUGH). Both lie in one folder. Throws varn::Error.
    virtual void MoveReplacing(const std::u16string& from, const std::u16string& to) = 0;

    // The full, normalised form of a path (GetFullPathNameW: "." and ".."
    // resolved, "/" turned into "\"). Empty when the system refuses it.
    virtual std::u16string FullPath(const std::u16string& path) = 0;

    // The facts of the entry at `path` (a final link opened as itself);
    // nullopt when nothing is there or it cannot be opened.
    virtual std::optional<EntryFacts> Facts(const std::u16string& path) = 0;
    // Creates a new file with these bytes; anything already at the path,
    // a link included, makes it fail. Throws varn::Error.
    virtual void WriteNewFile(const std::u16string& path, std::string_view bytes) = 0;
    // Moves `from` to `to` when nothing is at `to`: false when something is.
    // Throws varn::Error on any other failure.
    [[nodiscard]] virtual bool MoveIfAbsent(const std::u16string& from, const std::u16string& to) = 0;
    // Acts as the unelevated user until the result goes. Where Windows gives
    // no such token (not elevated, UAC off, Wine), the process's own rights
    // stay; the path checks of the callers hold either way.
    virtual std::unique_ptr<IUserRights> ActAsUser() = 0;
};

// One entry of the process list.
struct ProcessEntry {
    uint32_t id = 0;         // th32ProcessID
    std::u16string exeFile;  // szExeFile as the system lists it
};

class IProcesses {
public:
    virtual ~IProcesses() = default;
    // The running processes in snapshot order (CreateToolhelp32Snapshot,
    // Process32FirstW/NextW); empty when no snapshot can be taken. The name
    // matching of `FindProcessByName` is portable and lives in Utils.h.
    virtual std::vector<ProcessEntry> Snapshot() = 0;
    // Opens the process with all access rights and terminates it with the
    // exit code, as far as the system lets it; whether the process went,
    // the caller sees in the next Snapshot.
    virtual void Terminate(uint32_t id, uint32_t exitCode) = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

class ISystem {
public:
    virtual ~ISystem() = default;
    // 64-bit Windows on x64 or Itanium (never fails; a 64-bit build counts
    // itself as running on 64-bit Windows).
    virtual bool IsWin64() = 0;
    // The redirection pair of a 32-bit process on 64-bit Windows; both do
    // nothing where the functions do not exist. Called in pairs. Neither
    // fails in a way the caller could act on: where the system refuses,
    // the walks simply see the redirected view.
    virtual void DisableWowRedirection() = 0;
    virtual void RevertWowRedirection() = 0;
    // The shell folder's path without trailing "\", or empty (CSIDL number).
    virtual std::u16string GetSpecialFolderPath(int csidl) = 0;
    // The bytes of the program's own RCDATA resource of that name. Throws
    // varn::Error when it is missing.
    virtual std::string OwnResource(std::u16string_view name) = 0;
    // `count` bytes from the system's cryptographic random source. Throws
    // varn::Error when it has none.
    virtual std::string RandomBytes(size_t count) = 0;
};

enum class MsgButtons { Ok, OkCancel };
enum class MsgIcon { Information, Warning };
enum class MsgAnswer { Ok, Cancel };

class IMessages {
public:
    virtual ~IMessages() = default;
    // A modal message box over the window; closing it any other way than
    // with OK answers Cancel. The answer matters only for OkCancel: a box
    // with OK alone is shown for its text, and its answer is not read.
    virtual MsgAnswer Show(const std::u16string& text, const std::u16string& caption, MsgButtons buttons,
                           MsgIcon icon) = 0;
    // The application's standard error box for an error's own text.
    virtual void ShowError(const std::u16string& text) = 0;
};

// The services handed to the installer's logic; all outlive it.
struct Platform {
    IFileSystem& files;
    IRegistry& registry;  // base/Registry.h, root HKEY_LOCAL_MACHINE used
    IProcesses& processes;
    ISystem& system;
    IMessages& messages;
};

}  // namespace varn::installer
