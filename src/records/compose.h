// Statement texts of the record changes, composed from a caller's key and data buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/SqlForAbal.h"

namespace records {

// "INSERT INTO <table> (<columns>) VALUES (<literals>);" into work.statement for the fields that
// are neither "X" nor "N". key: keyLength bytes, data: dataLength bytes. 0, 5003 when no field
// is written, or the code of the literals. A data field of the record last read that was not the
// server's value and comes back unchanged is left out (its column keeps the server's value).
int32_t composeInsert(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, const char* data,
                      SqlForAbal::RecordWork& work);
// After composeInsert: the count of rows that hold what the insert writes.
void composeInsertCheck(SqlForAbal& b, int32_t numLogico, const TableDef& t, SqlForAbal::RecordWork& work,
                        std::string& check);
// "UPDATE <table> SET <data field>=<literal>,... WHERE <key column>='<reduced, quoted key>';"
// into work.statement. 0, 5557 for a statement of 40000 characters or more, or the code of the
// literals. Unchanged fields of the record last read that were not the server's values are left
// out, as for an insert.
int32_t composeUpdate(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                      const char* data, SqlForAbal::RecordWork& work);
// After composeUpdate with the same key: the count of records under the key that hold what the
// update sets.
void composeUpdateCheck(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                        SqlForAbal::RecordWork& work, std::string& check);
// The two statements into out, with a work area of their own; check: the insert's check too.
inline int32_t composeInsert(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, const char* data,
                             std::string& out, std::string* check = nullptr) {
    SqlForAbal::RecordWork work;
    const int32_t rc = composeInsert(b, numLogico, t, key, data, work);
    out = work.statement;
    if (rc == 0 && check) composeInsertCheck(b, numLogico, t, work, *check);
    return rc;
}
inline int32_t composeUpdate(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                             const char* data, std::string& out) {
    SqlForAbal::RecordWork work;
    const int32_t rc = composeUpdate(b, numLogico, t, key, keyLen, data, work);
    out = work.statement;
    return rc;
}
// A record changed under key (keyLen bytes): the next browse move continues from the key as its
// key column holds it, as after a search.
void markModified(SqlForAbal& b, TableDef& t, const char* key, size_t keyLen);
// The same with the key as composeUpdate quoted it into work.key.
void markModified(TableDef& t, const std::string& quotedKey);
// The matched-row count of an UPDATE's information text: the integer after its first ":"; -1
// without a ":".
int32_t matchedRows(const std::string& info);

}  // namespace records
