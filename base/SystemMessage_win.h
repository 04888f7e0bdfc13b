#pragma once
// The system's own text for a Win32 error code.
#include <windows.h>

#include <string>

namespace varn {

// The text FormatMessageW gives for `code`, without the trailing line break;
// empty when the system has none. With `module`, its message table is
// searched as well as the system's (WinHTTP keeps its texts in winhttp.dll).
std::u16string SystemMessageText(DWORD code, HMODULE module = nullptr);

}  // namespace varn
