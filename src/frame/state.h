// Process-wide state: the one back-end instance, the one trace log, the configured level.
// Calls come from one thread at a time; nothing here is locked.
#pragma once

#include <cstdint>

class SqlForAbal;
class log2File;

extern SqlForAbal* gBackend;
extern log2File* gTraceLog;
extern int32_t gConfiguredLogLevel;

// Releases the back-end, then the trace log, and forgets the configured level.
// Sql_Close and process detach share it.
void releaseProcessState();
