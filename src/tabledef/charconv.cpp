#include "tabledef/charconv.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

CharConvTable::CharConvTable() {
    for (int i = 0; i < 257; ++i) dosToWin[i] = winToDos[i] = static_cast<unsigned char>(i);
}

bool CharConvTable::build() {
    // Low bytes shift up by one on the way in; DOS 7 and 8 both land on 8, which comes back as 7.
    for (int i = 0; i < 256; ++i) {
        dosToWin[i] = static_cast<unsigned char>(i <= 7 ? i + 1 : i);
        winToDos[i] = static_cast<unsigned char>(i >= 1 && i <= 8 ? i - 1 : i);
    }
    dosToWin[256] = 0;
    winToDos[256] = 0;

    // Bytes 32..255 follow the code pages; 0..31 are never converted.
    platform::oemToAnsi(reinterpret_cast<char*>(dosToWin + 32), 224);
    platform::ansiToOem(reinterpret_cast<char*>(winToDos + 32), 224);

    // The DOS programs keep the euro sign at 0x9B; 0xFF passes unchanged both ways.
    dosToWin[255] = 255;
    winToDos[255] = 255;
    dosToWin[0x9B] = 0x80;
    winToDos[0x80] = 0x9B;
    asciiUnchanged_ = true;
    for (int i = 0x20; i <= 0x7F; ++i) asciiUnchanged_ = asciiUnchanged_ && dosToWin[i] == i && winToDos[i] == i;
    return true;
}

namespace {

// Eight bytes all within 0x20 .. 0x7F: the top bit clear and none below 0x20.
inline bool printableAscii(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kTop = 0x8080808080808080ULL;
    return ((w & kTop) | ((w - 0x20 * kOnes) & ~w & kTop)) == 0;
}

inline uint64_t word(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Applies table to len bytes in place, passing over whole words of printable ASCII when the
// table leaves those alone.
void convert(const unsigned char* table, bool asciiUnchanged, char* buffer, int32_t len) {
    auto* p = reinterpret_cast<unsigned char*>(buffer);
    int32_t i = 0;
    for (; i + 8 <= len; i += 8)
        if (!asciiUnchanged || !printableAscii(word(p + i)))
            for (int k = 0; k < 8; ++k) p[i + k] = table[p[i + k]];
    // The last eight bytes, overlapping the ones done, tell whether the rest needs anything.
    if (i < len && len >= 8 && asciiUnchanged && printableAscii(word(p + len - 8))) return;
    for (; i < len; ++i) p[i] = table[p[i]];
}

}  // namespace

bool CharConvTable::roundTrips(const unsigned char* buffer, size_t len) const {
    size_t i = 0;
    for (; i + 8 <= len; i += 8)
        if (!asciiUnchanged_ || !printableAscii(word(buffer + i)))
            for (size_t k = i; k < i + 8; ++k)
                if (dosToWin[winToDos[buffer[k]]] != buffer[k]) return false;
    if (i < len && len >= 8 && asciiUnchanged_ && printableAscii(word(buffer + len - 8))) return true;
    for (; i < len; ++i)
        if (dosToWin[winToDos[buffer[i]]] != buffer[i]) return false;
    return true;
}

bool CharConvTable::leavesAlone(const unsigned char* buffer, size_t len) const {
    if (!asciiUnchanged_) return false;
    size_t i = 0;
    for (; i + 8 <= len; i += 8)
        if (!printableAscii(word(buffer + i))) return false;
    if (i < len && len >= 8) return printableAscii(word(buffer + len - 8));
    for (; i < len; ++i)
        if (buffer[i] < 0x20 || buffer[i] > 0x7F) return false;
    return true;
}

void CharConvTable::dosToWinText(char* text) const {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(dosToWin[static_cast<unsigned char>(*text)]);
}

void CharConvTable::dosToWinBuffer(char* buffer, int32_t len) const {
    if (buffer) convert(dosToWin, asciiUnchanged_, buffer, len);
}

void CharConvTable::winToDosBuffer(char* buffer, int32_t len) const {
    if (buffer) convert(winToDos, asciiUnchanged_, buffer, len);
}

namespace {
std::string changedEntries(const unsigned char* table, const char* format) {
    std::string out;
    char item[16];
    for (int i = 0; i < 256; ++i) {
        if (table[i] == i) continue;
        int n = std::snprintf(item, sizeof item, format, i, table[i]);
        if (n > 0) out.append(item, static_cast<size_t>(n));
    }
    return out;
}
}  // namespace

std::string CharConvTable::changedWinToDos() const { return changedEntries(winToDos, "%d<=%d,"); }

std::string CharConvTable::changedDosToWin() const { return changedEntries(dosToWin, "%d=>%d,"); }
