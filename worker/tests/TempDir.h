#pragma once
// The worker's tests name the shared temporary folder from their own
// namespace.
#include "tests/TempDir.h"

namespace varn::worker::testing {
using varn::testing::TempDir;
}  // namespace varn::worker::testing
