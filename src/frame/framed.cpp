#include "frame/framed.h"

#include <cstring>

#include "util/namepool.h"

namespace frame {

namespace {

void logV(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, va_list args) noexcept {
    if (!takes(level)) return;
    try {
        gTraceLog->LogV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    } catch (...) {
        // The line is lost; the call goes on.
    }
}

}  // namespace

std::string Msg::text() const noexcept {
    std::string text;
    try {
        // The formatted text is never longer than the format's bound and its texts; the message
        // of a line has at most 39999 characters.
        size_t length = values_.bound;
        for (unsigned i = 0; i < values_.count; ++i)
            if (values_.textMask & (1u << i)) {
                size_t n = 0;
                values_.text(i, n);
                length += n;
            }
        const size_t room = length < 40000 ? length + 1 : 40000;
        text.resize(room);
        lazyformat::Sink m{text.data(), text.data() + room - 1};
        lazyformat::render(m, values_);
        text.resize(static_cast<size_t>(m.p - text.data()));
    } catch (...) {
        text.clear();
    }
    return text;
}

void logF(int32_t level, int mode, const char* argument, const char* codeLocation, int32_t intValue,
          const char* strValue, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    logV(level, mode, argument, codeLocation, intValue, strValue, format, args);
    va_end(args);
}

void frameLineGeneral(int32_t level, int mode, char prefix, Name name, int32_t intValue, const char* strValue,
                      const lazyformat::Values& message, bool cutLong) noexcept {
    try {
        gTraceLog->LogValues(level, mode, "ZEMOK", prefix, name.text, intValue, strValue, message, cutLong);
    } catch (...) {
        // The line is lost; the call goes on.
    }
}

void endLineGeneral(Name name, int32_t intValue, const char* strValue, int32_t result) noexcept {
    frameLineGeneral(900, 1, 'e', name, intValue, strValue, endMessage(result), false);
}

void beginLine(Name name, int32_t intValue, const char* strValue, const char* message) noexcept {
    if (!takes(901)) return;
    frameLine(901, 0, 'b', name, intValue, strValue, lazyformat::Values("%s", message ? message : ""), true);
}

void TableName::copy(int32_t numLogico) noexcept {
    try {
        const char* name = gBackend ? gBackend->tableNameOf(numLogico) : "(null)";
        if (namepool::contains(name))
            pooled_ = name;
        else
            name_.emplace().assign(name, std::strlen(name));
    } catch (...) {
        // Out of memory for a long name: the lines show "" (the object is as default-made).
    }
}

}  // namespace frame
