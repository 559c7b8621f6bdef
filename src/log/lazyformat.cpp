#include "log/lazyformat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lazyformat {

namespace {

// Parses the conversion after a "%"; null when it is not one this file handles.
const char* parseConversion(const char* f, Conversion& s) {
    for (;; ++f) {
        if (*f == '-')
            s.left = true;
        else if (*f == '0')
            s.zero = true;
        else
            break;
    }
    if (*f == '*') {
        s.starWidth = true;
        ++f;
    } else {
        while (*f >= '0' && *f <= '9') {
            s.width = s.width * 10 + (*f - '0');
            if (s.width > 1000) return nullptr;
            ++f;
        }
    }
    if (*f == 'l') {
        s.length = 1;
        if (*++f == 'l') {
            s.length = 2;
            ++f;
        }
    } else if (*f == 'z') {
        s.length = 3;
        ++f;
    }
    switch (*f) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            break;
        case '%':
            if (s.starWidth) return nullptr;
            [[fallthrough]];
        case 'c':
        case 's':
        case 'p':
            if (s.length != 0) return nullptr;
            break;
        default:
            return nullptr;
    }
    s.conversion = *f;
    return f + 1;
}

void putRaw(Sink& out, uint64_t v) {
    char b[8];
    std::memcpy(b, &v, 8);
    out.put(b, 8);
}

uint64_t getRaw(const char*& p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    p += 8;
    return v;
}

void pad(Sink& out, size_t n, char c) {
    const size_t room = static_cast<size_t>(out.end - out.p);
    if (n > room) {
        n = room;
        out.overflow = true;
    }
    std::memset(out.p, c, n);
    out.p += n;
}

// printf's reading of a "*" width: a negative one means "-" and its magnitude.
void applyStarWidth(Conversion& s, int64_t width) {
    if (width < 0) {
        s.left = true;
        width = -width;
    }
    // Nothing wider than a line is ever kept (see capture's bound), and a sink is never wider.
    s.width = width > 1000000 ? 1000000 : static_cast<int>(width);
}

// A field of text with the width and "-" of its conversion.
inline void putField(Sink& out, const Conversion& s, const char* text, size_t n, bool zeroAllowed) {
    if (s.width == 0) {
        out.put(text, n);
        return;
    }
    size_t w = static_cast<size_t>(s.width);
    if (n >= w || s.left) {
        out.put(text, n);
        if (n < w) pad(out, w - n, ' ');
        return;
    }
    if (s.zero && zeroAllowed) {
        // Zeros go after the sign.
        if (n > 0 && text[0] == '-') {
            out.put('-');
            pad(out, w - n, '0');
            out.put(text + 1, n - 1);
            return;
        }
        pad(out, w - n, '0');
    } else {
        pad(out, w - n, ' ');
    }
    out.put(text, n);
}

// The decimal digits of u, written backwards so that they end at t; returns where they begin.
inline char* decimalDigits(char* t, uint64_t u) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (u >= 100) {
        const auto pair = static_cast<unsigned>(u % 100);
        u /= 100;
        t -= 2;
        std::memcpy(t, kPairs + 2 * pair, 2);
    }
    if (u >= 10) {
        t -= 2;
        std::memcpy(t, kPairs + 2 * u, 2);
    } else {
        *--t = static_cast<char>('0' + u);
    }
    return t;
}

void putNumber(Sink& out, const Conversion& s, uint64_t raw) {
    char tmp[24];
    char* t = tmp + sizeof tmp;
    if (s.conversion == 'x' || s.conversion == 'X') {
        const char* digits = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
            *--t = digits[raw & 15];
            raw >>= 4;
        } while (raw);
    } else if (s.conversion == 'd' || s.conversion == 'i') {
        const auto v = static_cast<int64_t>(raw);
        t = decimalDigits(t, v < 0 ? 0 - raw : raw);
        if (v < 0) *--t = '-';
    } else {
        t = decimalDigits(t, raw);
    }
    putField(out, s, t, static_cast<size_t>(tmp + sizeof tmp - t), true);
}

// A text value: a tag, then the text with its NUL or (for a constant text) its address.
constexpr char kTextInline = 0;
constexpr char kTextAddress = 1;

// n: the text's length; a text that is not terminated there is copied.
void putTextValue(Sink& out, const char* text, size_t n, const ConstantTexts* constants, bool terminated = true) {
    if (terminated && constants && constants->contains(text)) {
        out.put(kTextAddress);
        putRaw(out, reinterpret_cast<uintptr_t>(text));
    } else {
        out.put(kTextInline);
        out.put(text, n);
        out.put('\0');
    }
}

}  // namespace

