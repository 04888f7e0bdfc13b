/*
 * A quiet run drives the same TForm1Logic as the window, with QuietView standing in for the tick
 * boxes and the message boxes, and its flags deciding the exit code. RunQuiet first proves the log
 * writable; QuietCommand then turns away a bad command line or a service account before it runs
 * FormCreate, the install or uninstall click and FormClose, in that order. The logging wrappers
 * pass a call on first and report it afterwards. The log itself must keep the unwrapped file
 * system: through LoggingFileSystem, writing a line would log another line without end.
 */
#include "installer/Unattended.h"

#include "base/Error.h"
#include "base/Str.h"
#include "installer/Commands.h"

namespace varn::installer {
namespace {

// A host that is still there after this many endings is not going away:
// the run stops rather than ask the system for ever.
constexpr int kMaxHostEndings = 10;

// Every argument brings its own leading space, so the result can follow the caption directly:
// "/install" and "/quiet" give " /install /quiet", and no arguments give an empty text.
std::u16string Joined(const std::vector<std::u16string>& args) {
    std::u16string text;
    for (const std::u16string& a : args) text += u" " + a;
    return text;
}

// The window's part in a quiet run: the boxes live in memory, and each
// message box is answered by the switches and becomes a log line.
class QuietView final : public IForm1View, public IMessages {
public:
    QuietView(const CommandLine& line, InstallLog& log) : line_(line), log_(log) {}

    void SetSlotBox(size_t slot, bool ticked, bool) override { ticked_[slot] = ticked; }
    bool IsSlotTicked(size_t slot) override { return ticked_[slot]; }
    void SetUninstallEnabled(bool) override {}
    std::u16string Caption() override { return std::u16string(kFormCaption); }

    MsgAnswer Show(const std::u16string& text, const std::u16string&, MsgButtons, MsgIcon) override {
        // The text is all that tells this question from a plain notice, so the logic has to pass
        // kHostRunningText unaltered; anything else is answered Ok.
        if (text == kHostRunningText) {
            if (!line_.closeHost) {
                Note(u"CorelDRW.exe 正在运行，未给出 /close-host：未作任何更改");
                hostRunning_ = true;
                return MsgAnswer::Cancel;
            }
            // Counted before the test and never reset: the first ten questions of a run are
            // answered Ok, the eleventh is cancelled.
            if (++endings_ > kMaxHostEndings) {
                Note(u"CorelDRW.exe 结束后仍在运行：未作任何更改");
                hostRunning_ = true;
                return MsgAnswer::Cancel;
            }
            Note(u"CorelDRW.exe 正在运行，按 /close-host 将其结束");
            return MsgAnswer::Ok;
        }
        // These boxes are answered Ok like other notices, so the flag is what carries the
        // incomplete result to the exit code.
        if (text.starts_with(kInstallIncompleteText) || text.starts_with(kUninstallIncompleteText)) failed_ = true;
        Note(text);
        return MsgAnswer::Ok;
    }

    void ShowError(const std::u16string& text) override {
        failed_ = true;
        Note(u"错误：" + text);
    }

    // A running host outranks a failure when both flags are set.
    int Outcome() const { return hostRunning_ ? kExitHostRunning : failed_ ? kExitFailure : kExitSuccess; }

private:
    void Note(std::u16string_view text) { log_.Line(text); }

