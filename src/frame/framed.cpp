#include "frame/framed.h"

namespace frame {

Msg::Msg(const char* format, ...) {
    // Skip the formatting when no begin line can be written.
    if (!gTraceLog || gTraceLog->CheckLevel(901) != log2File::kProceed) return;
    va_list args;
    va_start(args, format);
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
    va_end(args);
}

}  // namespace frame
