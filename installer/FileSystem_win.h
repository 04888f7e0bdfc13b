/*
 * Declares the Win32 implementation of IFileSystem; the class adds no fields, so calls share
 * nothing but the disk. Failure is reported in two ways: some methods return false or an empty
 * result, others throw Error with the path and the system's message.
 */
#pragma once
// The Win32 file operations behind IFileSystem.
#include "installer/Platform.h"

namespace varn::installer {

class FileSystemWin final : public IFileSystem {
public:
    std::u16string SystemTempFolder() override;
    bool IsFile(const std::u16string& path) override;
    bool IsFolder(const std::u16string& path) override;
    bool IsReparsePoint(const std::u16string& path) override;
    bool MakeFolder(const std::u16string& path) override;
    bool MakeNewAdminOnlyFolder(const std::u16string& path) override;
    bool MakeFolders(const std::u16string& path) override;
    bool CopyReplacing(const std::u16string& from, const std::u16string& to) override;
    bool RemoveFile(const std::u16string& path) override;
    bool RemoveTree(const std::u16string& path) override;
    void WriteBytes(const std::u16string& path, std::string_view bytes) override;
    // Gives nullopt only when the file or its folder is absent; other failures throw.
    std::optional<std::string> ReadBytes(const std::u16string& path) override;
    void MoveReplacing(const std::u16string& from, const std::u16string& to) override;
    std::u16string FullPath(const std::u16string& path) override;
    std::optional<EntryFacts> Facts(const std::u16string& path) override;
    void WriteNewFile(const std::u16string& path, std::string_view bytes) override;
    // False means that something already stands at `to`; other failures throw.
    bool MoveIfAbsent(const std::u16string& from, const std::u16string& to) override;
    std::unique_ptr<IUserRights> ActAsUser() override;

private:
    void MakeMissingLevels(const std::u16string& folder);
};

}  // namespace varn::installer
