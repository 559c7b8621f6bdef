// Byte tables between the caller's DOS code page and the server's Windows code page.
// Bytes 0..7 move to 1..8 on the way in (and back on the way out) so that a zero byte inside a
// string field never ends a statement early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CharConvTable {
public:
    CharConvTable();  // identity until build()
    // Computes both tables from the platform's page conversions; true when done.
    bool build();

    unsigned char toWin(unsigned char dos) const { return dosToWin[dos]; }
    unsigned char toDos(unsigned char win) const { return winToDos[win]; }
    void dosToWinText(char* text) const;  // zero-terminated, in place
    void dosToWinBuffer(char* buffer, int32_t len) const;
    void winToDosBuffer(char* buffer, int32_t len) const;
    // Whether every Windows byte of buffer comes back as itself from the DOS page.
    bool roundTrips(const unsigned char* buffer, size_t len) const;
    // Whether both conversions leave every byte of buffer as it is: printable ASCII only, which
    // both tables keep. Such bytes also come back as themselves.
    bool leavesAlone(const unsigned char* buffer, size_t len) const;

    // The entries that differ from their index, as the initialisation trace lists them:
    // "i<=entry," for winToDos and "i=>entry," for dosToWin.
    std::string changedWinToDos() const;
    std::string changedDosToWin() const;

    // Entry 256 of each is always 0 and never looked up.
    unsigned char dosToWin[257];
    unsigned char winToDos[257];

private:
    // Both tables leave the printable ASCII bytes (0x20 to 0x7F) alone, as every code page
    // does: words of eight such bytes are passed over whole.
    bool asciiUnchanged_ = true;
};
