// Every record of an open table, in the order of its index, written as fixed-width records:
// the key part and the data part exactly as Sql_get_record returns them (text in the DOS code
// page), without the separator byte between them, each followed by a newline when asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "definition.h"

class SqlForAbal;

namespace migrate {

class Progress;

struct DumpReport {
    uint64_t records = 0;
    bool stopped = false;
    std::string error;
};

// The rows come in one statement whose result is read as it arrives, so the dump holds one row
// at a time whatever the table's size.
DumpReport dumpTable(SqlForAbal& backend, int32_t numLogico, const Layout& layout, std::FILE* out);

}  // namespace migrate
