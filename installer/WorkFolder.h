#pragma once
// The work folder WorkDir that start-up unpacks the payload into.
#include <string>

#include "installer/Platform.h"

namespace varn::installer {

// Makes a new, admin-only folder "cpginstall-" + 16 random hex digits in the
// system's temp folder and returns its path, ending in "\". A name that is
// already taken is never reused: another is drawn. Throws varn::Error when
// no folder could be made. The folder is the installer's own, so close may
// delete it whole; nothing else is ever deleted as a work folder.
std::u16string MakeWorkFolder(IFileSystem& files, ISystem& system);

}  // namespace varn::installer
