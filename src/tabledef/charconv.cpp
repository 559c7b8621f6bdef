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
    return true;
}

void CharConvTable::dosToWinText(char* text) const {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(dosToWin[static_cast<unsigned char>(*text)]);
}

void CharConvTable::dosToWinBuffer(char* buffer, int32_t len) const {
    if (!buffer) return;
    for (int32_t i = 0; i < len; ++i) buffer[i] = static_cast<char>(dosToWin[static_cast<unsigned char>(buffer[i])]);
}

void CharConvTable::winToDosBuffer(char* buffer, int32_t len) const {
    if (!buffer) return;
    for (int32_t i = 0; i < len; ++i) buffer[i] = static_cast<char>(winToDos[static_cast<unsigned char>(buffer[i])]);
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
