// Placeholder; replaced by the .reg-file registry.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/platform.h"

namespace platform {
long regReadString(const char* keyPath, const char* valueName, char* buffer, uint32_t* size) { return 2; }
long regReadDword(const char* keyPath, const char* valueName, int32_t* value) { return 2; }
long regWrite(const char* keyPath, const char* valueName, uint32_t type, const void* data, uint32_t size,
              bool create) {
    return 2;
}
long regWriteDword(const char* keyPath, const char* valueName, int32_t value, bool create) { return 2; }
std::string registryFilePath() { return ""; }
}  // namespace platform
