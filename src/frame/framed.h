// The begin/end protocol shared by the exports: the initialised test, a begin line at level
// 901, the back-end operation, an end line at level 900 with the result and its text.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "backend/SqlForAbal.h"
#include "frame/errors.h"
#include "frame/state.h"
#include "log/log2File.h"

namespace frame {

constexpr int32_t kNotInitialized = 5104;

// A begin-line message, formatted only when the trace log would take the line.
class Msg {
public:
    Msg(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

// Runs op and turns any escaping exception into a result code: no C++ exception may
// cross an export.
template <typename Op>
int32_t guarded(const char* name, Op&& op) {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        if (gTraceLog) gTraceLog->LogF(100, 1, "ZEMOK", name, -1, "", "ERRORE GPF *** out of memory");
        return 5558;
    } catch (...) {
        if (gTraceLog) gTraceLog->LogF(100, 1, "ZEMOK", name, -1, "", "ERRORE GPF ***");
        return 5555;
    }
}

inline void beginLine(const char* name, int32_t intValue, const char* strValue, const char* message) {
    if (gTraceLog && gTraceLog->CheckLevel(901) == log2File::kProceed) {
        std::string loc = std::string("b") + name;
        gTraceLog->Log(901, 0, "ZEMOK", loc.c_str(), intValue, strValue, message);
    }
}

inline void endLineText(const char* name, int32_t intValue, const char* strValue, const char* message) {
    if (gTraceLog && gTraceLog->CheckLevel(900) == log2File::kProceed) {
        std::string loc = std::string("e") + name;
        gTraceLog->Log(900, 1, "ZEMOK", loc.c_str(), intValue, strValue, message);
    }
}

inline void endLine(const char* name, int32_t intValue, const char* strValue, int32_t result) {
    if (gTraceLog && gTraceLog->CheckLevel(900) == log2File::kProceed) {
        std::string loc = std::string("e") + name;
        gTraceLog->LogF(900, 1, "ZEMOK", loc.c_str(), intValue, strValue, "returned=(%d)'%s'", result,
                        errorText(result));
    }
}

// The standard frame for an export about a logical number (numLogico >= -1; -1 for none,
// which traces "" as the table name).
template <typename Op>
int32_t framed(const char* name, int32_t numLogico, bool hasNumLogico, const char* message, Op&& op) {
    if (!gBackend) return kNotInitialized;
    std::string table = hasNumLogico ? gBackend->tableNameOf(numLogico) : "";
    int32_t iv = hasNumLogico ? numLogico : -1;
    beginLine(name, iv, table.c_str(), message);
    int32_t result = guarded(name, [&] { return op(*gBackend); });
    endLine(name, iv, table.c_str(), result);
    return result;
}

}  // namespace frame
