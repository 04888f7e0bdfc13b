#pragma once
// The Baidu session cookie the Baidu jobs send, made once at start-up.
#include <string>
#include <string_view>

namespace varn::worker {

// "BAIDUID=" + upper-hex MD5 of the short date + ":FG=1", 45 units. Each
// unit of the date is hashed as one byte, units from 128 on as '?'.
std::u16string SessionCookieFor(std::u16string_view shortDate);
std::u16string MakeSessionCookie();  // for today's date

}  // namespace varn::worker
