/*
 * Reads and writes files in one per-user settings folder, with the user's rights in force during
 * each access. The constructor settles the folder's path and creates it. Read and Write then start
 * with CheckWay, whose returned final path is the measure CheckFile holds each file against.
 * Refused paths surface as Refusal, which CopyToSettings passes on while it turns other errors
 * into false.
 */
#include "installer/SettingsFolder.h"

#include "base/ShellFolder.h"
#include "base/Str.h"
#include "base/SwallowedError.h"
#include "installer/Zip.h"

namespace varn::installer {
namespace {

[[noreturn]] void Refuse(std::u16string_view text, const std::u16string& path) {
    throw Refusal(std::u16string(text) + path);
}

std::u16string WithoutSlash(std::u16string path) {
    while (!path.empty() && path.back() == u'\\') path.pop_back();
    return path;
}

// `path` lies below `folder` (both full, without "\" at the end), compared
// as Windows compares names.
bool StrictlyInside(const std::u16string& path, const std::u16string& folder) {
    // The size test comes first, so indexing path[folder.size()] stays in range, and it demands at
    // least one character after the "\". Folder "C:\U\a" does not contain "C:\U\ab\c", because the
    // character at 6 is "b". An empty folder contains nothing.
    return !folder.empty() && path.size() > folder.size() + 1 && path[folder.size()] == u'\\' &&
           AsciiUpper(std::u16string_view(path).substr(0, folder.size())) == AsciiUpper(folder);
}

}  // namespace

SettingsFolder::SettingsFolder(IFileSystem& files, ISystem& system) : files_(files) {
    const std::u16string wanted = system.GetSpecialFolderPath(kCsidlAppData) + std::u16string(kSettingsBelowAppData);
    const std::u16string full = files_.FullPath(wanted);
    path_ = full.empty() ? wanted : full;
    if (path_.back() != u'\\') path_ += u'\\';
    const std::u16string profile = system.GetSpecialFolderPath(kCsidlProfile);
    // An unknown profile folder stays empty, which makes CheckLinksOnWay refuse.
    profile_ = profile.empty() ? std::u16string() : WithoutSlash(files_.FullPath(profile));

    const auto asUser = files_.ActAsUser();
    // Nothing is created through a link that is already on the way.
    CheckLinksOnWay();
    if (!files_.MakeFolders(path_)) Refuse(kCannotCreateText, path_);
    // Checked again now that the folder exists: only then can its final path be asked for, and the
    // way may have changed during creation.
    CheckWay();
}

void SettingsFolder::CheckLinksOnWay() const {
    const std::u16string folder = WithoutSlash(path_);
    if (!StrictlyInside(folder, profile_)) Refuse(kRedirectedText, path_);
    // Starts past the profile's own "\", so the profile folder itself is not tested. With profile
    // "C:\U\a" and folder "C:\U\a\R\s", the prefixes asked about end at 8 and 10.
    for (size_t i = profile_.size() + 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != u'\\') continue;
        if (files_.IsReparsePoint(folder.substr(0, i))) Refuse(kLinkOnWayText, folder.substr(0, i));
    }
}

std::u16string SettingsFolder::CheckWay() const {
    CheckLinksOnWay();
    const std::u16string folder = WithoutSlash(path_);
    const auto facts = files_.Facts(folder);
    const auto profile = files_.Facts(profile_);
    if (!facts || !facts->folder || !profile) Refuse(kCannotCreateText, path_);
    // A link the checks above cannot see (a mount point, say) still shows in
    // where the folder really is.
    const std::u16string finalFolder = WithoutSlash(facts->finalPath);
    // Both sides are final paths, so a profile that itself really lies elsewhere still matches its
    // own subfolders.
    if (!StrictlyInside(finalFolder, WithoutSlash(profile->finalPath))) Refuse(kRedirectedText, path_);
    return finalFolder;
}

void SettingsFolder::CheckFile(const std::u16string& path, const EntryFacts& facts,
                               const std::u16string& finalFolder) const {
    // A second hard link means the same content also has another name, perhaps outside the folder,
    // which the final path alone would not reveal.
    if (facts.reparsePoint || facts.links > 1) Refuse(kLinkedFileText, path);
    if (!StrictlyInside(facts.finalPath, finalFolder)) Refuse(kFileOutsideText, path);
}

std::optional<std::string> SettingsFolder::Read(std::u16string_view name) const {
    const auto asUser = files_.ActAsUser();
    const std::u16string finalFolder = CheckWay();
    const std::u16string path = path_ + std::u16string(name);
    const auto facts = files_.Facts(path);
    if (!facts) return files_.ReadBytes(path);  // nothing there, or the system's own error
    CheckFile(path, *facts, finalFolder);
    return files_.ReadBytes(path);
}

// Failures are only noted, never thrown, so that Write's handler can still rethrow the error that
// made it clean up.
void SettingsFolder::DropTemporary(const std::u16string& temp) const noexcept {
    try {
        if (!files_.RemoveFile(temp)) NoteSwallowedError(u"SettingsFolder: cannot remove", temp);
    } catch (const std::exception& e) {
        NoteSwallowedError(u"SettingsFolder", e);
    }
}

void SettingsFolder::Write(std::u16string_view name, std::string_view bytes, bool onlyIfMissing) const {
    const auto asUser = files_.ActAsUser();
    const std::u16string finalFolder = CheckWay();
    const std::u16string path = path_ + std::u16string(name);
    if (const auto facts = files_.Facts(path)) {
        // Whatever stands at the path counts as present, even a link: the write ends here without
        // using it.
        if (onlyIfMissing) return;
        CheckFile(path, *facts, finalFolder);
    }
    // A left-over from a crash, or something planted: a link goes as itself.
    // One that will not go makes the new file fail below.
    const std::u16string temp = path + u".tmp";
    if (files_.Facts(temp)) DropTemporary(temp);
    // Stands outside the try block: when this fails, the entry at the temporary path may not be
    // ours, so the handler must not delete it.
    files_.WriteNewFile(temp, bytes);
    try {
        const auto facts = files_.Facts(temp);
        if (!facts) throw Error(u"无法写入文件：" + temp);
        CheckFile(temp, *facts, finalFolder);
        if (!onlyIfMissing) {
            files_.MoveReplacing(temp, path);
        } else if (!files_.MoveIfAbsent(temp, path)) {
            // Something appeared at the path since the first look. It stays, the new bytes are
            // dropped, and the call still ends normally.
            DropTemporary(temp);
        }
    } catch (const Error&) {
        DropTemporary(temp);
        // A bare rethrow keeps the dynamic type, so a Refusal caught here as Error reaches
        // CopyToSettings as a Refusal.
        throw;
    }
}

bool CopyToSettings(IFileSystem& files, const Payload& payload, const std::u16string& source,
                    const SettingsFolder& settings, std::u16string_view name, bool onlyIfMissing) {
    const std::string* bytes = payload.Find(source, files);
    if (!bytes) return false;
    try {
        settings.Write(name, *bytes, onlyIfMissing);
        // Must stand before the Error handler: Refusal derives from Error and would otherwise
        // become a plain false.
        return true;
    } catch (const Refusal&) {
        throw;
    } catch (const Error&) {
        return false;  // listed by the caller like any failed copy
    }
}

}  // namespace varn::installer
