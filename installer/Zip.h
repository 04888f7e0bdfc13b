#pragma once
// Reading the payload archive: Deflate or stored entries, found through the
// central directory, each checked against its CRC-32.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "installer/Platform.h"

namespace varn::installer {

// The most all entries of one archive may unpack to together. The payload is
// a few megabytes; an archive claiming more is damaged or hostile (many
// central entries can point at one small, highly compressed stream).
inline constexpr size_t kMaxUnpackedSize = size_t{64} << 20;

// True when `n` bytes from `at` lie inside `size` bytes. No sum is formed,
// so an offset near the type's maximum cannot wrap round into range; every
// bounds check of the reader goes through here.
template <typename Size>
constexpr bool RangeFits(Size size, Size at, Size n) {
    return at <= size && n <= size - at;
}

struct ZipEntry {
    std::u16string name;  // as stored, "/" separators
    bool isFolder = false;
    std::string data;
};

// Every entry of the archive. Throws varn::Error for a damaged archive, an
// unknown compression method, an encrypted entry, a wrong CRC, entries whose
// stored bytes overlap, or more than `maxUnpacked` bytes in all.
std::vector<ZipEntry> ReadZip(std::string_view archive, size_t maxUnpacked = kMaxUnpackedSize);

// The entry name as a relative Windows path ("/" turned into "\"). Throws
// varn::Error for a name that could leave the target folder: absolute, with
// a drive letter or any ":", or with a segment made only of dots and blanks
// (".." and the forms Windows reads as it).
std::u16string SafeEntryPath(std::u16string_view name);

// Extracts the archive below `target` (ending in "\"): sub-folders created,
// existing files replaced. Every name is checked before anything is written.
// Links standing on the way below `base` (WorkDir) are removed, never used.
// Returns the entries read.
std::vector<ZipEntry> ExtractZip(std::string_view archive, const std::u16string& base, const std::u16string& target,
                                 IFileSystem& files);

// The payload as extracted at start-up, kept in memory for the window's life.
// The extraction folder belongs to the unelevated user, who may replace a
// file there at any time; the elevated copies take these bytes instead.
class Payload {
public:
    Payload() = default;
    // `target` is the folder the entries were extracted to.
    Payload(std::vector<ZipEntry> entries, const std::u16string& target, IFileSystem& files);

    // The bytes of the file entry that was extracted to `path`; nullptr for
    // any other path. Paths are compared in their full form (IFileSystem::
    // FullPath) without regard to ASCII letter case, as Windows names them.
    const std::string* Find(const std::u16string& path, IFileSystem& files) const;

private:
    std::map<std::u16string, std::string> files_;  // upper-cased full path -> bytes
};

}  // namespace varn::installer
