#pragma once
// Reading the payload archive: Deflate or stored entries, found through the
// central directory, each checked against its CRC-32.
#include <string>
#include <string_view>
#include <vector>

#include "installer/Platform.h"

namespace varn::installer {

struct ZipEntry {
    std::u16string name;  // as stored, "/" separators
    bool isFolder = false;
    std::string data;
};

// Every entry of the archive. Throws varn::Error for a damaged archive, an
// unknown compression method, an encrypted entry or a wrong CRC.
std::vector<ZipEntry> ReadZip(std::string_view archive);

// The entry name as a relative Windows path ("/" turned into "\"). Throws
// varn::Error for a name that could leave the target folder: absolute, with
// a drive letter or any ":", or with a segment made only of dots and blanks
// (".." and the forms Windows reads as it).
std::u16string SafeEntryPath(std::u16string_view name);

// Extracts the archive below `target` (ending in "\"): sub-folders created,
// existing files replaced. Every name is checked before anything is written.
// Links standing on the way below `base` (WorkDir) are removed, never used.
void ExtractZip(std::string_view archive, const std::u16string& base, const std::u16string& target,
                IFileSystem& files);

}  // namespace varn::installer
