#include "base/SwallowedError.h"

#include <string>

#include "base/Error.h"
#include "base/Str.h"

namespace varn {
namespace {

// Written once at start, on the only thread, before any note.
std::u16string_view gProgram;

std::u16string NoteStart(std::u16string_view where) {
    std::u16string line;
    if (!gProgram.empty()) {
        line += gProgram;
        line += u": ";
    }
    line += where;
    line += u": ";
    return line;
}

}  // namespace

void SetSwallowedErrorSource(std::u16string_view program) noexcept { gProgram = program; }

void NoteSwallowedError(std::u16string_view where, const std::exception& error) noexcept {
    try {
        WriteDebugLine(NoteStart(where) + ErrorText(error));
    } catch (const std::exception&) {
        // Out of memory while noting a swallowed error: the note is lost too.
    }
}

void NoteSwallowedError(std::u16string_view where, std::u16string_view message) noexcept {
    try {
        WriteDebugLine(NoteStart(where) + std::u16string(message));
    } catch (const std::exception&) {
    }
}

}  // namespace varn
