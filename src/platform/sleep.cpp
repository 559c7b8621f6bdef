// The sleep of every platform: a test's hook, else the system's own wait.
#include "platform/platform.h"

namespace platform {

namespace {
std::function<void(uint32_t)>& sleepHook() {
    static std::function<void(uint32_t)> hook;
    return hook;
}
}  // namespace

void setSleepHook(std::function<void(uint32_t)> hook) { sleepHook() = std::move(hook); }

void sleepMilliseconds(uint32_t ms) {
    if (sleepHook()) {
        sleepHook()(ms);
        return;
    }
    systemSleep(ms);
}

}  // namespace platform
