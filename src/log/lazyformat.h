// A printf-style message kept as its format and values and formatted only when someone reads
// it: lines that only go to the error history are rarely read, so they are not formatted when
// written. Handles the conversions the library's trace texts use (d i u x X c s p %, flags "-"
// and "0", a width, lengths l ll z); a format with anything else is formatted at once instead.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace lazyformat {

// Copies the first and the last W bytes of n (at least W), which may overlap: every byte of n.
template <size_t W>
inline void copyEnds(char* dst, const char* src, size_t n) {
    char a[W], b[W];
    __builtin_memcpy(a, src, W);
    __builtin_memcpy(b, src + n - W, W);
    __builtin_memcpy(dst, a, W);
    __builtin_memcpy(dst + n - W, b, W);
}

// Copies n bytes: the few bytes of a trace text's piece without a call, more through memcpy.
inline void copyBytes(char* dst, const char* src, size_t n) {
    if (n > 32) {
        __builtin_memcpy(dst, src, n);
    } else if (n >= 16) {
        copyEnds<16>(dst, src, n);
    } else if (n >= 8) {
        copyEnds<8>(dst, src, n);
    } else if (n >= 4) {
        copyEnds<4>(dst, src, n);
    } else if (n > 0) {
        const char a = src[0], b = src[n / 2], c = src[n - 1];
        dst[0] = a;
        dst[n / 2] = b;
        dst[n - 1] = c;
    }
}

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
    void put(const char* s, size_t n) {
        size_t room = static_cast<size_t>(end - p);
        if (n > room) {
            n = room;
            overflow = true;
        }
        copyBytes(p, s, n);
        p += n;
    }
    // A text with its NUL.
    void putText(const char* s) { put(s, __builtin_strlen(s) + 1); }
};

// Address ranges whose texts never change while the library is loaded (its own literals): a
// text there is kept by its address instead of copied.
struct ConstantTexts {
    static constexpr int kMaxRanges = 4;
    // Range i is [begin[i], begin[i] + size[i]); a range not in use has no size.
    uintptr_t begin[kMaxRanges] = {};
    uintptr_t size[kMaxRanges] = {};
    int count = 0;
    // Adds [from, to) while there is room.
    void add(uintptr_t from, uintptr_t to) {
        if (count == kMaxRanges || to <= from) return;
        begin[count] = from;
        size[count] = to - from;
        ++count;
    }
    // One subtraction and comparison a range (an address below a range wraps far past it); the
    // first range, which usually holds everything, is looked at before the count.
    bool contains(const void* text) const {
        const auto a = reinterpret_cast<uintptr_t>(text);
        if (a - begin[0] < size[0]) return true;
        for (int i = 1; i < count; ++i)
            if (a - begin[i] < size[i]) return true;
        return false;
    }
};

// A conversion of a format: flags, width, length modifier and letter.
struct Conversion {
    bool left = false, zero = false;
    bool starWidth = false;  // "*": the width is the value before the conversion's own
    int width = 0;
    int length = 0;  // 0 int, 1 long, 2 long long, 3 size_t
    char conversion = 0;
};

// A format read once into its literal pieces and conversions, so that formatting it again
// parses nothing. The format's text must stay as it is while this is used.
struct Compiled {
    static constexpr uint32_t kMaxSteps = 16;
    // The usual conversions, without flags, width or length: formatted the short way.
    enum Plain : uint8_t { kNotPlain, kPlainSigned, kPlainUnsigned, kPlainText, kPlainPointer };
    struct Step {
        uint16_t literalFrom;  // the literal text before the conversion, in the format
        uint16_t literalLength;
        Plain plain;
        Conversion conversion;
    };
    const char* format = nullptr;
    uint32_t steps = 0;
    Step step[kMaxSteps];
    uint16_t tailFrom = 0;  // the literal text after the last conversion
    uint16_t tailLength = 0;
};
// Reads format into out; false when it has a conversion that render does not handle, more
// conversions than a Compiled holds, or is too long.
bool compile(const char* format, Compiled& out);

// Writes a captured message into out: the format (with its NUL), then each value in order (a
// text as a tag byte and then either the text with its NUL or its address in 8 raw bytes, a
// number as 8 raw bytes). False when the format cannot be captured. bound receives a length
// that the formatted text cannot exceed.
bool capture(Sink& out, const char* format, va_list args, size_t& bound, const ConstantTexts* constants = nullptr);
// The same without the format, which the caller keeps itself (renderKept formats the values).
bool captureValues(Sink& out, const char* format, va_list args, size_t& bound,
                   const ConstantTexts* constants = nullptr);
