#pragma once
// The capture is read in one go with no sharing: the open fails while any
// other process still has the file open, so a capture that its writer has
// not finished is never sent half-written.
#include <cstddef>
#include <string>

namespace varn::worker {

// All bytes of the file at path. Throws varn::Error naming the file and the
// system's reason when it cannot be opened exclusively (missing, held open
// elsewhere, a folder) or read.
std::string ReadFileNoShare(const std::u16string& path);

// Appends all bytes of the file at path to out, opened for reading while
// others may read it too: a viewer does not stop the read, a writer does.
// out is grown once, with room for tailRoom more bytes after the file, so a
// body can be finished without another reallocation. Throws varn::Error like
// ReadFileNoShare; out is then left as it was.
void AppendFileSharedRead(const std::u16string& path, std::string& out, size_t tailRoom = 0);

}  // namespace varn::worker
