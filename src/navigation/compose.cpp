#include "navigation/compose.h"

#include <cstdio>

#include "util/strutil.h"

namespace navigation {

void composeKeyedSelect(std::string& out, const TableDef& t, const char* op, const std::string& value,
                        const std::string& order, bool literal) {
    out.clear();
    out.reserve(64 + t.selectList.size() + t.tableName.size() + 2 * t.keyColumnName.size() + value.size() +
                t.searchFilter.size() + order.size());
    out += "SELECT ";
    out += t.selectList;
    out += " FROM ";
    appendSqlName(out, t.tableName);
    out += " WHERE (";
    out += t.keyColumnName;
    out += ' ';
    out += op;
    out += literal ? " " : " '";
    out += value;
    out += literal ? ") " : "') ";
    if (t.hasSearchFilter) out += t.searchFilter;
    out += " ORDER BY ";
    out += order;
}

void appendBrowseLimit(std::string& out, int32_t readAheadSize) {
    if (readAheadSize == kWholeTable) return;
    if (readAheadSize > 0) {
        char limit[32];
        std::snprintf(limit, sizeof limit, " Limit 0,%d", readAheadSize);
        out += limit;
        return;
    }
    out += " Limit 0,1";
}

}  // namespace navigation
