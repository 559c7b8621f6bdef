// Every record of an open table, in the order of its index, written as fixed-width records:
// the key part and the data part exactly as Sql_get_record returns them (text in the DOS code
// page), without the separator byte between them, each followed by a newline when asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "definition.h"

class SqlForAbal;

namespace migrate {

class Progress;

struct DumpReport {
    uint64_t records = 0;
    uint64_t inexact = 0;  // records that do not hold the server's values exactly
    bool stopped = false;
    std::string error;
};

// Told of each record that does not hold the server's values exactly (a character outside the
// code pages, a NULL, a number wider than its field): its number in the file, from 1, and the
// fields at fault.
using InexactRecord = std::function<void(uint64_t number, const std::vector<std::string>& fields)>;

// The rows come in one statement whose result is read as it arrives, so the dump holds one row
// at a time whatever the table's size.
DumpReport dumpTable(SqlForAbal& backend, int32_t numLogico, const Layout& layout, std::FILE* out,
                     const InexactRecord& inexact);

}  // namespace migrate
