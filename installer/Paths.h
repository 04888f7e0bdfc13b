#pragma once
// Path checks for writing and deleting as an elevated process in folders
// that an unelevated user may control.
#include <string>

#include "installer/Platform.h"

namespace varn::installer {

// Length of the volume part of a full path: 3 for "C:\", up to the "\" after
// the share for "\\server\share\"; 0 when the path has neither.
size_t VolumePrefixLength(const std::u16string& full);

// True when any existing component of the full path, from the first folder
// below the volume to the last component, is a reparse point.
bool ReparsePointOnWay(IFileSystem& files, const std::u16string& full);

// True when any existing component of `destination` below `hostRoot`, the
// last one included, is a reparse point. Both are compared in full form; a
// destination outside the root counts as one.
bool ReparsePointBelow(IFileSystem& files, const std::u16string& hostRoot, const std::u16string& destination);

// Removes every junction or symbolic link met on the way from `base`
// (exclusive) down to `path` (inclusive, "\" at its end ignored); the link
// goes, its target stays. `path` must begin with `base`. Throws varn::Error
// when a link cannot be removed.
void RemoveLinksBelow(IFileSystem& files, const std::u16string& base, const std::u16string& path);

// The full, normalised form of `path` when it lies strictly inside `root`
// (compared without regard to ASCII letter case) with no reparse point on
// the way; empty otherwise, and always for an empty root.
std::u16string PathInsideRoot(IFileSystem& files, const std::u16string& path, const std::u16string& root);

}  // namespace varn::installer
