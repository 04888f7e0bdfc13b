/*
 * Asks the system, and a module if one is given, for the text of an error code, strips the line
 * end, and falls back to the caller's phrase plus the number when no text is left.
 */
#include "base/SystemMessage_win.h"

#include "base/Handles_win.h"
#include "base/Str.h"

namespace varn {

std::u16string SystemMessageText(DWORD code, HMODULE module) {
    // IGNORE_INSERTS is needed because a message may hold placeholders such as %1, and no
    // arguments are passed to fill them.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    LocalMemory<wchar_t*> text;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives the
    // allocated text's address.
    const DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(text.out()), 0, nullptr);
    std::u16string message = n && text ? FromWide(std::wstring_view(text.get(), n)) : u"";
    while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
        message.pop_back();
    return message;
}

std::u16string SystemMessageOr(DWORD code, std::u16string_view unknown) {
    std::u16string message = SystemMessageText(code);
    if (message.empty()) message = std::u16string(unknown) + AsciiToUtf16(std::to_string(code));
    return message;
}

}  // namespace varn
