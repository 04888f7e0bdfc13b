#pragma once
// The one way out for an error that a silent path swallows: the user never
// sees it, but a debugger or DebugView attached to the process does, so a
// fault in the field can still be diagnosed. Shared by both programs; each
// names itself once at start so that a note says whose it is.
#include <exception>
#include <string_view>

namespace varn {

// The program named in every later note ("Readlet", "Varnkit"). Called once
// by the program entry before anything can be noted; the text must live as
// long as the program (a literal). Until then a note names no program.
void SetSwallowedErrorSource(std::u16string_view program) noexcept;

// Writes "<program>: <where>: <message>" to the debug output. The message
// is varn::Error's own text, or what() of any other standard exception.
void NoteSwallowedError(std::u16string_view where, const std::exception& error) noexcept;
// The same for a failure that came as a status, not as an exception.
void NoteSwallowedError(std::u16string_view where, std::u16string_view message) noexcept;

// The platform's debug output; see SwallowedError_win.cpp and _posix.cpp.
void WriteDebugLine(std::u16string_view line) noexcept;

}  // namespace varn
