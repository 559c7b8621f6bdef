// The server connection carries UTF-8; the library works in the Windows code page (1252, as the
// server's latin1 character set has it: the five bytes 1252 leaves undefined stand for the
// control characters of the same number). Statements go out converted to UTF-8 and values come
// back converted to the Windows page; a value with a character the page has not is marked, so
// that nobody takes the converted text for the server's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace utf8 {

// True when every byte is below 0x80: such a text is the same in both encodings. Eight bytes at
// a time (a byte of 0x80 or above has its top bit set); a short rest is read in pieces of four,
// two and one, never past the text.
inline bool isAscii(const char* text, size_t n) {
    constexpr uint64_t kTopBits = 0x8080808080808080ULL;
    uint64_t any = 0;
    if (n >= 8) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, text + i, 8);
            any |= w;
        }
        if (i < n) {  // the last eight bytes, overlapping the ones read
            uint64_t w;
            std::memcpy(&w, text + n - 8, 8);
            any |= w;
        }
        return (any & kTopBits) == 0;
    }
    size_t i = 0;
    if (n & 4) {
        uint32_t w;
        std::memcpy(&w, text, 4);
        any = w;
        i = 4;
    }
    if (n & 2) {
        uint16_t w;
        std::memcpy(&w, text + i, 2);
        any |= w;
        i += 2;
    }
    if (n & 1) any |= static_cast<unsigned char>(text[i]);
    return (any & kTopBits) == 0;
}

// Windows-page bytes as UTF-8, appended to out. Every byte has a character.
void fromWindows(const char* text, size_t n, std::string& out);

// UTF-8 as Windows-page bytes, appended to out; a character the page has not, or a byte that is
// not UTF-8, becomes '?'. False when that happened (the text is not the server's exactly).
bool toWindows(const char* text, size_t n, std::string& out);

}  // namespace utf8