// A plain text as a captured message ("%s" and the text).
void captureText(Sink& out, const char* text);
// Formats a captured message as vsnprintf would have; returns the end of the captured bytes.
const char* render(Sink& out, const char* captured);
// Formats a printf format and its arguments as vsnprintf would, when the format uses only the
// conversions above; false otherwise (out then holds a part of the text).
bool renderV(Sink& out, const char* format, va_list args);

// ---- Messages whose format is a literal -------------------------------------------------------
// The format is checked against the values' types when the program is compiled, and kept by
// pointer; the values are kept as they are (texts by pointer) until the line is written or kept.

// A text that a function gives for a number (a result code's text): kept as the number, and
// asked of the function only when the message is formatted. One function per message.
struct CodeText {
    int32_t code;
    const char* (*textOf)(int32_t);
};

// The bytes of a buffer up to its first zero byte, but at most max of them: printed with %s as
// the text they make.
struct Bounded {
    const char* text;
    size_t max;
};

enum class Kind : uint8_t { Int32, Int64, Text, Pointer, CodeText, Bounded, Other };

template <typename T>
consteval Kind kindOf() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, CodeText>)
        return Kind::CodeText;
    else if constexpr (std::is_same_v<U, Bounded>)
        return Kind::Bounded;
    else if constexpr (std::is_same_v<U, bool>)
        return Kind::Other;
    else if constexpr (std::is_integral_v<U>)
        return sizeof(U) <= 4 ? Kind::Int32 : Kind::Int64;
    else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        return Kind::Text;
    else if constexpr (std::is_pointer_v<U>)
        return Kind::Pointer;
    else
        return Kind::Other;
}

// Reached only while compiling a format that does not suit its values: a compile error.
inline void formatDoesNotSuitItsValues() {}

constexpr int kMaxValues = 12;

// A literal printf format accepted for values of types A: conversions d i u x X c s p %, flags
// "-" and "0", a width up to 1000 or "*" (an int value before the conversion's own), lengths
// l ll z (for integers of the width they name).
template <typename... A>
struct Format {
    const char* text;
    uint32_t textMask = 0;     // bit i: value i is printed with %s
    uint32_t codeMask = 0;     // bit i: value i is a CodeText
    uint32_t boundedMask = 0;  // bit i: value i is a Bounded
    uint32_t starMask = 0;     // bit i: value i is a "*" width
    size_t bound = 0;          // the formatted length without the texts' own lengths and the "*"
                               // widths cannot exceed it

    consteval Format(const char* format) : text(format) {
        constexpr Kind kinds[] = {kindOf<A>()..., Kind::Other};
        static_assert(sizeof...(A) <= kMaxValues, "too many values for one message");
        size_t n = 0;
        const char* f = format;
        for (; *f;) {
            if (*f++ != '%') continue;
            while (*f == '-' || *f == '0') ++f;
            size_t width = 0;
            const bool star = *f == '*';
            if (star) {
                ++f;
                if (n >= sizeof...(A) || kinds[n] != Kind::Int32) formatDoesNotSuitItsValues();
                starMask |= 1u << n;
                ++n;
            }
            while (!star && *f >= '0' && *f <= '9') width = width * 10 + static_cast<size_t>(*f++ - '0');
            if (width > 1000) formatDoesNotSuitItsValues();
            // The value's width as the length modifier gives it on this platform (long and
            // size_t are 32 bits on 32-bit Windows).
            bool hasLength = true;
            size_t bytes = 4;
            if (*f == 'l') {
                bytes = sizeof(long);
                if (*++f == 'l') {
                    bytes = 8;
                    ++f;
                }
            } else if (*f == 'z') {
                bytes = sizeof(size_t);
                ++f;
            } else {
                hasLength = false;
            }
            const bool wide = bytes == 8;
            const char c = *f++;
            bound += width + 24;
            if (c == '%') {
                if (hasLength || star) formatDoesNotSuitItsValues();
                continue;
            }
            if (n >= sizeof...(A)) formatDoesNotSuitItsValues();
            const Kind k = kinds[n];
            bool fits = false;
            switch (c) {
                case 'd':
                case 'i':
                case 'u':
                case 'x':
                case 'X':
                    fits = k == (wide ? Kind::Int64 : Kind::Int32);
                    break;
                case 'c':
                    fits = !hasLength && k == Kind::Int32;
                    break;
                case 's':
                    fits = !hasLength && (k == Kind::Text || k == Kind::CodeText || k == Kind::Bounded);
                    textMask |= 1u << n;
                    if (k == Kind::CodeText) codeMask |= 1u << n;
                    if (k == Kind::Bounded) boundedMask |= 1u << n;
                    break;
                case 'p':
                    fits = !hasLength && (k == Kind::Text || k == Kind::Pointer);
                    break;
                default:
                    break;
            }
            if (!fits) formatDoesNotSuitItsValues();
            ++n;
        }
        if (n != sizeof...(A)) formatDoesNotSuitItsValues();
        bound += static_cast<size_t>(f - format);
    }
};

