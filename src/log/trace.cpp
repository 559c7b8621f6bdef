// The back-end's trace calls: thin forwards to the one trace log, skipped while it is absent.
#include <new>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"

void SqlForAbal::Trace(int32_t level, Literal argument, Literal codeLocation, int32_t intValue, const char* strValue,
                       const char* message) {
    // Both the log's presence and the level are checked first, so a skipped level makes no logging
    // call.
    if (gTraceLog && gTraceLog->Takes(level))
        gTraceLog->LogLiteralNames(level, 1, argument.text, codeLocation.text, intValue, strValue, message);
}

void SqlForAbal::TraceF(int32_t level, const char* argument, const char* codeLocation, int32_t intValue,
                        const char* strValue, const char* format, ...) {
    // Checked before va_start, so a skipped line never walks the variadic arguments.
    if (!gTraceLog || gTraceLog->CheckLevel(level) == log2File::kSkip) return;
    va_list args;
    va_start(args, format);
    gTraceLog->LogV(level, 1, argument, codeLocation, intValue, strValue, format, args);
    va_end(args);
}

// No level check here; the level goes to LogValues together with the values.
void SqlForAbal::TraceValues(int32_t level, const char* argument, const char* codeLocation, int32_t intValue,
                             const char* strValue, const lazyformat::Values& message) {
    // A message longer than a line is refused, as TraceF refuses it.
    if (gTraceLog) gTraceLog->LogValues(level, 1, argument, 0, codeLocation, intValue, strValue, message, false);
}

// Reopens the one process-wide trace log with new settings; returns 5 when it cannot be allocated,
// else Open's result.
int SqlForAbal::OpenLog(const char* directory, const char* baseName, int32_t minLevel, int32_t errLevel, int32_t flags,
                        int32_t keepDays, int32_t maxLines, int32_t errHistorySize) {
    if (!gTraceLog) {
        // nothrow turns an allocation failure into the return of 5 instead of an exception.
        gTraceLog = new (std::nothrow) log2File();
        if (!gTraceLog) return 5;
    }
    // Closing first makes a repeated OpenLog start from a closed log, whatever an earlier call
    // left open.
    gTraceLog->Close();
    return gTraceLog->Open(directory, baseName, minLevel, errLevel, flags, keepDays, maxLines, errHistorySize, ';');
}
