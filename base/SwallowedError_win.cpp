/*
 * Sends a line to an attached debugger with its own newline added; when memory runs out, the line
 * is dropped.
 */
#include <windows.h>

#include <string>

#include "base/Str.h"
#include "base/SwallowedError.h"

namespace varn {

void WriteDebugLine(std::u16string_view line) noexcept {
    try {
        std::u16string text(line);
        text += u"\n";
        OutputDebugStringW(W(text));
    } catch (const std::exception&) {
    }
}

}  // namespace varn
