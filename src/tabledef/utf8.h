// The server connection carries UTF-8; the library works in the Windows code page (1252, as the
// server's latin1 character set has it: the five bytes 1252 leaves undefined stand for the
// control characters of the same number). Statements go out converted to UTF-8 and values come
// back converted to the Windows page; a value with a character the page has not is marked, so
// that nobody takes the converted text for the server's.
#pragma once

#include <cstddef>
#include <string>

namespace utf8 {

// True when every byte is below 0x80: such a text is the same in both encodings.
bool isAscii(const char* text, size_t n);

// Windows-page bytes as UTF-8, appended to out. Every byte has a character.
void fromWindows(const char* text, size_t n, std::string& out);

// UTF-8 as Windows-page bytes, appended to out; a character the page has not, or a byte that is
// not UTF-8, becomes '?'. False when that happened (the text is not the server's exactly).
bool toWindows(const char* text, size_t n, std::string& out);

}  // namespace utf8
