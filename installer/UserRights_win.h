#pragma once
// Acting with the rights of the user who started the elevated installer.
#include <memory>

#include "installer/Platform.h"

namespace varn::installer {

// The calling thread impersonates the unelevated twin of the process token
// until the result goes, then takes back the token it had. Where there is
// no twin (the process is not a UAC-elevated one) nothing changes.
std::unique_ptr<IUserRights> ActAsSignedInUser();

}  // namespace varn::installer
