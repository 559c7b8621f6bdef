// Shared by the fuzz targets: a back-end whose current row is a list of texts, and a
// definition built the way an open builds it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "tabledef/structure.h"

namespace fuzzsupport {

class RowBackend : public MySqlForAbal {
public:
    RowBackend() { stato = 0; }
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<bool> nulls;
    std::vector<int32_t> types;

    bool hasCurrentRow(int32_t) override { return !names.empty(); }
    int32_t resultColumnCount(int32_t) override { return static_cast<int32_t>(names.size()); }
    const char* resultColumnValue(int32_t, int32_t c) override {
        return valid(c) && !nulls[c] ? values[c].c_str() : nullptr;
    }
    const char* resultColumnName(int32_t, int32_t c) override { return valid(c) ? names[c].c_str() : nullptr; }
    int32_t resultColumnType(int32_t, int32_t c) override { return valid(c) ? types[c] : 0; }
    // Never reach a server from a fuzz run.
    int32_t dbExecute(int32_t, const char*) override { return 0; }

private:
    bool valid(int32_t c) const { return c >= 0 && c < static_cast<int32_t>(names.size()); }
};

inline int32_t define(SqlForAbal& b, int32_t numLogico, std::string struttura, const char* indici, const char* indice,
                      int32_t bMainTable) {
    b.removeTable(numLogico);
    auto* t = new TableDef;
    t->tableName = "FUZZ";
    if (!b.registerTable(numLogico, t)) {
        delete t;
        return -1;
    }
    if (!prepareStructureString(struttura)) return 5559;
    int32_t rc = b.filltabledef_fromabal(numLogico, struttura.c_str(), indici, indice, bMainTable);
    if (rc == 0) b.buildFieldPositions(*t);
    return rc;
}

// Checks a literal the statement builders will paste into SQL: a string literal is one quoted
// text whose inner quotes are all doubled; anything else is a plain number.
inline bool safeLiteral(const std::string& text, int32_t type) {
    if (type != kTypeString) {
        size_t i = text.empty() || text[0] != '-' ? 0 : 1;
        if (i == text.size()) return false;
        for (; i < text.size(); ++i)
            if (!((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return false;
        return true;
    }
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\0') return false;
        if (text[i] == '\'' || text[i] == '\\') {
            if (i + 2 >= text.size() || text[i + 1] != text[i]) return false;
            ++i;
        }
    }
    return true;
}

}  // namespace fuzzsupport
