// Placeholder; replaced by the log-control logic.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "log/logcontrol.h"

namespace logcontrol {
int32_t toggle(int32_t level) { return 0; }
int32_t levelInfo() { return -1; }
int32_t append(int32_t level, const char* codeLocation, int32_t numLogico, char* message) { return 0; }
int32_t latestLogFile(char* buffer, int32_t size) { return 5104; }
const char* sqlRead(int32_t index) { return nullptr; }
}  // namespace logcontrol
