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

// A begin-line message, captured only when the trace log would take the line, and formatted
// only when the line is written or read (a line kept in the error history usually never is).
// When memory runs out the message stays empty: the call goes on without it.
class Msg {
public:
    Msg(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    // The formatted text.
    const char* c_str() const noexcept;
    // The captured form for log2File::LogCaptured; null when the text was formatted at once.
    const char* captured() const { return captured_ ? buffer_ : nullptr; }
    size_t capturedSize() const { return size_; }
    size_t bound() const { return bound_; }

private:
    bool captured_ = false;
    size_t size_ = 0;
    size_t bound_ = 0;
    char buffer_[384];
    mutable std::string text_;
};

// The frame's trace lines. A line that cannot be written is lost; it never throws and never
// changes the call's result.
void logF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, ...) noexcept __attribute__((format(printf, 7, 8)));
// Begin line: level 901, mode 0, "ZEMOK", "b" and the export's name.
void beginLine(const char* name, int32_t intValue, const char* strValue, const char* message) noexcept;
void beginLine(const char* name, int32_t intValue, const char* strValue, const Msg& message) noexcept;
// End line: level 900, mode 1, "ZEMOK", "e" and the export's name, with the export's own text.
void endLineF(const char* name, int32_t intValue, const char* strValue, const char* format, ...) noexcept
    __attribute__((format(printf, 4, 5)));
// The usual end line: "returned=(%d)'%s'" with the result and its text.
void endLine(const char* name, int32_t intValue, const char* strValue, int32_t result) noexcept;

// The table name under numLogico, copied so that it outlives an operation that closes the
// number; "" when even the copy cannot be made.
std::string tableOf(int32_t numLogico) noexcept;

// Runs op and turns any escaping exception into a result code: no C++ exception may
// cross an export.
template <typename Op>
int32_t guarded(const char* name, Op&& op) noexcept {
    try {
        return op();
    } catch (const std::bad_alloc&) {
        logF(100, 1, "ZEMOK", name, -1, "", "ERRORE GPF *** out of memory");
        return 5558;
    } catch (...) {
        logF(100, 1, "ZEMOK", name, -1, "", "ERRORE GPF ***");
        return 5555;
    }
}

// The standard frame for an export about a logical number (numLogico >= -1; -1 for none,
// which traces "" as the table name).
template <typename Message, typename Op>
int32_t framed(const char* name, int32_t numLogico, bool hasNumLogico, const Message& message, Op&& op) noexcept {
    if (!gBackend) return kNotInitialized;
    const std::string table = hasNumLogico ? tableOf(numLogico) : std::string();
    const int32_t iv = hasNumLogico ? numLogico : -1;
    beginLine(name, iv, table.c_str(), message);
    const int32_t result = guarded(name, [&] { return op(*gBackend); });
    endLine(name, iv, table.c_str(), result);
    return result;
}

// The frame of the exports that write their begin line before they look for the instance:
// without one they return 5104 after that line, with no end line.
template <typename Message, typename Op>
int32_t framedBeginFirst(const char* name, int32_t intValue, const char* strValue, const Message& message,
                         Op&& op) noexcept {
    beginLine(name, intValue, strValue, message);
    if (!gBackend) return kNotInitialized;
    const int32_t result = guarded(name, [&] { return op(*gBackend); });
    endLine(name, intValue, strValue, result);
    return result;
}

}  // namespace frame
