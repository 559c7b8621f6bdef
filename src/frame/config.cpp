// Placeholder; replaced by the registry configuration.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "frame/config.h"

namespace config {
void readCharSet(SqlForAbal* backend) {}
void readCacheSettings(int32_t& cacheSize, int32_t& sqlFlags) {}
bool logDirectory(std::string& out) { return false; }
int32_t startLog(const char* logNamePrefix, int32_t levelOverride) { return 5561; }
}  // namespace config
