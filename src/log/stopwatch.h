// The process-wide stopwatch behind the gCounter and Profiler columns of the trace log.
// Four slots: 0 is the per-call profiler clock, 1 the global counter clock.
#pragma once

#include <cstdint>

namespace stopwatch {

constexpr int kSlots = 4;
constexpr int kOk = 0;
constexpr int kNoCounter = 9001;
constexpr int kBadSlot = 9002;

struct Elapsed {
    int64_t hours;
    int minutes, seconds, milliseconds, microseconds;
};

int TimerResetAll();
int TimerStart(int slot);
int TimerMark(int slot);
int TimerLap(int slot);
int TimerElapsed(int slot, Elapsed& out);

}  // namespace stopwatch
