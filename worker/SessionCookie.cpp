/*
 * Derives the cookie from the date text alone, so the same date in the same format gives the same
 * cookie.
 */
#include "worker/SessionCookie.h"

#include <cstdint>

#include "base/Str.h"
#include "worker/Md5.h"
#include "worker/SessionDate.h"

namespace varn::worker {

std::u16string SessionCookieFor(std::u16string_view shortDate) {
    std::u16string cookie = u"BAIDUID=";
    for (uint8_t b : Md5(Utf16ToAsciiLossy(shortDate))) {
        // High half first: 0xA7 becomes "A7".
        cookie.push_back(kHexDigitsUpper[b >> 4]);
        cookie.push_back(kHexDigitsUpper[b & 15]);
    }
    return cookie + u":FG=1";
}

std::u16string MakeSessionCookie() { return SessionCookieFor(TodayShortDate()); }

}  // namespace varn::worker
