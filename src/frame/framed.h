// The begin/end protocol shared by the exports: the initialised test, a begin line at level
// 901, the back-end operation, an end line at level 900 with the result and its text.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "backend/SqlForAbal.h"
#include "frame/errors.h"
#include "frame/state.h"
#include "log/lazyformat.h"
#include "log/log2File.h"
#include "util/printf_format.h"
#include "util/strutil.h"

namespace frame {

constexpr int32_t kNotInitialized = 5104;

// An export's name as its trace lines give it: a literal, kept by pointer in the lines that the
// error history keeps for later.
struct Name {
    consteval Name(const char* literal) : text(literal) {}
    const char* text;
};

// A trace message: a literal format, checked against its values when the program is compiled,
// and the values. Nothing is formatted until the line is written to the file or read from the
// error history (a line only kept in the history usually never is).
class Msg {
public:
    template <typename... A>
    Msg(lazyformat::Format<std::type_identity_t<A>...> format, A... args) noexcept : values_(format, args...) {}
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    // The formatted text ("" when memory runs out).
    std::string text() const noexcept;
    const lazyformat::Values& values() const { return values_; }

private:
    lazyformat::Values values_;
};

// The text of a result code in a trace message, looked up only when the line is formatted.
inline lazyformat::CodeText resultText(int32_t code) { return lazyformat::CodeText{code, errorText}; }

// Would the trace log take a line at this level?
inline bool takes(int32_t level) { return gTraceLog && gTraceLog->Takes(level); }

// The frame's trace lines. A line that cannot be written is lost; it never throws and never
// changes the call's result.
void logF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, ...) noexcept PIRASQL_PRINTF_FORMAT(7, 8);
// One frame line, through the trace log's usual path (the short way when only the history
// takes it).
void frameLineGeneral(int32_t level, int mode, char prefix, Name name, int32_t intValue, const char* strValue,
                      const lazyformat::Values& message, bool cutLong) noexcept;
[[gnu::always_inline]] inline void frameLine(int32_t level, int mode, char prefix, Name name, int32_t intValue,
                                             const char* strValue, const lazyformat::Values& message,
                                             bool cutLong) noexcept {
    if (gTraceLog && gTraceLog->KeepValuesShort(level, "ZEMOK", prefix, name.text, intValue, strValue, message) ==
                         log2File::kTakeGeneral)
        frameLineGeneral(level, mode, prefix, name, intValue, strValue, message, cutLong);
}
// Begin line: level 901, mode 0, "ZEMOK", "b" and the export's name. A message longer than a
// line is cut, not dropped.
void beginLine(Name name, int32_t intValue, const char* strValue, const char* message) noexcept;
[[gnu::always_inline]] inline void beginLine(Name name, int32_t intValue, const char* strValue,
                                             const Msg& message) noexcept {
    frameLine(901, 0, 'b', name, intValue, strValue, message.values(), true);
}
// End line: level 900, mode 1, "ZEMOK", "e" and the export's name, with the export's own text.
// Through the trace log's usual path the message is made again from its values, so that the
// short way's own never needs an address.
template <typename... A>
[[gnu::noinline]] void endLineFGeneral(Name name, int32_t intValue, const char* strValue,
                                       lazyformat::Format<std::type_identity_t<A>...> format, A... args) noexcept {
    frameLineGeneral(900, 1, 'e', name, intValue, strValue, lazyformat::Values(format, args...), false);
}
template <typename... A>
[[gnu::always_inline]] inline void endLineF(Name name, int32_t intValue, const char* strValue,
                                            lazyformat::Format<std::type_identity_t<A>...> format, A... args) noexcept {
    if (gTraceLog && gTraceLog->KeepValuesShort(900, "ZEMOK", 'e', name.text, intValue, strValue,
                                                lazyformat::Values(format, args...)) == log2File::kTakeGeneral)
        endLineFGeneral<A...>(name, intValue, strValue, format, args...);
}
// The usual end line: "returned=(%d)'%s'" with the result and its text.
inline lazyformat::Values endMessage(int32_t result) noexcept {
    return lazyformat::Values("returned=(%d)'%s'", result, resultText(result));
}
// The usual end line through the trace log's usual path; the message is made again there, so
// that the short way's own never needs an address.
void endLineGeneral(Name name, int32_t intValue, const char* strValue, int32_t result) noexcept;
[[gnu::always_inline]] inline void endLine(Name name, int32_t intValue, const char* strValue, int32_t result) noexcept {
    if (gTraceLog && gTraceLog->KeepValuesShort(900, "ZEMOK", 'e', name.text, intValue, strValue, endMessage(result)) ==
                         log2File::kTakeGeneral)
        endLineGeneral(name, intValue, strValue, result);
}

// The table name under numLogico, kept so that it outlives an operation that closes the
// number: a pooled name is never freed, any other is copied (without allocation for the usual
// short names; "" when even the copy cannot be made).
class TableName {
public:
    explicit TableName(int32_t numLogico) noexcept {
        if (gBackend)
            if (const TableDef* t = gBackend->findTable(numLogico))
                if ((pooled_ = t->tableName.pooled())) return;
        copy(numLogico);
    }
    TableName() noexcept = default;
    const char* c_str() const { return pooled_ ? pooled_ : name_ ? name_->c_str() : ""; }

private:
    void copy(int32_t numLogico) noexcept;
    const char* pooled_ = nullptr;
    std::optional<ShortText<64>> name_;
};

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
int32_t framed(Name name, int32_t numLogico, bool hasNumLogico, const Message& message, Op&& op) noexcept {
    if (!gBackend) return kNotInitialized;
    const TableName table = hasNumLogico ? TableName(numLogico) : TableName();
    // The same text for both lines: found once.
    const char* const tableText = table.c_str();
    const int32_t iv = hasNumLogico ? numLogico : -1;
    beginLine(name, iv, tableText, message);
    const int32_t result = guarded(name.text, [&] { return op(*gBackend); });
    endLine(name, iv, tableText, result);
    return result;
}

// The frame of the exports that write their begin line before they look for the instance:
// without one they return 5104 after that line, with no end line.
template <typename Message, typename Op>
int32_t framedBeginFirst(Name name, int32_t intValue, const char* strValue, const Message& message, Op&& op) noexcept {
    beginLine(name, intValue, strValue, message);
    if (!gBackend) return kNotInitialized;
    const int32_t result = guarded(name.text, [&] { return op(*gBackend); });
    endLine(name, intValue, strValue, result);
    return result;
}

}  // namespace frame
