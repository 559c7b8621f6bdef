#include "frame/framed.h"

#include <cstring>

#include "log/lazyformat.h"

namespace frame {

namespace {

bool takes(int32_t level) { return gTraceLog && gTraceLog->CheckLevel(level) == log2File::kProceed; }

void logV(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, va_list args) noexcept {
    if (!takes(level)) return;
    try {
        gTraceLog->LogV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    } catch (...) {
        // The line is lost; the call goes on.
    }
}

// "b" or "e" and the export's name; export names are short, a longer one is cut.
struct Location {
    Location(char prefix, const char* name) noexcept {
        size_t n = std::strlen(name);
        if (n > sizeof text - 2) n = sizeof text - 2;
        text[0] = prefix;
        std::memcpy(text + 1, name, n);
        text[n + 1] = 0;
    }
    char text[64];
};

}  // namespace

Msg::Msg(const char* format, ...) noexcept {
    // Nothing to do when no begin line can be written.
    if (!takes(901)) return;
    va_list args;
    va_start(args, format);
    lazyformat::Sink sink{buffer_, buffer_ + sizeof buffer_};
    va_list copy;
    va_copy(copy, args);
    captured_ = lazyformat::capture(sink, format, copy, bound_) && !sink.overflow;
    va_end(copy);
    if (captured_) {
        size_ = static_cast<size_t>(sink.p - buffer_);
    } else {
        // A long text or an unusual format: formatted now.
        try {
            char small[512];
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
    }
    va_end(args);
}

const char* Msg::c_str() const noexcept {
    if (!captured_) return text_.c_str();
    try {
        // The formatted text is never longer than the bound; the message of a line has at most
        // 39999 characters.
        size_t room = bound_ < 40000 ? bound_ + 1 : 40000;
        text_.resize(room);
        lazyformat::Sink m{text_.data(), text_.data() + room - 1};
        lazyformat::render(m, buffer_);
        text_.resize(static_cast<size_t>(m.p - text_.data()));
    } catch (...) {
        text_.clear();
    }
    return text_.c_str();
}

void logF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    logV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    va_end(args);
}

void beginLine(const char* name, int32_t intValue, const char* strValue, const char* message) noexcept {
    if (!takes(901)) return;
    try {
        // Written as given: a statement longer than a line is cut, not dropped.
        gTraceLog->Log(901, 0, "ZEMOK", Location('b', name).text, intValue, strValue, message);
    } catch (...) {
    }
}

void beginLine(const char* name, int32_t intValue, const char* strValue, const Msg& message) noexcept {
    if (!takes(901)) return;
    if (!message.captured()) {
        beginLine(name, intValue, strValue, message.c_str());
        return;
    }
    try {
        gTraceLog->LogCaptured(901, 0, "ZEMOK", Location('b', name).text, intValue, strValue, message.captured(),
                               message.capturedSize(), message.bound());
    } catch (...) {
    }
}

void endLineF(const char* name, int32_t intValue, const char* strValue, const char* format, ...) noexcept {
    if (!takes(900)) return;
    va_list args;
    va_start(args, format);
    logV(900, 1, "ZEMOK", Location('e', name).text, intValue, strValue, format, args);
    va_end(args);
}

void endLine(const char* name, int32_t intValue, const char* strValue, int32_t result) noexcept {
    if (!takes(900)) return;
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