bool capture(Sink& out, const char* format, va_list args, size_t& bound, const ConstantTexts* constants) {
    out.put(format, std::strlen(format) + 1);
    return captureValues(out, format, args, bound, constants);
}

bool captureValues(Sink& out, const char* format, va_list args, size_t& bound, const ConstantTexts* constants) {
    bound = 0;
    const char* f = format;
    for (; *f;) {
        if (*f++ != '%') continue;
        Conversion s;
        f = parseConversion(f, s);
        if (!f) return false;
        if (s.starWidth) {
            const int width = va_arg(args, int);
            putRaw(out, static_cast<uint64_t>(static_cast<int64_t>(width)));
            applyStarWidth(s, width);
        }
        // A number takes at most 24 characters; each conversion at least its width.
        bound += static_cast<size_t>(s.width) + 24;
        switch (s.conversion) {
            case '%':
                break;
            case 's': {
                const char* text = va_arg(args, const char*);
                if (!text) text = "(null)";
                size_t n = std::strlen(text);
                bound += n;
                putTextValue(out, text, n, constants);
                break;
            }
            case 'p':
                putRaw(out, reinterpret_cast<uintptr_t>(va_arg(args, void*)));
                break;
            case 'c':
                putRaw(out, static_cast<unsigned char>(va_arg(args, int)));
                break;
            default: {
                bool isSigned = s.conversion == 'd' || s.conversion == 'i';
                uint64_t v;
                switch (s.length) {
                    case 1:
                        v = isSigned ? static_cast<uint64_t>(va_arg(args, long)) : va_arg(args, unsigned long);
                        break;
                    case 2:
                        v = isSigned ? static_cast<uint64_t>(va_arg(args, long long))
                                     : va_arg(args, unsigned long long);
                        break;
                    case 3:
                        v = va_arg(args, size_t);
                        break;
                    default:
                        v = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int)))
                                     : va_arg(args, unsigned int);
                }
                putRaw(out, v);
            }
        }
    }
    bound += static_cast<size_t>(f - format);
    return !out.overflow;
}

void captureText(Sink& out, const char* text) {
    out.put("%s", 3);
    putTextValue(out, text, std::strlen(text), nullptr);
}

namespace {

// Values kept in bytes: texts with their NUL, other values as 8 raw bytes.
struct KeptReader {
    const char* p;
    uint64_t number() { return getRaw(p); }
    const char* text(size_t& n) {
        if (*p++ == kTextAddress) {
            const char* t = reinterpret_cast<const char*>(static_cast<uintptr_t>(getRaw(p)));
            n = std::strlen(t);
            return t;
        }
        const char* t = p;
        n = std::strlen(t);
        p += n + 1;
        return t;
    }
};

// Values as given: texts by address, or by number for a CodeText.
struct DirectReader {
    const Values& values;
    unsigned i = 0;
    uint64_t number() { return values.v[i++]; }
    const char* text(size_t& n) { return values.text(i++, n); }
};

// Values read from a va_list as captureValues reads them: numbers widened to 64 bits, a null
// text as "(null)".
struct VaReader {
    va_list args;
    explicit VaReader(va_list given) { va_copy(args, given); }
    ~VaReader() { va_end(args); }
    VaReader(const VaReader&) = delete;
    VaReader& operator=(const VaReader&) = delete;
    uint64_t star() { return static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int))); }
    uint64_t plainInt(bool isSigned) {
        return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int))) : va_arg(args, unsigned int);
    }
    uint64_t number(const Conversion& s) {
        switch (s.conversion) {
            case 'c':
                return static_cast<unsigned char>(va_arg(args, int));
            case 'p':
                return reinterpret_cast<uintptr_t>(va_arg(args, void*));
            default:
                break;
        }
        const bool isSigned = s.conversion == 'd' || s.conversion == 'i';
        switch (s.length) {
            case 1:
                return isSigned ? static_cast<uint64_t>(va_arg(args, long)) : va_arg(args, unsigned long);
            case 2:
                return isSigned ? static_cast<uint64_t>(va_arg(args, long long)) : va_arg(args, unsigned long long);
            case 3:
                return va_arg(args, size_t);
            default:
                return isSigned ? static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int)))
                                : va_arg(args, unsigned int);
        }
    }
    const char* text(size_t& n) {
        const char* t = va_arg(args, const char*);
        if (!t) t = "(null)";
        n = std::strlen(t);
        return t;
    }
};

