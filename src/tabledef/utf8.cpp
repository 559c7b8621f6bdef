/*
 * Converts text between the Windows code page and UTF-8. characterOf maps a page byte to its
 * character and put writes a character as one to three UTF-8 bytes; fromWindows chains the two.
 * toWindows goes the other way: it decodes and checks each sequence, then maps the character back
 * through byteOf, writing '?' for anything it cannot represent. Both functions append to out and
 * never clear it.
 */
#include "tabledef/utf8.h"

#include <cstdint>

namespace utf8 {

namespace {

// The characters of the Windows bytes 0x80..0x9F; the rest of 0x80..0xFF are U+0080..U+00FF.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80..0x9F go through the table, at index byte - 0x80; for example 0x80 gives 0x20AC. Every
// other byte is its own character.
uint32_t characterOf(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte; }

// The Windows byte of a character, or -1 when the page has none.
int byteOf(uint32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    // Linear search of the 32 entries; U+20AC is found at i = 0 and gives 0x80. The five entries
    // that hold their own value (such as 0x0081) come back to the same byte.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return 0x80 + i;
    return -1;
}

void put(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void fromWindows(const char* text, size_t n, std::string& out) {
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) put(characterOf(static_cast<unsigned char>(text[i])), out);
}

bool toWindows(const char* text, size_t n, std::string& out) {
    out.reserve(out.size() + n);
    bool exact = true;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // The length of the sequence and the smallest character it may carry.
        const size_t length = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        // Payload bits of the lead byte. A length of 0 also takes the 0x1F branch, but the
        // sequence is then invalid and c is never used.
        uint32_t c = length == 4 ? b & 0x07 : length == 3 ? b & 0x0F : b & 0x1F;
        // A sequence cut off by the end of the text is invalid.
        bool valid = length != 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (p[i + k] & 0x3F);
        }
        const uint32_t smallest = length == 4 ? 0x10000 : length == 3 ? 0x800 : 0x80;
        // Rejects overlong forms (E0 80 80 gives c = 0, below 0x800), values past U+10FFFF and
        // surrogates. C0 and C1 are already refused as lead bytes.
        valid = valid && c >= smallest && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        // A valid character the page lacks, such as U+4E00, also becomes '?'.
        const int byte = valid ? byteOf(c) : -1;
        if (byte < 0) {
            out += '?';
            exact = false;
        } else {
            out += static_cast<char>(byte);
        }
        // An invalid sequence skips only its lead byte, so the bytes after it are read again as
        // new starts; each stray continuation byte yields its own '?'.
        i += valid ? length : 1;
    }
    return exact;
}

}  // namespace utf8
