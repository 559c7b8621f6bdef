#include "frame/framed.h"

namespace frame {

namespace {

void logV(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, va_list args) noexcept {
    if (!gTraceLog || gTraceLog->CheckLevel(level) != log2File::kProceed) return;
    try {
        gTraceLog->LogV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    } catch (...) {
        // The line is lost; the call goes on.
    }
}

// "b" or "e" and the export's name; export names are short, a longer one is cut.
struct Location {
    Location(char prefix, const char* name) noexcept { std::snprintf(text, sizeof text, "%c%s", prefix, name); }
    char text[64];
};

}  // namespace

Msg::Msg(const char* format, ...) noexcept {
    // Skip the formatting when no begin line can be written.
    if (!gTraceLog || gTraceLog->CheckLevel(901) != log2File::kProceed) return;
    va_list args;
    va_start(args, format);
    try {
        char small[512];
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
            text_.assign(small, static_cast<size_t>(n));
        } else if (n > 0) {
            text_.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(text_.data(), text_.size(), format, args);
            text_.resize(static_cast<size_t>(n));
        }
    } catch (...) {
        text_.clear();
    }
    va_end(args);
}

void logF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    logV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    va_end(args);
}

void beginLine(const char* name, int32_t intValue, const char* strValue, const char* message) noexcept {
    if (!gTraceLog || gTraceLog->CheckLevel(901) != log2File::kProceed) return;
    try {
        // Written as given: a statement longer than a line is cut, not dropped.
        gTraceLog->Log(901, 0, "ZEMOK", Location('b', name).text, intValue, strValue, message);
    } catch (...) {
    }
}

void endLineF(const char* name, int32_t intValue, const char* strValue, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    logV(900, 1, "ZEMOK", Location('e', name).text, intValue, strValue, format, args);
    va_end(args);
}

void endLine(const char* name, int32_t intValue, const char* strValue, int32_t result) noexcept {
    endLineF(name, intValue, strValue, "returned=(%d)'%s'", result, errorText(result));
}

std::string tableOf(int32_t numLogico) noexcept {
    try {
        return gBackend ? std::string(gBackend->tableNameOf(numLogico)) : std::string("(null)");
    } catch (...) {
        return std::string();
    }
}

}  // namespace frame
