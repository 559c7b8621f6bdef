#include <sys/time.h>

#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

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

#if defined(__x86_64__) || defined(__i386__)
MillisecondShortcut millisecondShortcut;
#endif

namespace {

// The clock is read once per millisecond: the processor's time-stamp counter, far cheaper to
// read, tells whether the next millisecond can have begun. Its rate is measured against the
// clock itself.
struct CounterRate {
    uint64_t baseTicks = 0;  // start of the rate measurement
    int64_t baseNs = 0;
    double ticksPerNs = 0;  // 0 until measured
};
CounterRate counterRate;

#if defined(__x86_64__) || defined(__i386__)
inline bool readCounter(uint64_t& ticks) {
    ticks = __rdtsc();
    return true;
}
#else
inline bool readCounter(uint64_t&) { return false; }
#endif

}  // namespace

int64_t wallClockMilliseconds() {
    uint64_t t = 0;
    const bool counter = readCounter(t);
#if defined(__x86_64__) || defined(__i386__)
    MillisecondShortcut& s = millisecondShortcut;
    if (t - s.readAt < s.span) return s.ms;
#endif
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    const int64_t ms = ns / 1000000;
    if (!counter) return ms;
#if defined(__x86_64__) || defined(__i386__)
    CounterRate& c = counterRate;
    s.ms = ms;
    s.span = 0;
    // The counter read before the clock: a pause between the two readings (the thread descheduled)
    // can then only end the shortcut early, never keep a millisecond that has passed.
    s.readAt = t;
    if (c.baseTicks == 0 || t < c.baseTicks || ns < c.baseNs) {
        c.baseTicks = t;  // first reading, or the clock was set back: measure afresh
        c.baseNs = ns;
        c.ticksPerNs = 0;
    } else if (ns - c.baseNs >= 20000000) {
        // Measured over the last stretch of at least 20 ms, so that a clock set forward only
        // makes the estimate low (more clock readings), and never stays wrong for long.
        c.ticksPerNs = static_cast<double>(t - c.baseTicks) / static_cast<double>(ns - c.baseNs);
        if (ns - c.baseNs >= 1000000000LL) {
            c.baseTicks = t;
            c.baseNs = ns;
        }
    }
    if (c.ticksPerNs > 0) {
        // A margin of a tenth keeps an estimate a little off on the early side.
        const double left = static_cast<double>(1000000 - ns % 1000000) * 0.9;
        s.span = static_cast<uint64_t>(left * c.ticksPerNs);
    }
#endif
    return ms;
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
