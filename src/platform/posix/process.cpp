/*
 * Process id, host name, environment lookup and sleep through POSIX calls; failures and unset
 * variables become empty strings.
 */
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace platform {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

std::string computerName() {
    char buf[256] = {0};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string environmentVariable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void systemSleep(uint32_t ms) {
    struct timespec ts {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    // An interrupted nanosleep writes the time left into ts, so each retry sleeps only the
    // remainder.
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace platform
