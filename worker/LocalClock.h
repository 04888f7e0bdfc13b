#pragma once
// The local date and time of day, to the millisecond.

namespace varn::worker {

struct LocalDateTime {
    int year = 0;   // e.g. 2018
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

LocalDateTime CurrentLocalTime();

}  // namespace varn::worker
