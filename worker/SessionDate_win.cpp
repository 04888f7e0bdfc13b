#include <windows.h>

#include "base/Error.h"
#include "base/Str.h"
#include "worker/SessionDate.h"

namespace varn::worker {

std::u16string TodayShortDate() {
    // A null date means today, in local time.
    const int size = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, nullptr, 0);
    if (size <= 0) throw Error(u"The date cannot be formatted");
    std::wstring text(static_cast<size_t>(size), L'\0');
    const int written = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, text.data(), size);
    if (written <= 0) throw Error(u"The date cannot be formatted");
    text.resize(static_cast<size_t>(written - 1));  // drop the terminating zero
    return FromWide(text);
}

}  // namespace varn::worker
