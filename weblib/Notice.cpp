/*
 * Passes each notice to the installed handler, or to ShowPlatformNotice while none is set.
 */
#include "weblib/Notice.h"

#include <utility>

namespace varn::weblib {
namespace {

// Built on first use, so it is ready even during static initialisation.
NoticeHandler& Handler() {
    static NoticeHandler handler;
    return handler;
}

}  // namespace

// Returns the previous handler so that a caller can restore it.
NoticeHandler SetNoticeHandler(NoticeHandler handler) { return std::exchange(Handler(), std::move(handler)); }

void ShowNotice(std::u16string_view text, std::u16string_view caption) {
    if (const NoticeHandler& handler = Handler())
        handler(text, caption);
    else
        ShowPlatformNotice(text, caption);
}

}  // namespace varn::weblib
