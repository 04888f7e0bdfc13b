#include "worker/CaptureFile.h"

#include <windows.h>

#include "base/Error.h"
#include "base/FileRead_win.h"
#include "base/Handles_win.h"
#include "base/Str.h"
#include "base/SystemMessage_win.h"

namespace varn::worker {
namespace {

[[noreturn]] void Fail(const char16_t* what, const std::u16string& path, DWORD error) {
    throw Error(std::u16string(what) + u" \"" + path + u"\". " + SystemMessageOr(error, u"System error "));
}

// Appends the file's bytes to `out`, opened with the given share mode, with
// room kept for `tailRoom` more bytes so the caller can finish the buffer
// without a second allocation.
void AppendFile(const std::u16string& path, DWORD shareMode, std::string& out, size_t tailRoom) {
    // A folder fails too: without backup semantics CreateFileW does not open
    // directories.
    KernelHandle file(
        CreateFileW(W(path), GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        Fail(u"Cannot open file", path, error);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) {
        const DWORD error = GetLastError();
        Fail(u"Cannot read file", path, error);
    }
    const size_t start = out.size();
    const unsigned long long want = static_cast<unsigned long long>(size.QuadPart);
    if (want > out.max_size() - start - tailRoom) Fail(u"Cannot read file", path, ERROR_NOT_ENOUGH_MEMORY);
    out.reserve(start + static_cast<size_t>(want) + tailRoom);
    out.resize(start + static_cast<size_t>(want));
    size_t got = 0;
    if (const DWORD error = ReadIntoBuffer(file.get(), out.data() + start, out.size() - start, got)) {
        out.resize(start);
        Fail(u"Cannot read file", path, error);
    }
    out.resize(start + got);
}

}  // namespace

std::string ReadFileNoShare(const std::u16string& path) {
    // Share mode 0: refuse while another handle is open, and keep anyone
    // else out while we read.
    std::string bytes;
    AppendFile(path, 0, bytes, 0);
    return bytes;
}

void AppendFileSharedRead(const std::u16string& path, std::string& out, size_t tailRoom) {
    // FILE_SHARE_READ only: another reader may keep the file open, but a
    // handle with write access (a writer still at work) makes the open fail.
    AppendFile(path, FILE_SHARE_READ, out, tailRoom);
}

}  // namespace varn::worker
