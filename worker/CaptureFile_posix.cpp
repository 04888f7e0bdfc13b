// POSIX has no share modes. An exclusive advisory lock stands in for them:
// the open fails while another open file description holds a lock on the
// file, which is how the native tests model "held open elsewhere".
#include "worker/CaptureFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Error.h"
#include "base/Str.h"

namespace varn::worker {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void Fail(const char16_t* what, const std::u16string& path, int error) {
    throw Error(std::u16string(what) + u" \"" + path + u"\". " + Utf8ToUtf16Lenient(std::strerror(error)));
}

// Appends the file's bytes to `out` under the given advisory lock, with room
// kept for `tailRoom` more bytes.
void AppendFile(const std::u16string& path, int lockMode, std::string& out, size_t tailRoom) {
    const std::string native = Utf16ToUtf8(path);
    Fd file(open(native.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        const int error = errno;
        Fail(u"Cannot open file", path, error);
    }
    struct stat st {};
    if (fstat(file.Get(), &st) != 0) {
        const int error = errno;
        Fail(u"Cannot open file", path, error);
    }
    if (S_ISDIR(st.st_mode)) Fail(u"Cannot open file", path, EISDIR);
    if (flock(file.Get(), lockMode | LOCK_NB) != 0) {
        const int error = errno;
        Fail(u"Cannot open file", path, error);
    }
    const size_t start = out.size();
    const size_t want = static_cast<size_t>(st.st_size);
    if (want > out.max_size() - start - tailRoom) Fail(u"Cannot read file", path, ENOMEM);
    out.reserve(start + want + tailRoom);
    out.resize(start + want);
    size_t done = start;
    while (done < out.size()) {
        const ssize_t got = read(file.Get(), out.data() + done, out.size() - done);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            out.resize(start);
            Fail(u"Cannot read file", path, error);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    out.resize(done);
}

}  // namespace

std::string ReadFileNoShare(const std::u16string& path) {
    std::string bytes;
    AppendFile(path, LOCK_EX, bytes, 0);
    return bytes;
}

void AppendFileSharedRead(const std::u16string& path, std::string& out, size_t tailRoom) {
    // A shared lock stands in for FILE_SHARE_READ: other readers' shared
    // locks are fine, a writer's exclusive lock refuses the open.
    AppendFile(path, LOCK_SH, out, tailRoom);
}

}  // namespace varn::worker
