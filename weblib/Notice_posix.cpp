/*
 * Supplies a ShowNotice that ignores its arguments and shows nothing.
 */
#include "weblib/Notice.h"

namespace varn::weblib {

void ShowNotice(std::u16string_view, std::u16string_view) {}

}  // namespace varn::weblib
