#pragma once
// A plain notice box: one OK button, no icon, no owner window.
#include <string_view>

namespace varn::weblib {

// Shows the box and returns when the user has closed it: MessageBoxW on
// Windows. Elsewhere there is no desktop to show it on and it returns at
// once. The worker reaches it through its platform, which tests replace.
void ShowNotice(std::u16string_view text, std::u16string_view caption);

}  // namespace varn::weblib
