// Byte tables between the caller's DOS code page and the server's Windows code page.
// Bytes 0..7 move to 1..8 on the way in (and back on the way out) so that a zero byte inside a
// string field never ends a statement early.
#pragma once

#include <cstdint>

class CharConvTable {
public:
    CharConvTable();  // identity until build()
    void build();

    unsigned char toWin(unsigned char dos) const { return dosToWin[dos]; }
    unsigned char toDos(unsigned char win) const { return winToDos[win]; }
    void dosToWinText(char* text) const;  // zero-terminated, in place
    void dosToWinBuffer(char* buffer, int32_t len) const;
    void winToDosBuffer(char* buffer, int32_t len) const;

    unsigned char dosToWin[257];
    unsigned char winToDos[257];
};
