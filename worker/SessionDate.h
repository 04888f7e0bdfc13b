#pragma once
// Today's local date as the user's short-date format writes it, with no time
// of day. Windows: GetDateFormatW with the user's default locale. Elsewhere a
// fixed "yyyy/M/d" stands in for the regional format.
#include <string>

namespace varn::worker {

std::u16string TodayShortDate();

}  // namespace varn::worker