// The readers of values already widened: the conversion does not change how a value is read.
// A pointer as the C library prints it with %p, so that the kept and the composed forms of a
// line read the same on every platform. Where that is "0x" and lowercase hexadecimal digits (the
// library asks once), a pointer other than null is written here; null and any other form come
// from the C library itself. Returns the length (tmp has room for kPointerRoom bytes).
constexpr size_t kPointerRoom = 32;
size_t pointerText(char* tmp, uintptr_t value) {
    static const bool plainHex = [] {
        char probe[32];
        const int n = std::snprintf(probe, sizeof probe, "%p", reinterpret_cast<void*>(uintptr_t{0x1a2b3c}));
        return n == 8 && std::memcmp(probe, "0x1a2b3c", 8) == 0;
    }();
    if (plainHex && value != 0) {
        const auto v = static_cast<uint64_t>(value);
        const auto n = static_cast<size_t>(64 - __builtin_clzll(v) + 3) / 4;
        tmp[0] = '0';
        tmp[1] = 'x';
        uint64_t rest = v;
        for (size_t i = n + 1; i >= 2; --i) {
            tmp[i] = "0123456789abcdef"[rest & 15];
            rest >>= 4;
        }
        return n + 2;
    }
    const int n = std::snprintf(tmp, kPointerRoom, "%p", reinterpret_cast<void*>(value));
    return n > 0 ? std::min(static_cast<size_t>(n), kPointerRoom - 1) : 0;
}

template <typename Reader>
uint64_t starOf(Reader& values) {
    if constexpr (requires { values.star(); })
        return values.star();
    else
        return values.number();
}
template <typename Reader>
uint64_t numberOf(Reader& values, const Conversion& s) {
    if constexpr (requires { values.number(s); })
        return values.number(s);
    else
        return values.number();
}

// Writes one conversion with its value (the "*" width read first).
template <typename Reader>
void putConversion(Sink& out, Conversion s, Reader& values) {
    if (s.starWidth) applyStarWidth(s, static_cast<int64_t>(starOf(values)));
    switch (s.conversion) {
        case '%':
            out.put('%');
            break;
        case 's': {
            size_t n = 0;
            const char* t = values.text(n);
            putField(out, s, t, n, false);
            break;
        }
        case 'c': {
            char c = static_cast<char>(numberOf(values, s));
            putField(out, s, &c, 1, false);
            break;
        }
        case 'p': {
            char tmp[kPointerRoom];
            const size_t n = pointerText(tmp, static_cast<uintptr_t>(numberOf(values, s)));
            putField(out, s, tmp, std::min(n, sizeof tmp - 1), false);
            break;
        }
        default: {
            uint64_t v = numberOf(values, s);
            // A narrower value was widened when captured; print it at its own width.
            const size_t bytes = s.length == 2 ? 8 : s.length == 1 ? sizeof(long) : s.length == 3 ? sizeof(size_t) : 4;
            if (bytes == 4 && s.conversion != 'd' && s.conversion != 'i') v = static_cast<uint32_t>(v);
            putNumber(out, s, v);
        }
    }
}

// False when the format has a conversion this file does not handle (what came before it is
// written).
template <typename Reader>
bool renderWith(Sink& out, const char* format, Reader& values) {
    for (const char* f = format; *f;) {
        const char* literal = f;
        f += std::strcspn(f, "%");
        out.put(literal, static_cast<size_t>(f - literal));
        if (!*f) break;
        ++f;
        Conversion s;
        // Most conversions are a bare letter.
        if (*f == 'd' || *f == 's' || *f == 'u') {
            s.conversion = *f++;
        } else {
            f = parseConversion(f, s);
            if (!f) return false;  // a captured format was checked when captured
        }
        putConversion(out, s, values);
    }
    return true;
}

// The value of a bare %d (isSigned) or %u: an int.
template <typename Reader>
uint64_t plainIntOf(Reader& values, bool isSigned) {
    if constexpr (requires { values.plainInt(isSigned); })
        return values.plainInt(isSigned);
    else
        return values.number();
}

