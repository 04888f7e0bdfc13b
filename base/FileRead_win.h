#pragma once
// Reading an open file into memory that the caller has sized.
#include <windows.h>

#include <cstddef>

namespace varn {

// Reads from the file's current position into data[0, size) until it is full
// or the file ends (a file that shrank while open gives what is there), in
// pieces small enough for one ReadFile. `done` counts the bytes read, also on
// failure. Returns 0, or the error code of the read that failed.
DWORD ReadIntoBuffer(HANDLE file, char* data, size_t size, size_t& done);

}  // namespace varn
