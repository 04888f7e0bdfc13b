#include "weblib/SwallowedError.h"

#include <string>

#include "base/Error.h"
#include "base/Str.h"

namespace varn::weblib {

void NoteSwallowedError(std::u16string_view where, const std::exception& error) noexcept {
    try {
        std::u16string line = u"Readlet: ";
        line += where;
        line += u": ";
        if (const auto* ours = dynamic_cast<const Error*>(&error)) {
            line += ours->Message();
        } else {
            for (const char c : std::string_view(error.what())) line += static_cast<unsigned char>(c);
        }
        WriteDebugLine(line);
    } catch (const std::exception&) {
        // Out of memory while noting a swallowed error: the note is lost too.
    }
}

}  // namespace varn::weblib
