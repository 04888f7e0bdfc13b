#include <cstdio>
#include <cstdlib>

#include "base/Str.h"
#include "base/SwallowedError.h"

namespace varn {

// Silent unless VARN_DEBUG is set, as the Windows build is for a user
// without a debugger.
void WriteDebugLine(std::u16string_view line) noexcept {
    if (!std::getenv("VARN_DEBUG")) return;
    try {
        std::fprintf(stderr, "%s\n", Utf16ToUtf8(line).c_str());
    } catch (const std::exception&) {
    }
}

}  // namespace varn
