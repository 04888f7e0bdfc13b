/*
 * Formats the local date without zero padding; tm_year counts from 1900 and tm_mon from 0, so 118,
 * 0, 5 gives "2018/1/5".
 */
#include <ctime>
#include <string>

#include "base/Str.h"
#include "worker/SessionDate.h"

namespace varn::worker {

std::u16string TodayShortDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string text = std::to_string(local.tm_year + 1900) + "/" + std::to_string(local.tm_mon + 1) + "/" +
                             std::to_string(local.tm_mday);
    return AsciiToUtf16(text);
}

}  // namespace varn::worker
