// Statement texts of the record changes, composed from a caller's key and data buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SqlForAbal;
struct TableDef;

namespace records {

// "INSERT INTO <table> (<columns>) VALUES (<literals>);" for the fields that are neither "X"
// nor "N". key: keyLength bytes, data: dataLength bytes. 0, 5003 when no field is written, or
// the code of the literal list. check: the count of rows that hold what the insert writes.
// A data field of the record last read that was not the server's value and comes back
// unchanged is left out (its column keeps the server's value).
int32_t composeInsert(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, const char* data,
                      std::string& out, std::string* check = nullptr);
// "UPDATE <table> SET <data field>=<literal>,... WHERE <key column>='<reduced, quoted key>';".
// 0, 5557 for a statement of 40000 characters or more, or the code of the literal list. check:
// the count of records under the key that hold what the update sets. Unchanged fields of the
// record last read that were not the server's values are left out, as for an insert.
int32_t composeUpdate(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                      const char* data, std::string& out, std::string* check = nullptr);
// A record changed under key (keyLen bytes): the next browse move continues from the key as its
// key column holds it, as after a search.
void markModified(SqlForAbal& b, TableDef& t, const char* key, size_t keyLen);
// The matched-row count of an UPDATE's information text: the integer after its first ":"; -1
// without a ":".
int32_t matchedRows(const std::string& info);

}  // namespace records