// An int's value printed with %d (signed) or %u, in decimal digits straight into out.
inline void putPlainDecimal(Sink& out, uint64_t raw, bool isSigned) {
    // Read as printf reads an int: a value widened from 32 bits.
    const bool negative = isSigned && static_cast<int64_t>(raw) < 0;
    const uint64_t u = negative ? 0 - raw : isSigned ? raw : static_cast<uint32_t>(raw);
    if (out.end - out.p < 24) {
        char tmp[24];
        char* t = decimalDigits(tmp + sizeof tmp, u);
        if (negative) *--t = '-';
        out.put(t, static_cast<size_t>(tmp + sizeof tmp - t));
        return;
    }
    if (negative) *out.p++ = '-';
    size_t n = 1;
    for (uint64_t rest = u; rest >= 10; rest /= 10) ++n;
    out.p += n;
    decimalDigits(out.p, u);
}

template <typename Reader>
void renderCompiled(Sink& out, const Compiled& c, Reader& values) {
    for (uint32_t i = 0; i < c.steps; ++i) {
        const Compiled::Step& step = c.step[i];
        out.put(c.format + step.literalFrom, step.literalLength);
        switch (step.plain) {
            case Compiled::kPlainSigned:
            case Compiled::kPlainUnsigned:
                putPlainDecimal(out, plainIntOf(values, step.plain == Compiled::kPlainSigned),
                                step.plain == Compiled::kPlainSigned);
                break;
            case Compiled::kPlainPointer:
                if (static_cast<size_t>(out.end - out.p) >= kPointerRoom) {
                    out.p += pointerText(out.p, static_cast<uintptr_t>(numberOf(values, step.conversion)));
                    break;
                }
                putConversion(out, step.conversion, values);
                break;
            case Compiled::kPlainText: {
                size_t n = 0;
                const char* t = values.text(n);
                out.put(t, n);
                break;
            }
            default:
                putConversion(out, step.conversion, values);
        }
    }
    out.put(c.format + c.tailFrom, c.tailLength);
}

}  // namespace

const char* render(Sink& out, const char* captured) {
    KeptReader values{captured + std::strlen(captured) + 1};
    renderWith(out, captured, values);
    return values.p;
}

void render(Sink& out, const Values& values) {
    DirectReader reader{values};
    renderWith(out, values.format, reader);
}

void renderKept(Sink& out, const char* format, const char* kept) {
    KeptReader values{kept};
    renderWith(out, format, values);
}

bool renderV(Sink& out, const char* format, va_list args) {
    VaReader values(args);
    return renderWith(out, format, values);
}

bool compile(const char* format, Compiled& out) {
    out.format = format;
    out.steps = 0;
    const char* f = format;
    const char* literal = format;
    for (; *f;) {
        if (*f != '%') {
            ++f;
            continue;
        }
        Conversion s;
        const char* next = parseConversion(f + 1, s);
        if (!next || out.steps == Compiled::kMaxSteps || next - format > UINT16_MAX) return false;
        Compiled::Step& step = out.step[out.steps++];
        step.literalFrom = static_cast<uint16_t>(literal - format);
        step.literalLength = static_cast<uint16_t>(f - literal);
        step.conversion = s;
        const bool bare = !s.left && !s.zero && !s.starWidth && s.width == 0 && s.length == 0;
        step.plain = !bare                                        ? Compiled::kNotPlain
                     : s.conversion == 'd' || s.conversion == 'i' ? Compiled::kPlainSigned
                     : s.conversion == 'u'                        ? Compiled::kPlainUnsigned
                     : s.conversion == 's'                        ? Compiled::kPlainText
                     : s.conversion == 'p'                        ? Compiled::kPlainPointer
                                                                  : Compiled::kNotPlain;
        f = literal = next;
    }
    if (f - format > UINT16_MAX) return false;
    out.tailFrom = static_cast<uint16_t>(literal - format);
    out.tailLength = static_cast<uint16_t>(f - literal);
    return true;
}

void render(Sink& out, const Compiled& format, const Values& values) {
    DirectReader reader{values};
    renderCompiled(out, format, reader);
}

void renderV(Sink& out, const Compiled& format, va_list args) {
    VaReader values(args);
    renderCompiled(out, format, values);
}

size_t keep(Sink& out, const Values& values, const ConstantTexts* constants) {
    size_t texts = 0;
    for (unsigned i = 0; i < values.count; ++i) {
        if (values.textMask & (1u << i)) {
            size_t n = 0;
            const char* t = values.text(i, n);
            texts += n;
            putTextValue(out, t, n, constants, !(values.boundedMask & (1u << i)));
        } else {
            putRaw(out, values.v[i]);
        }
    }
    return texts;
}

}  // namespace lazyformat
