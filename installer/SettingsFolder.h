#pragma once
// The user's SettingsDir as the elevated installer uses it. Every program of
// that user, running without elevation, can prepare the folder beforehand:
// replace a folder on its way by a link, leave a link or a hard link where
// a file will be written, or point the shell folder AppData elsewhere. So
// each read and write here runs with the user's own rights, and checks the
// way from the profile folder down before it touches anything.
#include <optional>
#include <string>
#include <string_view>

#include "base/Error.h"
#include "installer/Platform.h"

namespace varn::installer {

inline constexpr int kCsidlProfile = 40;  // CSIDL_PROFILE: the user's profile folder

// The refusals, each followed by the path refused.
inline constexpr std::u16string_view kRedirectedText = u"设置文件夹不在当前用户的配置文件夹内，安装程序不会写入：";
inline constexpr std::u16string_view kLinkOnWayText =
    u"设置文件夹的路径中有链接（联接点或符号链接），安装程序不会写入：";
inline constexpr std::u16string_view kCannotCreateText = u"无法以当前用户的权限创建设置文件夹：";
inline constexpr std::u16string_view kLinkedFileText = u"文件是链接或另有硬链接，安装程序不会使用：";
inline constexpr std::u16string_view kFileOutsideText = u"文件不在设置文件夹内，安装程序不会使用：";

// A refusal to use a path that is not what it should be; its text names the
// path and is what the user is shown. Never caught as an ordinary failure.
class Refusal : public Error {
public:
    using Error::Error;
};

class SettingsFolder {
public:
    // SettingsDir := the roaming application-data folder + "\Varn\settings\".
    // Creates it, with every missing parent, with the user's rights, then
    // checks it. Throws Refusal when it lies outside the profile folder (a
    // redirected AppData), has a link on its way, or cannot be created.
    SettingsFolder(IFileSystem& files, ISystem& system);

    // SettingsDir, ending in "\".
    const std::u16string& Path() const { return path_; }

    // The bytes of the file `name` in the folder; nullopt when there is none.
    // Throws Refusal for a link, a file with further hard links or one whose
    // final path leads out of the folder; varn::Error when it cannot be read.
    std::optional<std::string> Read(std::u16string_view name) const;

    // Writes the file `name`: a new file `name` + ".tmp" beside it, checked,
    // then renamed over it, so nothing is ever written through a link. With
    // `onlyIfMissing` an existing file stays as it is. Throws Refusal as Read
    // does (for the existing file too), varn::Error when the write fails.
    void Write(std::u16string_view name, std::string_view bytes, bool onlyIfMissing = false) const;

private:
    // SettingsDir lies below the profile folder, and no existing folder
    // below the profile on its way is a reparse point. Throws Refusal.
    void CheckLinksOnWay() const;
    // The way from the profile folder down to SettingsDir: no reparse point
    // on it, and its final path inside the profile's. Throws Refusal.
    // Returns the folder's final path.
    std::u16string CheckWay() const;
    // Removes the temporary file of a write that did not complete; one that
    // stays is noted, and the next write removes it first.
    void DropTemporary(const std::u16string& temp) const noexcept;
    // The checks of one file in the folder; `facts` are the file's own.
    void CheckFile(const std::u16string& path, const EntryFacts& facts, const std::u16string& finalFolder) const;

    IFileSystem& files_;
    std::u16string profile_;  // full path, no "\" at the end
    std::u16string path_;
};

// A payload file written into the settings folder under `name` (see Write).
// False when the payload holds no such file or the write fails (the caller
// lists it); a Refusal propagates.
class Payload;
bool CopyToSettings(IFileSystem& files, const Payload& payload, const std::u16string& source,
                    const SettingsFolder& settings, std::u16string_view name, bool onlyIfMissing);

}  // namespace varn::installer
