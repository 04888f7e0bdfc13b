#include "installer/Commands.h"

#include "base/Error.h"
#include "installer/Ini.h"
#include "installer/Paths.h"
#include "installer/Utils.h"

namespace varn::installer {
namespace {
// How long the host is given to go after it was told to end, before the
// process list is read again.
constexpr uint32_t kHostExitWaitMs = 1000;
}  // namespace

bool CloseRunningHost(IProcesses& processes, IMessages& messages) {
    uint32_t id = 0;
    while (FindProcessByName(processes, kHostProcess, id)) {
        const MsgAnswer answer = messages.Show(std::u16string(kHostRunningText),
                                               std::u16string(kNoticeCaption),
                                               MsgButtons::OkCancel,
                                               MsgIcon::Information);
        if (answer != MsgAnswer::Ok) return false;
        (void)processes.Terminate(id, 0);
        processes.Sleep(kHostExitWaitMs);
    }
    return true;
}

bool CopyOne(IFileSystem& files, const Payload& payload, const std::u16string& source,
             const std::u16string& destination) {
    const std::string* bytes = payload.Find(source, files);
    if (!bytes) return false;
    const size_t cut = destination.rfind(u'\\');
    if (cut != std::u16string::npos && cut > 0) (void)files.MakeFolders(destination.substr(0, cut));
    try {
        files.WriteBytes(destination, *bytes);
    } catch (const Error&) {
        return false;  // listed by the caller like any failed copy
    }
    return true;
}

bool DeleteIfExists(IFileSystem& files, const std::u16string& path) {
    return files.IsFile(path) && files.RemoveFile(path);
}

void InstallCopyPlan(IFileSystem& files, const Payload& payload, StateFile& state, const CopyPlan& plan,
                     std::u16string_view slotKey, std::vector<std::u16string>& failed) {
    size_t n = 0;
    for (const CopyEntry& e : plan) {
        if (e.destination.back() == u'\\') {
            if (!files.IsFile(e.destination) && !files.MakeFolders(e.destination)) failed.push_back(e.destination);
            continue;
        }
        ++n;
        // A path the StateFile cannot hold would be recorded wrongly and
        // never found again by Uninstall: such a file is not copied.
        if (!GbkRepresentable(e.destination) || !CopyOne(files, payload, e.source, e.destination)) {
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
        const std::u16string full = recorded.empty() ? std::u16string() : files.FullPath(recorded);
        const std::u16string& where = full.empty() ? recorded : full;

        if (where.empty() || !files.IsFile(where)) {
            state.DeleteKey(kInstalledSection, key);
            continue;
        }
        const std::u16string inside = PathInsideRoot(files, recorded, root);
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
