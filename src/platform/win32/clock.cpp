#include <windows.h>

#include "platform/platform.h"

namespace platform {

LocalTime localTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

int64_t systemTimeAsFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

bool performanceCounter(int64_t& ticks) {
    LARGE_INTEGER v;
    if (!QueryPerformanceCounter(&v)) return false;
    ticks = v.QuadPart;
    return true;
}

bool performanceFrequency(int64_t& ticksPerSecond) {
    LARGE_INTEGER v;
    if (!QueryPerformanceFrequency(&v)) return false;
    ticksPerSecond = v.QuadPart;
    return true;
}

}  // namespace platform
