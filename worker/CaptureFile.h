#pragma once
// The capture is read in one go with no sharing: the open fails while any
// other process still has the file open, so a capture that its writer has
// not finished is never sent half-written.
#include <string>

namespace varn::worker {

// All bytes of the file at path. Throws varn::Error naming the file and the
// system's reason when it cannot be opened exclusively (missing, held open
// elsewhere, a folder) or read.
std::string ReadFileNoShare(const std::u16string& path);

}  // namespace varn::worker
