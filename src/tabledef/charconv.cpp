// Placeholder; replaced by the code-page tables.
#include "tabledef/charconv.h"

CharConvTable::CharConvTable() {
    for (int i = 0; i < 257; ++i) dosToWin[i] = winToDos[i] = static_cast<unsigned char>(i);
}
void CharConvTable::build() {}
void CharConvTable::dosToWinText(char*) const {}
void CharConvTable::dosToWinBuffer(char*, int32_t) const {}
void CharConvTable::winToDosBuffer(char*, int32_t) const {}
