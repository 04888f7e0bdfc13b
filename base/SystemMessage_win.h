#pragma once
// The system's own text for a Win32 error code.
#include <windows.h>

#include <string>
#include <string_view>

namespace varn {

// The text FormatMessageW gives for `code`, without the trailing line break;
// empty when the system has none. With `module`, its message table is
// searched as well as the system's (WinHTTP keeps its texts in winhttp.dll).
std::u16string SystemMessageText(DWORD code, HMODULE module = nullptr);

// SystemMessageText, or `unknown` followed by the code's decimal number when
// the system has no text for it: an error shown to the user always says
// something.
std::u16string SystemMessageOr(DWORD code, std::u16string_view unknown);

}  // namespace varn
