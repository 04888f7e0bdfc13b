#pragma once
// Varnkit run from its command line: the log, the file operations that
// write into it, and the quiet run that answers every box by the switches.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "installer/CommandLine.h"
#include "installer/Main.h"
#include "installer/Platform.h"

namespace varn::installer {

// The log of /log=PATH: UTF-8 without BOM, one CR LF line per step. The
// whole file is written again after every line, so it is complete up to
// the last step whatever happens after it.
class InstallLog {
public:
    // No path: lines go nowhere.
    InstallLog(IFileSystem& files, const std::u16string& path);
    // Adds a line. A log that cannot be written never stops the step that
    // reports to it: the line and every later one are dropped, and
    // Writable() says so to whoever decides on it.
    void Line(std::u16string_view text);
    bool Writable() const { return ok_; }

private:
    IFileSystem& files_;
    std::u16string path_;
    std::string text_;
    bool ok_ = true;
};

// Every call passed on to `files`; each change it makes (a file written,
// copied, moved or deleted, a folder made or removed) is a line of the log.
class LoggingFileSystem final : public IFileSystem {
public:
    LoggingFileSystem(IFileSystem& files, InstallLog& log) : files_(files), log_(log) {}

    std::u16string SystemTempFolder() override { return files_.SystemTempFolder(); }
    bool IsFile(const std::u16string& path) override { return files_.IsFile(path); }
    bool IsFolder(const std::u16string& path) override { return files_.IsFolder(path); }
    bool IsReparsePoint(const std::u16string& path) override { return files_.IsReparsePoint(path); }
    bool MakeFolder(const std::u16string& path) override;
    bool MakeNewAdminOnlyFolder(const std::u16string& path) override;
    bool MakeFolders(const std::u16string& path) override;
    bool CopyReplacing(const std::u16string& from, const std::u16string& to) override;
    bool RemoveFile(const std::u16string& path) override;
    bool RemoveTree(const std::u16string& path) override;
    void WriteBytes(const std::u16string& path, std::string_view bytes) override;
    std::optional<std::string> ReadBytes(const std::u16string& path) override { return files_.ReadBytes(path); }
    void MoveReplacing(const std::u16string& from, const std::u16string& to) override;
    std::u16string FullPath(const std::u16string& path) override { return files_.FullPath(path); }
    std::optional<EntryFacts> Facts(const std::u16string& path) override { return files_.Facts(path); }
    void WriteNewFile(const std::u16string& path, std::string_view bytes) override;
    bool MoveIfAbsent(const std::u16string& from, const std::u16string& to) override;
    std::unique_ptr<IUserRights> ActAsUser() override { return files_.ActAsUser(); }

private:
    void Note(std::u16string_view text) { log_.Line(text); }

    IFileSystem& files_;
    InstallLog& log_;
};

// Every call passed on to `registry`; each value written or deleted, and
// each key deleted, is a line of the log.
class LoggingRegistry final : public IRegistry {
public:
    LoggingRegistry(IRegistry& registry, InstallLog& log) : registry_(registry), log_(log) {}

    std::unique_ptr<IRegKey> Open(RegRoot root, std::u16string_view path, RegView view) override {
        return registry_.Open(root, path, view);
    }
    std::unique_ptr<IRegKey> OpenToRead(RegRoot root, std::u16string_view path, RegView view) override {
        return registry_.OpenToRead(root, path, view);
    }
    void WriteString(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name,
                     std::u16string_view text) override;
    bool DeleteValue(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name) override;
    bool DeleteKeyIfEmpty(RegRoot root, std::u16string_view path, RegView view) override;

private:
    IRegistry& registry_;
    InstallLog& log_;
};

// Ticks the boxes that /hosts selects (all offered ones without it) and
// hands /ocr-server to Install. Throws varn::Error for a host name that is
// unknown or not installable here.
void ApplyChoices(const CommandLine& line, TForm1Logic& logic, IForm1View& view);

// What the system tells about the account the program runs under.
struct RunContext {
    std::vector<std::u16string> args;  // after the program's name, for the log
    bool serviceAccount = false;       // LocalSystem, LocalService or NetworkService
};

// /install or /uninstall with /quiet: no window, no box. `platform.messages`
// is not used: the run answers every question itself. Returns an ExitCode.
int RunQuiet(const CommandLine& line, const RunContext& context, IFileSystem& files, IRegistry& registry,
             IProcesses& processes, ISystem& system);

}  // namespace varn::installer
