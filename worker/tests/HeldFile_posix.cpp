#include "worker/tests/HeldFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "base/Str.h"

namespace varn::worker::testing {

// A shared lock on a descriptor of its own: another open file description,
// as another process would have.
HeldFile::HeldFile(const std::u16string& path) {
    const int fd = open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("HeldFile: cannot open");
    if (flock(fd, LOCK_SH) != 0) {
        close(fd);
        throw std::runtime_error("HeldFile: cannot lock");
    }
    handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

HeldFile::~HeldFile() { close(static_cast<int>(reinterpret_cast<intptr_t>(handle_))); }

}  // namespace varn::worker::testing
