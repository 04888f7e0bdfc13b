/*
 * Reads the system's local time and narrows its fields into the worker's own struct.
 */
#include <windows.h>

#include "worker/LocalClock.h"

namespace varn::worker {

LocalDateTime CurrentLocalTime() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace varn::worker
