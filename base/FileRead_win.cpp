/*
 * Repeats ReadFile, moving the target pointer on by what each call delivered, so a short read is
 * continued and not taken for the end.
 */
#include "base/FileRead_win.h"

#include <algorithm>

namespace varn {

DWORD ReadIntoBuffer(HANDLE file, char* data, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 24));
        DWORD got = 0;
        if (!ReadFile(file, data + done, chunk, &got, nullptr)) return GetLastError();
        if (got == 0) break;
        done += got;
    }
    return 0;
}

}  // namespace varn
