// A printf-style message kept as its format and values and formatted only when someone reads
// it: lines that only go to the error history are rarely read, so they are not formatted when
// written. Handles the conversions the library's trace texts use (d i u x X c s p %, flags "-"
// and "0", a width, lengths l ll z); a format with anything else is formatted at once instead.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace lazyformat {

// Bounded writer; text past the end is cut and remembered as an overflow.
struct Sink {
    char* p;
    char* end;
    bool overflow = false;
    void put(char c) {
        if (p < end)
            *p++ = c;
        else
            overflow = true;
    }
    void put(const char* s, size_t n);
};

// Writes a captured message into out: the format (with its NUL), then each value in order (a
// text with its NUL, a number as 8 raw bytes). False when the format cannot be captured.
// bound receives a length that the formatted text cannot exceed.
bool capture(Sink& out, const char* format, va_list args, size_t& bound);
// A plain text as a captured message ("%s" and the text).
void captureText(Sink& out, const char* text);
// Formats a captured message as vsnprintf would have; returns the end of the captured bytes.
const char* render(Sink& out, const char* captured);

}  // namespace lazyformat
