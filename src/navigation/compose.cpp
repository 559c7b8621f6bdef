#include "navigation/compose.h"

#include <cstring>

#include "util/strutil.h"

namespace navigation {

namespace {

// Writes the pieces of a text one after the other into a string sized for them at once.
struct Pieces {
    char* p;
    template <size_t N>
    void put(const char (&literal)[N]) {
        std::memcpy(p, literal, N - 1);
        p += N - 1;
    }
    void put(const std::string& s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void put(const char* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    }
};

}  // namespace

void composeKeyedSelect(std::string& out, const TableDef& t, const char* op, const std::string& value,
                        const std::string& order, bool literal) {
    const std::string& table = t.tableName.inStatements();
    const size_t opLength = std::strlen(op);
    const size_t filter = t.hasSearchFilter ? t.searchFilter.size() : 0;
    out.resize(sizeof "SELECT " - 1 + t.selectList.size() + sizeof " FROM " - 1 + table.size() +
               sizeof " WHERE (" - 1 + t.keyColumnName.size() + 1 + opLength + (literal ? 1 : 2) + value.size() +
               (literal ? 2 : 3) + filter + sizeof " ORDER BY " - 1 + order.size());
    Pieces w{out.data()};
    w.put("SELECT ");
    w.put(t.selectList);
    w.put(" FROM ");
    w.put(table);
    w.put(" WHERE (");
    w.put(t.keyColumnName);
    w.put(" ");
    w.put(op, opLength);
    if (literal)
        w.put(" ");
    else
        w.put(" '");
    w.put(value);
    if (literal)
        w.put(") ");
    else
        w.put("') ");
    if (filter) w.put(t.searchFilter);
    w.put(" ORDER BY ");
    w.put(order);
}

void appendBrowseLimit(std::string& out, int32_t readAheadSize) {
    if (readAheadSize == kWholeTable) return;
    if (readAheadSize > 0) {
        char limit[24] = " Limit 0,";
        const size_t n = sizeof " Limit 0," - 1;
        out.append(limit, n + decimalText(readAheadSize, limit + n));
        return;
    }
    out += " Limit 0,1";
}

}  // namespace navigation
