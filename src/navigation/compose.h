// Statement texts of keyed navigation: the keyed SELECT around a key column and its LIMIT.
#pragma once

#include <cstdint>
#include <string>

#include "tabledef/TableDef.h"

namespace navigation {

// readAheadSize that reads the rest of the table in one statement (no LIMIT).
constexpr int32_t kWholeTable = 32767;

// out = "SELECT <selectList> FROM <table> WHERE (<keyColumn> <op> '<value>') <filter> ORDER BY <order>"
// (value already quoted; the filter placed as it stands, empty when there is none), then
// " Limit 0,n": none for the whole table, n = readAheadSize above 0, else one row. With literal
// the value is a whole literal of its own and stands without the quotes. With sameHead, a
// statement of the same table composed from the same select list, the part before the operator
// is copied from there.
void composeBrowseSelect(std::string& out, const TableDef& t, const char* op, const std::string& value,
                         const std::string& order, bool literal, int32_t readAheadSize,
                         const std::string* sameHead = nullptr);

}  // namespace navigation
