#pragma once
// A plain notice box: one OK button, no icon, no owner window.
#include <functional>
#include <string_view>

namespace varn::weblib {

// Shows the box and returns when the user has closed it.
void ShowNotice(std::u16string_view text, std::u16string_view caption);

// Tests (native and under Wine) replace the box so that nothing waits for a
// user. An empty handler restores the platform's box; returns the previous one.
using NoticeHandler = std::function<void(std::u16string_view text, std::u16string_view caption)>;
NoticeHandler SetNoticeHandler(NoticeHandler handler);

// The platform's box itself: MessageBoxW on Windows. Elsewhere there is no
// desktop to show it on and it returns at once.
void ShowPlatformNotice(std::u16string_view text, std::u16string_view caption);

}  // namespace varn::weblib
