/*
 * Holds the process-wide back-end, trace log and log level, and releases all three together.
 */
#include "frame/state.h"

#include "backend/SqlForAbal.h"
#include "log/log2File.h"

SqlForAbal* gBackend = nullptr;
log2File* gTraceLog = nullptr;
// Starts at -1 and returns to -1 after each releaseProcessState.
int32_t gConfiguredLogLevel = -1;

void releaseProcessState() {
    delete gBackend;
    gBackend = nullptr;
    delete gTraceLog;
    gTraceLog = nullptr;
    gConfiguredLogLevel = -1;
}
