#include <sys/time.h>

#include <ctime>

#include "platform/platform.h"

namespace platform {

LocalTime localTime() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv;
    ::localtime_r(&ts.tv_sec, &tmv);
    return LocalTime{tmv.tm_year + 1900,
                     tmv.tm_mon + 1,
                     tmv.tm_mday,
                     tmv.tm_hour,
                     tmv.tm_min,
                     tmv.tm_sec,
                     static_cast<int>(ts.tv_nsec / 1000000)};
}

int64_t wallClockMilliseconds() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

LocalTime localTimeOf(int64_t milliseconds) {
    int64_t ms = milliseconds % 1000;
    if (ms < 0) ms += 1000;
    time_t seconds = static_cast<time_t>((milliseconds - ms) / 1000);
    struct tm tmv;
    ::localtime_r(&seconds, &tmv);
    return LocalTime{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,         tmv.tm_hour,
                     tmv.tm_min,         tmv.tm_sec,     static_cast<int>(ms)};
}

int64_t systemTimeAsFileTime() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return 116444736000000000LL + static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100;
}

bool performanceCounter(int64_t& ticks) {
    struct timespec ts;
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    ticks = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return true;
}

bool performanceFrequency(int64_t& ticksPerSecond) {
    ticksPerSecond = 1000000000LL;
    return true;
}

}  // namespace platform
