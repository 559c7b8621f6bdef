#include <windows.h>

#include "platform/platform.h"

namespace platform {

LocalTime localTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {
// 1970-01-01 in 100-ns units since 1601-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
}  // namespace

// The system time is kept in memory shared with the kernel: reading it is already cheap, so
// nothing is cached here.
int64_t wallClockMilliseconds() { return (systemTimeAsFileTime() - kUnixEpochAsFileTime) / 10000; }

LocalTime localTimeOf(int64_t milliseconds) {
    const int64_t t = milliseconds * 10000 + kUnixEpochAsFileTime;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
    SYSTEMTIME utc, local;
    if (t < 0 || !FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return localTime();  // a moment the calendar cannot show: now
    return LocalTime{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                     local.wMinute, local.wSecond, local.wMilliseconds};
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
