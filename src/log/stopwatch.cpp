#include "log/stopwatch.h"

#include "platform/platform.h"

namespace stopwatch {

namespace {

struct Slot {
    int64_t start;
    int64_t last;
};

// One stopwatch for the whole process, like the trace log it serves.
Slot slots[kSlots] = {};
int64_t frequency = 0;

bool validSlot(int slot) { return slot >= 0 && slot < kSlots; }

}  // namespace

int TimerResetAll() {
    for (Slot& s : slots) s = Slot{0, 0};
    int64_t f = 0;
    if (!platform::performanceFrequency(f) || f <= 0) {
        frequency = 0;
        return kNoCounter;
    }
    frequency = f;
    return kOk;
}

int TimerStart(int slot) {
    if (!validSlot(slot)) return kBadSlot;
    int64_t now;
    if (!platform::performanceCounter(now)) return kNoCounter;
    slots[slot].start = slots[slot].last = now;
    return kOk;
}

int TimerMark(int slot) {
    if (!validSlot(slot)) return kBadSlot;
    int64_t now;
    if (!platform::performanceCounter(now)) return kNoCounter;
    slots[slot].last = now;
    return kOk;
}

int TimerLap(int slot) {
    if (!validSlot(slot)) return kBadSlot;
    int64_t now;
    if (!platform::performanceCounter(now)) return kNoCounter;
    slots[slot].start = slots[slot].last;
    slots[slot].last = now;
    return kOk;
}

int TimerElapsed(int slot, Elapsed& out) {
    if (!validSlot(slot)) return kBadSlot;
    if (frequency <= 0) return kNoCounter;  // never reset, or no counter on this machine
    int64_t ticks = slots[slot].last - slots[slot].start;
    int64_t wholeSeconds = ticks / frequency;
    // The fraction is below one second's ticks, so the product stays well inside 64 bits.
    int64_t micro = (ticks % frequency) * 1000000 / frequency;
    out.hours = wholeSeconds / 3600;
    out.minutes = static_cast<int>(wholeSeconds % 3600 / 60);
    out.seconds = static_cast<int>(wholeSeconds % 60);
    out.milliseconds = static_cast<int>(micro / 1000);
    out.microseconds = static_cast<int>(micro % 1000);
    return kOk;
}

}  // namespace stopwatch
