#pragma once
// The pieces of the Install and Uninstall commands.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "installer/Platform.h"
#include "installer/Slots.h"
#include "installer/StateFile.h"
#include "installer/Zip.h"

namespace varn::installer {

inline constexpr std::u16string_view kNoticeCaption = u"提示";
inline constexpr std::u16string_view kHostProcess = u"CorelDRW.exe";
inline constexpr std::u16string_view kHostRunningText = u"CorelDraw运行中，将关闭CDR进程！";
inline constexpr std::u16string_view kInstalledText = u"Varn插件安装完成";
inline constexpr std::u16string_view kInstallIncompleteText = u"Varn插件安装未完成，以下文件复制失败：";
inline constexpr std::u16string_view kUninstalledText = u"Varn插件已卸载";
inline constexpr std::u16string_view kUninstallIncompleteText = u"Varn插件卸载未完成，以下文件未能删除：";

// Asks to end every running CorelDRW.exe, one question per process found,
// until none runs (true: go on) or the user answers anything but OK (false).
bool CloseRunningHost(IProcesses& processes, IMessages& messages);

// Writes the payload's bytes for `source` (a path below WorkDir's extraction
// folder) to `destination` below `hostRoot`, creating its folders. The file
// at `source` itself is never read: the unelevated user may have replaced it.
// False when the payload has no such file, a reparse point stands on the way
// below the root, or the write fails.
bool CopyOne(IFileSystem& files, const Payload& payload, const std::u16string& source,
             const std::u16string& destination, const std::u16string& hostRoot);

// Deletes the file if one is there; true when a file was there and is gone.
bool DeleteIfExists(IFileSystem& files, const std::u16string& path);

// Carries out one slot's plan in its order. The n-th file copied is recorded
// under RecordKey(slotKey, n); a folder entry only creates its folder. What
// fails (a copy, a folder, a destination the StateFile cannot hold, one with
// a reparse point on its way below `hostRoot`) is appended to `failed`.
// StateFile errors propagate.
void InstallCopyPlan(IFileSystem& files, const Payload& payload, StateFile& state, const CopyPlan& plan,
                     std::u16string_view slotKey, const std::u16string& hostRoot, std::vector<std::u16string>& failed);

struct UninstallOutcome {
    size_t records = 0;                      // keys found under "已安装"
    std::vector<std::u16string> notDeleted;  // left alone or not deletable
    bool recordsLeft = false;                // some key had to stay
};

// Deletes every recorded file that is the destination its key stands for in
// the copy plan of a host found at this start (the n-th file of the slot's
// plan for SlotKey#n), with no reparse point on the way. A key
// goes once its file is deleted or absent, or when its file fails the check
// (the file is left alone). A file that cannot be deleted keeps its key.
// StateFile errors propagate.
UninstallOutcome RemoveRecordedFiles(IFileSystem& files, StateFile& state,
                                     const std::array<VersionSlot, kSlotCount>& slots);

// "Varn插件…未完成，…：" CR LF and one path per line.
std::u16string ListMessage(std::u16string_view head, const std::vector<std::u16string>& paths);

}  // namespace varn::installer
