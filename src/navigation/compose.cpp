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

// The " Limit 0,n" of a browse statement into limit (room for 24 bytes); its length.
size_t browseLimit(int32_t readAheadSize, char* limit) {
    if (readAheadSize == kWholeTable) return 0;
    static constexpr char kLimit[] = " Limit 0,1";
    std::memcpy(limit, kLimit, sizeof kLimit);
    if (readAheadSize <= 1) return sizeof kLimit - 1;
    return sizeof kLimit - 2 + decimalText(readAheadSize, limit + sizeof kLimit - 2);
}

// The head every keyed select of a table shares while its select list stays:
// "SELECT <selectList> FROM <table> WHERE (<keyColumn> ".
size_t headLength(const TableDef& t) {
    return sizeof "SELECT " - 1 + t.selectList.size() + sizeof " FROM " - 1 + t.tableName.inStatements().size() +
           sizeof " WHERE (" - 1 + t.keyColumnName.size() + 1;
}

// The keyed select with limit after it; its head copied from sameHead when given (a statement of
// the same table composed from the same select list).
void compose(std::string& out, const TableDef& t, const char* op, const std::string& value, const std::string& order,
             bool literal, const char* limit, size_t limitLength, const std::string* sameHead) {
    const size_t head = headLength(t);
    const size_t opLength = std::strlen(op);
    const size_t filter = t.hasSearchFilter ? t.searchFilter.size() : 0;
    out.resize(head + opLength + (literal ? 1 : 2) + value.size() + (literal ? 2 : 3) + filter + sizeof " ORDER BY " -
               1 + order.size() + limitLength);
    Pieces w{out.data()};
    if (sameHead) {
        w.put(sameHead->data(), head);
    } else {
        w.put("SELECT ");
        w.put(t.selectList);
        w.put(" FROM ");
        w.put(t.tableName.inStatements());
        w.put(" WHERE (");
        w.put(t.keyColumnName);
        w.put(" ");
    }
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
    w.put(limit, limitLength);
}

}  // namespace

void composeBrowseSelect(std::string& out, const TableDef& t, const char* op, const std::string& value,
                         const std::string& order, bool literal, int32_t readAheadSize, const std::string* sameHead) {
    char limit[24];
    const size_t n = browseLimit(readAheadSize, limit);
    compose(out, t, op, value, order, literal, limit, n, sameHead);
}

}  // namespace navigation
