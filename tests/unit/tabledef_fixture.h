// Shared by the table-definition and codec tests: a back-end whose current row is a fixed
// list of columns, a definition built the way an open builds it, and a private trace log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "tabledef/structure.h"
#include "testsupport.h"
#include "tracecapture.h"

namespace tabledeftest {

struct Column {
    std::string name;
    const char* value;   // nullptr: SQL NULL
    int32_t type = 254;  // client type code; 10 is DATE
};

// The five row-access operations over a fixed row; everything else is the real back-end.
class RowBackend : public MySqlForAbal {
public:
    RowBackend() { stato = 0; }
    std::vector<Column> row;
    bool rowPresent = true;

    bool hasCurrentRow(int32_t) override { return rowPresent; }
    int32_t resultColumnCount(int32_t) override { return static_cast<int32_t>(row.size()); }
    const char* resultColumnValue(int32_t, int32_t c) override { return valid(c) ? row[c].value : nullptr; }
    const char* resultColumnName(int32_t, int32_t c) override { return valid(c) ? row[c].name.c_str() : nullptr; }
    int32_t resultColumnType(int32_t, int32_t c) override { return valid(c) ? row[c].type : 0; }

private:
    bool valid(int32_t c) const { return c >= 0 && c < static_cast<int32_t>(row.size()); }
};

// Registers a fresh definition under numLogico and builds it as the open does: structure
// string prepared, fields and indexes parsed, field numbering built on success.
inline int32_t define(SqlForAbal& b, int32_t numLogico, const std::string& struttura, const char* indici,
                      const char* indice, int32_t bMainTable = 1, const char* tableName = "T") {
    b.removeTable(numLogico);
    auto* t = new TableDef;
    t->tableName = tableName;
    if (!b.registerTable(numLogico, t)) {
        delete t;
        return -1;
    }
    std::string s = struttura;
    if (!prepareStructureString(s)) return 5559;
    int32_t rc = b.filltabledef_fromabal(numLogico, s.c_str(), indici, indice, bMainTable);
    if (rc == 0) b.buildFieldPositions(*t);
    return rc;
}

using testsupport::TraceCapture;
using testsupport::TraceLine;

}  // namespace tabledeftest
