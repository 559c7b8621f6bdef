/*
 * Thin Windows wrappers for the process id, the computer name, environment lookup and sleeping;
 * any failure comes back as an empty string.
 */
#include <windows.h>

#include "platform/platform.h"

namespace platform {

uint32_t processId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

std::string computerName() {
    char buf[MAX_COMPUTERNAME_LENGTH + 1] = {0};
    DWORD len = sizeof buf;
    if (!GetComputerNameA(buf, &len)) return "";
    return std::string(buf, len);
}

std::string environmentVariable(const char* name) {
    if (!name) return "";
    // The first call returns the size needed, terminator included. If the second call no longer
    // fits (got >= need), or the value is empty, the result is empty.
    DWORD need = GetEnvironmentVariableA(name, nullptr, 0);
    if (need == 0) return "";
    std::string value(need, '\0');
    DWORD got = GetEnvironmentVariableA(name, value.data(), need);
    if (got == 0 || got >= need) return "";
    value.resize(got);
    return value;
}

void systemSleep(uint32_t ms) { Sleep(ms); }

}  // namespace platform
