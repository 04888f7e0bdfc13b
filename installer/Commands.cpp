#include "installer/Commands.h"

#include "base/Error.h"
#include "base/Str.h"
#include "installer/Ini.h"
#include "installer/Paths.h"
#include "installer/Utils.h"

namespace varn::installer {
namespace {
// How long the host is given to go after it was told to end, before the
// process list is read again.
constexpr uint32_t kHostExitWaitMs = 1000;

// The destination of the file that Install records under `key` in this
// slot's plan; empty when the slot has no plan now or no such file.
std::u16string PlannedDestination(const VersionSlot& slot, std::u16string_view slotKey, std::u16string_view key) {
    if (!slot.available || !slot.plan) return {};
    size_t n = 0;
    for (const CopyEntry& e : *slot.plan) {
        if (e.destination.back() == u'\\') continue;
        if (AsciiUpper(RecordKey(slotKey, ++n)) == AsciiUpper(key)) return e.destination;
    }
    return {};
}

}  // namespace

bool CloseRunningHost(IProcesses& processes, IMessages& messages) {
    uint32_t id = 0;
    while (FindProcessByName(processes, kHostProcess, id)) {
        const MsgAnswer answer = messages.Show(std::u16string(kHostRunningText),
                                               std::u16string(kNoticeCaption),
                                               MsgButtons::OkCancel,
                                               MsgIcon::Information);
        if (answer != MsgAnswer::Ok) return false;
        processes.Terminate(id, 0);
        processes.Sleep(kHostExitWaitMs);
    }
    return true;
}

bool CopyOne(IFileSystem& files, const Payload& payload, const std::u16string& source,
             const std::u16string& destination, const std::u16string& hostRoot) {
    const std::string* bytes = payload.Find(source, files);
    if (!bytes) return false;
    const size_t cut = destination.rfind(u'\\');
    // A folder that cannot be made does not stop the write: the write fails
    // there in turn, and its error carries the system's reason into the log.
    const bool folderMade = cut == std::u16string::npos || cut == 0 || files.MakeFolders(destination.substr(0, cut));
    if (ReparsePointBelow(files, hostRoot, destination)) return false;
    try {
        files.WriteBytes(destination, *bytes);
    } catch (const Error&) {
        return false;  // listed by the caller like any failed copy
    }
    return folderMade;
}

bool DeleteIfExists(IFileSystem& files, const std::u16string& path) {
    return files.IsFile(path) && files.RemoveFile(path);
}

void InstallCopyPlan(IFileSystem& files, const Payload& payload, StateFile& state, const CopyPlan& plan,
                     std::u16string_view slotKey, const std::u16string& hostRoot, std::vector<std::u16string>& failed) {
    size_t n = 0;
    for (const CopyEntry& e : plan) {
        // Nothing goes through a link below the host root, before or after
        // the missing folders are made.
        const bool folder = e.destination.back() == u'\\';
        if (folder) {
            if (ReparsePointBelow(files, hostRoot, e.destination) ||
                (!files.IsFile(e.destination) && !files.MakeFolders(e.destination)))
                failed.push_back(e.destination);
            continue;
        }
        ++n;
        // A path the StateFile cannot hold would be recorded wrongly and
        // never found again by Uninstall: such a file is not copied.
        if (!GbkRepresentable(e.destination) || ReparsePointBelow(files, hostRoot, e.destination) ||
            !CopyOne(files, payload, e.source, e.destination, hostRoot)) {
            failed.push_back(e.destination);
            continue;
        }
        state.WriteString(kInstalledSection, RecordKey(slotKey, n), e.destination);
    }
}

UninstallOutcome RemoveRecordedFiles(IFileSystem& files, StateFile& state,
                                     const std::array<VersionSlot, kSlotCount>& slots) {
    UninstallOutcome out;
    const std::vector<std::u16string> keys = state.Keys(kInstalledSection);
    out.records = keys.size();
    for (const std::u16string& key : keys) {
        const std::u16string recorded = state.ReadString(kInstalledSection, key, u"");
        const auto slot = SlotOfRecordKey(key);
        const std::u16string root = slot ? HostRoot(slots[*slot].configDir) : std::u16string();
        const std::u16string planned = slot ? PlannedDestination(slots[*slot], kSlotTable[*slot].slotKey, key) : u"";
        const std::u16string full = recorded.empty() ? std::u16string() : files.FullPath(recorded);
        const std::u16string& where = full.empty() ? recorded : full;

        if (where.empty() || !files.IsFile(where)) {
            state.DeleteKey(kInstalledSection, key);
            continue;
        }
        // Only the very file Install puts there: the plan's destination for
        // this key, in a host found at this start. Any other line, even one
        // naming a file inside a host, was not written by Install.
        const std::u16string fullPlanned = planned.empty() ? planned : files.FullPath(planned);
        const bool isPlanned = !fullPlanned.empty() && !full.empty() && AsciiUpper(full) == AsciiUpper(fullPlanned);
        const std::u16string inside = isPlanned ? PathInsideRoot(files, recorded, root) : std::u16string();
        if (inside.empty()) {
            out.notDeleted.push_back(recorded);
            state.DeleteKey(kInstalledSection, key);
            continue;
        }
        if (DeleteIfExists(files, inside) || !files.IsFile(inside)) {
            state.DeleteKey(kInstalledSection, key);
        } else {
            out.notDeleted.push_back(recorded);
            out.recordsLeft = true;
        }
    }
    return out;
}

std::u16string ListMessage(std::u16string_view head, const std::vector<std::u16string>& paths) {
    std::u16string text(head);
    for (const std::u16string& p : paths) text += u"\r\n" + p;
    return text;
}

}  // namespace varn::installer
