// The log-control exports' logic.
#pragma once

#include <cstdint>

namespace logcontrol {

int32_t toggle(int32_t level);
int32_t levelInfo();
int32_t append(int32_t level, const char* codeLocation, int32_t numLogico, char* message);
// Writes the latest error lines to a fresh file and returns its path in buffer when it fits.
int32_t latestLogFile(char* buffer, int32_t size);
const char* sqlRead(int32_t index);

}  // namespace logcontrol