// A message as a literal format and its values: numbers widened to 64 bits (a 32-bit one as
// the int printf would have read), texts and pointers as addresses.
struct Values {
    const char* format;
    uint32_t textMask;
    uint32_t codeMask;         // the texts that are CodeText: their number is in v
    uint32_t boundedMask = 0;  // the texts that are Bounded: their most bytes are in limit
    const char* (*textOf)(int32_t) = nullptr;
    uint32_t count;
    size_t bound;
    uint64_t v[kMaxValues];

    // Values kept earlier, as they were (count at most kMaxValues).
    struct Kept {};
    Values(Kept, const char* f, uint32_t mask, uint32_t codes, const char* (*codeText)(int32_t), uint32_t n,
           const uint64_t* kept) noexcept
        : format(f), textMask(mask), codeMask(codes), textOf(codeText), count(n), bound(0) {
        for (unsigned i = 0; i < n && i < static_cast<unsigned>(kMaxValues); ++i) v[i] = kept[i];
    }

    template <typename... A>
    Values(Format<std::type_identity_t<A>...> f, A... args) noexcept
        : format(f.text),
          textMask(f.textMask),
          codeMask(f.codeMask),
          boundedMask(f.boundedMask),
          count(sizeof...(A)),
          bound(f.bound) {
        // Only the first count values are ever read.
        [[maybe_unused]] uint64_t* out = v;
        ((*out++ = raw(args)), ...);
        [[maybe_unused]] unsigned i = 0;
        ((takeExtra(args, i++, f.starMask)), ...);
    }

    // Value i as a text: its pointer, or its CodeText's text; "(null)" for a null pointer. n
    // receives its length (a Bounded text's at most its limit, and not terminated there).
    const char* text(unsigned i, size_t& n) const {
        if (codeMask & (1u << i)) {
            const char* t = textOf(static_cast<int32_t>(v[i]));
            n = __builtin_strlen(t);
            return t;
        }
        const char* t = reinterpret_cast<const char*>(static_cast<uintptr_t>(v[i]));
        if (!t) {
            n = 6;
            return "(null)";
        }
        n = (boundedMask & (1u << i)) ? strnlen(t, limit[i]) : __builtin_strlen(t);
        return t;
    }
    size_t limit[kMaxValues];  // a Bounded text's most bytes

private:
    // What a value adds besides its raw form: the function of a CodeText, the limit of a
    // Bounded, and for a "*" width its room as printf reads it (a negative one pads on the
    // right); nothing wider than a line is ever kept.
    template <typename T>
    void takeExtra(T value, unsigned i, uint32_t starMask) {
        if constexpr (std::is_same_v<T, CodeText>) textOf = value.textOf;
        if constexpr (std::is_same_v<T, Bounded>) limit[i] = value.max;
        if constexpr (std::is_integral_v<T>)
            if (starMask & (1u << i)) {
                const int64_t w = static_cast<int32_t>(value);
                bound += static_cast<size_t>(w < 0 ? (w < -1000000 ? 1000000 : -w) : (w > 1000000 ? 1000000 : w));
            }
    }
    template <typename T>
    static uint64_t raw(T value) {
        if constexpr (std::is_same_v<T, CodeText>)
            return static_cast<uint64_t>(static_cast<int64_t>(value.code));
        else if constexpr (std::is_same_v<T, Bounded>)
            return reinterpret_cast<uintptr_t>(value.text);
        else if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(value);
        else if constexpr (sizeof(T) <= 4)
            return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
        else
            return static_cast<uint64_t>(value);
    }
};

// Formats values as vsnprintf would have formatted them.
void render(Sink& out, const Values& values);
// The same with the format read once (compile): values must have been made with its format, and
// args must suit it.
void render(Sink& out, const Compiled& format, const Values& values);
void renderV(Sink& out, const Compiled& format, va_list args);
// Keeps the values for later as capture does (texts in constants by address). Returns the
// texts' total length (to add to the format's bound).
size_t keep(Sink& out, const Values& values, const ConstantTexts* constants = nullptr);
// Formats values kept by keep() with their format.
void renderKept(Sink& out, const char* format, const char* kept);

}  // namespace lazyformat