    const CommandLine& line_;
    InstallLog& log_;
    std::array<bool, kSlotCount> ticked_{};
    int endings_ = 0;
    bool hostRunning_ = false;
    bool failed_ = false;
};

}  // namespace

InstallLog::InstallLog(IFileSystem& files, const std::u16string& path) : files_(files) {
    if (path.empty()) return;
    // Resolved once, so a later change of the current folder cannot split the log between two
    // places; when no full path comes back, the path is used as given.
    const std::u16string full = files.FullPath(path);
    path_ = full.empty() ? path : full;
}

void InstallLog::Line(std::u16string_view text) {
    if (path_.empty() || !ok_) return;
    text_ += Utf16ToUtf8(text);
    text_ += "\r\n";
    try {
        files_.WriteBytes(path_, text_);
    } catch (const Error&) {
        ok_ = false;
    }
}

bool LoggingFileSystem::MakeFolder(const std::u16string& path) {
    // A false result leaves no line here, unlike the copy and delete calls, which log both
    // outcomes.
    const bool made = files_.MakeFolder(path);
    if (made) Note(u"已创建文件夹 " + path);
    return made;
}

bool LoggingFileSystem::MakeNewAdminOnlyFolder(const std::u16string& path) {
    const bool made = files_.MakeNewAdminOnlyFolder(path);
    if (made) Note(u"已创建文件夹 " + path);
    return made;
}

bool LoggingFileSystem::MakeFolders(const std::u16string& path) {
    // Asked beforehand, because afterwards a folder just made looks the same as one that was
    // already there. One that existed gets no line, whatever the call returns.
    const bool existed = files_.IsFolder(path);
    const bool ok = files_.MakeFolders(path);
    if (!existed) Note((ok ? u"已创建文件夹 " : u"无法创建文件夹 ") + path);
    return ok;
}

bool LoggingFileSystem::CopyReplacing(const std::u16string& from, const std::u16string& to) {
    const bool ok = files_.CopyReplacing(from, to);
    Note((ok ? u"已复制 " : u"无法复制 ") + from + u" -> " + to);
    return ok;
}

bool LoggingFileSystem::RemoveFile(const std::u16string& path) {
    const bool ok = files_.RemoveFile(path);
    Note((ok ? u"已删除 " : u"无法删除 ") + path);
    return ok;
}

bool LoggingFileSystem::RemoveTree(const std::u16string& path) {
    const bool ok = files_.RemoveTree(path);
    Note((ok ? u"已删除文件夹 " : u"无法删除文件夹 ") + path);
    return ok;
}

void LoggingFileSystem::WriteBytes(const std::u16string& path, std::string_view bytes) {
    try {
        files_.WriteBytes(path, bytes);
    } catch (const Error& e) {
        Note(u"无法写入 " + path + u"：" + e.Message());
        // Rethrown after logging, so the caller handles the failure as it would without the
        // wrapper.
        throw;
    }
    Note(u"已写入 " + path);
}

void LoggingFileSystem::MoveReplacing(const std::u16string& from, const std::u16string& to) {
    // An exception leaves before the note, so the line appears only for a completed move.
    files_.MoveReplacing(from, to);
    Note(u"已替换 " + to);
}

void LoggingFileSystem::WriteNewFile(const std::u16string& path, std::string_view bytes) {
    try {
        files_.WriteNewFile(path, bytes);
    } catch (const Error& e) {
        Note(u"无法写入 " + path + u"：" + e.Message());
        throw;
    }
    Note(u"已写入 " + path);
}

bool LoggingFileSystem::MoveIfAbsent(const std::u16string& from, const std::u16string& to) {
    const bool moved = files_.MoveIfAbsent(from, to);
    if (moved) Note(u"已写入 " + to);
    return moved;
}

namespace {
// The root is spelled out in full; the registry view is not part of the text, so both views of a
// key read alike in the log.
std::u16string RegistryPath(RegRoot root, std::u16string_view path) {
    return (root == RegRoot::LocalMachine ? u"HKEY_LOCAL_MACHINE\\" : u"HKEY_CURRENT_USER\\") + std::u16string(path);
}
}  // namespace

void LoggingRegistry::WriteString(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name,
                                  std::u16string_view text) {
    // An empty value name leaves the text ending in a backslash.
    const std::u16string where = RegistryPath(root, path) + u"\\" + std::u16string(name);
    try {
        registry_.WriteString(root, path, view, name, text);
    } catch (const Error& e) {
        log_.Line(u"无法写入注册表值 " + where + u"：" + e.Message());
        throw;
    }
    log_.Line(u"已写入注册表值 " + where + u" = " + std::u16string(text));
}

bool LoggingRegistry::DeleteValue(RegRoot root, std::u16string_view path, RegView view, std::u16string_view name) {
    const bool ok = registry_.DeleteValue(root, path, view, name);
    log_.Line((ok ? u"已删除注册表值 " : u"无法删除注册表值 ") + RegistryPath(root, path) + u"\\" +
              std::u16string(name));
    return ok;
}

bool LoggingRegistry::DeleteKeyIfEmpty(RegRoot root, std::u16string_view path, RegView view) {
    const bool deleted = registry_.DeleteKeyIfEmpty(root, path, view);
    if (deleted) log_.Line(u"已删除空的注册表项 " + RegistryPath(root, path));
    return deleted;
}

void ApplyChoices(const CommandLine& line, TForm1Logic& logic, IForm1View& view) {
    // Runs before the first box is set, so a refused host name leaves the boxes and the OCR server
    // as they were. It reads the logic's slots, which is why callers run FormCreate first.
    const std::array<bool, kSlotCount> selected = SelectSlots(line.hosts, logic.Slots());
    for (size_t i = 0; i < kSlotCount; ++i) view.SetSlotBox(i, selected[i], logic.Slots()[i].available);
    logic.SetOcrServer(line.ocrServer);
}

namespace {

// The run between the log's first line and its last; returns an ExitCode.
int QuietCommand(const CommandLine& line, const RunContext& context, InstallLog& log, IFileSystem& files,
                 IRegistry& registry, IProcesses& processes, ISystem& system) {
    if (!line.error.empty()) {
        log.Line(u"命令行有误，未作任何更改：" + line.error);
        return kExitBadCommandLine;
    }
    if (context.serviceAccount) {
        log.Line(u"以系统服务账户运行：Varn插件按用户安装，请以要使用它的用户身份运行。未作任何更改");
        return kExitNoUserProfile;
    }

    LoggingFileSystem logged(files, log);
    LoggingRegistry loggedRegistry(registry, log);
    QuietView view(line, log);
    Platform platform{logged, loggedRegistry, processes, system, view};
    TForm1Logic logic(platform, view);
    int outcome = kExitSuccess;
    std::u16string refusal;
    try {
        logic.FormCreate();
        if (line.command == Command::Install) {
            // Caught separately from the outer handlers, so a refused choice ends as a bad command
            // line and not as a general failure. The text is kept until after FormClose, and while
            // it is set the install is skipped.
            try {
                ApplyChoices(line, logic, view);
            } catch (const Error& e) {
                refusal = e.Message();
            }
            if (refusal.empty()) logic.btn_InstallClick();
        } else {
            logic.btn_UninstallClick();
        }
        // Read only after the click has returned, since the boxes shown during it set the flags.
        outcome = view.Outcome();
    } catch (const Error& e) {
        log.Line(u"错误：" + e.Message());
        outcome = kExitFailure;
    } catch (const std::exception&) {
        log.Line(u"错误：内部错误");
        outcome = kExitFailure;
    }
    // Reached after success, a refusal or a caught error alike, so the logic is closed even when
    // FormCreate itself failed.
    logic.FormClose();
    if (!refusal.empty()) {
        log.Line(u"命令行有误，未作任何更改：" + refusal);
        return kExitBadCommandLine;
    }
    return outcome;
}

}  // namespace

int RunQuiet(const CommandLine& line, const RunContext& context, IFileSystem& files, IRegistry& registry,
             IProcesses& processes, ISystem& system) {
    InstallLog log(files, line.logPath);
    log.Line(u"Varnkit " + std::u16string(kFormCaption) + Joined(context.args));
    // The line above doubles as the test of the log, made before any install or uninstall step.
    // Without a log path nothing is written and Writable() stays true, so the run goes on.
    if (!log.Writable()) return kExitFailure;
    int outcome = QuietCommand(line, context, log, files, registry, processes, system);
    // A step whose line is missing from the log fails the run: the log is
    // what the administrator has to go on.
    if (outcome == kExitSuccess && !log.Writable()) outcome = kExitFailure;
    // The outcome is settled by now; failing to write this last line does not change it.
    log.Line(u"退出代码 " + AsciiToUtf16(std::to_string(outcome)));
    return outcome;
}

}  // namespace varn::installer
