/*
 * Shows a notice with MessageBoxW, which blocks the calling thread until it is closed.
 */
#include <windows.h>

#include <string>

#include "base/Str.h"
#include "weblib/Notice.h"

namespace varn::weblib {

void ShowNotice(std::u16string_view text, std::u16string_view caption) {
    // A view need not end in a zero, which MessageBoxW relies on, hence the copies.
    const std::u16string t(text);
    const std::u16string c(caption);
    MessageBoxW(nullptr, W(t), W(c), MB_OK);
}

}  // namespace varn::weblib
