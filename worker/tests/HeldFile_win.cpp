#include "worker/tests/HeldFile.h"

#include <windows.h>

#include <stdexcept>

#include "base/Str.h"

namespace varn::worker::testing {

// The holder itself shares everything, as a viewer would; it is the reader's
// share mode 0 that must refuse to open alongside it.
HeldFile::HeldFile(const std::u16string& path)
    : handle_(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("HeldFile: cannot open");
}

HeldFile::~HeldFile() { CloseHandle(handle_); }

}  // namespace varn::worker::testing
