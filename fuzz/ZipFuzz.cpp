// The ZIP reader and extraction over arbitrary archives, on the installer's
// in-memory file system. Whatever the archive holds, nothing may be written
// outside the target folder or through a link, and the reader may not
// inflate more than a payload could ever need.
#include <string>
#include <vector>

#include "base/Error.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/WindowsPath.h"
#include "installer/Zip.h"
#include "installer/tests/Fakes.h"

namespace {

using varn::fuzz::Inside;
using varn::fuzz::WindowsView;
using varn::installer::IFileSystem;
using varn::installer::testing::FakeFileSystem;

const std::u16string kBase = u"C:\\Temp\\cpginstall\\";
const std::u16string kTarget = kBase + u"install\\";
const std::u16string kOutside = u"C:\\Windows\\win.ini";

// Passes everything on, and aborts on any change outside the work folder,
// any file written outside the target folder, or with a link on its way.
class Guard final : public IFileSystem {
public:
    explicit Guard(FakeFileSystem& inner) : in_(inner) {}
    std::u16string SystemTempFolder() override { return in_.SystemTempFolder(); }
    bool IsFile(const std::u16string& p) override { return in_.IsFile(p); }
    bool IsFolder(const std::u16string& p) override { return in_.IsFolder(p); }
    bool IsReparsePoint(const std::u16string& p) override { return in_.IsReparsePoint(p); }
    bool MakeFolder(const std::u16string& p) override { return Changes(p), in_.MakeFolder(p); }
    bool MakeNewAdminOnlyFolder(const std::u16string& p) override { return Changes(p), in_.MakeNewAdminOnlyFolder(p); }
    bool MakeFolders(const std::u16string& p) override { return Changes(p), in_.MakeFolders(p); }
    bool CopyReplacing(const std::u16string& f, const std::u16string& t) override {
        return Writes(t), in_.CopyReplacing(f, t);
    }
    bool RemoveFile(const std::u16string& p) override { return Changes(p), in_.RemoveFile(p); }
    bool RemoveTree(const std::u16string& p) override { return Changes(p), in_.RemoveTree(p); }
    void WriteBytes(const std::u16string& p, std::string_view bytes) override {
        Writes(p);
        in_.WriteBytes(p, bytes);
    }
    std::optional<std::string> ReadBytes(const std::u16string& p) override { return in_.ReadBytes(p); }
    void MoveReplacing(const std::u16string& f, const std::u16string& t) override {
        Changes(f);
        Writes(t);
        in_.MoveReplacing(f, t);
    }
    std::u16string FullPath(const std::u16string& p) override { return in_.FullPath(p); }
    std::optional<varn::installer::EntryFacts> Facts(const std::u16string& p) override { return in_.Facts(p); }
    void WriteNewFile(const std::u16string& p, std::string_view bytes) override {
        Writes(p);
        in_.WriteNewFile(p, bytes);
    }
    bool MoveIfAbsent(const std::u16string& f, const std::u16string& t) override {
        Changes(f);
        Writes(t);
        return in_.MoveIfAbsent(f, t);
    }
    std::unique_ptr<varn::installer::IUserRights> ActAsUser() override { return in_.ActAsUser(); }

private:
    void Changes(const std::u16string& path) { FUZZ_CHECK(Inside(path, kBase)); }
    void Writes(const std::u16string& path) {
        FUZZ_CHECK(Inside(path, kTarget));
        // Every folder from the base down to the file must be a real one.
        for (size_t cut = path.find(u'\\', kBase.size()); cut != std::u16string::npos; cut = path.find(u'\\', cut + 1))
            FUZZ_CHECK(!in_.IsReparsePoint(path.substr(0, cut)));
    }
    FakeFileSystem& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);

    std::vector<varn::installer::ZipEntry> entries;
    try {
        entries = varn::installer::ReadZip(archive);
    } catch (const varn::Error&) {
        return 0;
    }
    size_t inflated = 0;
    for (const auto& e : entries) {
        inflated += e.data.size();
        try {
            const std::u16string path = kTarget + varn::installer::SafeEntryPath(e.name);
            FUZZ_CHECK(Inside(path, kTarget) && WindowsView(path) != WindowsView(kTarget));
            FUZZ_CHECK(path.find(u':', 2) == std::u16string::npos);
        } catch (const varn::Error&) {
        }
    }
    FUZZ_CHECK(inflated <= varn::installer::kMaxUnpackedSize);

    FakeFileSystem files;
    files.AddFile(kOutside, "system");
    files.AddFolder(kTarget);
    // Links an earlier, tampered run could have left on the way.
    files.AddLink(kTarget + u"32", u"C:\\Windows");
    files.AddLink(kTarget + u"readme.txt", kOutside, false);
    Guard guard(files);
    try {
        (void)varn::installer::ExtractZip(archive, kBase, kTarget, guard);
    } catch (const varn::Error&) {
    }
    FUZZ_CHECK(files.Data(kOutside) == "system");
    return 0;
}
