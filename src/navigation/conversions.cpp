// Code-page conversion of the string fields of a caller's key or data buffer, in place.
#include <algorithm>

#include "backend/SqlForAbal.h"

void SqlForAbal::convertFields(const TableDef& table, int32_t parts, char* buffer, bool dosToWin) const {
    if (!buffer) return;
    int32_t first = 0, last = -1, partLength = 0;
    switch (parts) {
        case 1:
            last = table.keyFieldCount - 1;
            partLength = table.keyLength;
            break;
        case 2:
            first = table.keyFieldCount;
            last = table.keyFieldCount + table.dataFieldCount - 1;
            partLength = table.dataLength;
            break;
        case 3:
            last = table.keyFieldCount + table.dataFieldCount - 1;
            partLength = table.keyLength + 1 + table.dataLength;
            break;
        default:
            return;
    }
    const int32_t count = static_cast<int32_t>(table.fieldOffsets.size());
    last = std::min(last, count - 1);
    if (first > last) return;
    const int32_t base = parts == 2 ? table.fieldOffsets[first] : 0;
    // Text fields that follow one another are converted as one run of bytes.
    int32_t runFrom = 0, runTo = 0;
    auto convertRun = [&] {
        if (runTo <= runFrom) return;
        if (dosToWin)
            charConv.dosToWinBuffer(buffer + runFrom, runTo - runFrom);
        else
            charConv.winToDosBuffer(buffer + runFrom, runTo - runFrom);
    };
    for (int32_t i = first; i <= last; ++i) {
        if (table.fieldTypes[i] != kTypeString) continue;
        // Only bytes inside the part: a definition never sends the conversion past the buffer.
        const int32_t from = std::max(table.fieldOffsets[i] - base, 0);
        const int32_t to = std::min(table.fieldOffsets[i] - base + table.fieldLengths[i], partLength);
        if (to <= from) continue;
        if (from == runTo && runTo > runFrom) {
            runTo = to;
            continue;
        }
        convertRun();
        runFrom = from;
        runTo = to;
    }
    convertRun();
}

void SqlForAbal::convertKey(const TableDef& table, char* key, bool dosToWin) const {
    if (table.isMainTable) {
        convertFields(table, 1, key, dosToWin);
        return;
    }
    // The key of an index-only view is its index's members one after the other, every one a
    // string field, whether the structure string made it a key or a data field.
    if (!key || table.keyLength <= 0) return;
    if (dosToWin)
        charConv.dosToWinBuffer(key, table.keyLength);
    else
        charConv.winToDosBuffer(key, table.keyLength);
}
