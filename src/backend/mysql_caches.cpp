// The MySQL back-end's side of the table-existence cache: asking the server whether a table
// exists, listing table names, and filling the cache once at init.
#include <mysql.h>

#include <new>
#include <string>

#include "backend/MySqlForAbal.h"
#include "backend/mysql_internal.h"
#include "util/strutil.h"

using namespace mysqlbackend;

namespace {

// Compared with the statement's length plus one for its terminator. A longer SHOW TABLES gives
// 5557 without reaching the server.
constexpr size_t kShowTablesLimit = 1000;  // the statement, terminator included

// Adds every piece before a comma to the existence cache as an existing table.
int addPieces(SqlForAbal& backend, const std::string& list) {
    // Text after the last comma is dropped, and empty pieces are added as empty names;
    // "AB1234,CD5678," adds two tables and returns 2. Entries are appended without a lookup, so
    // each fill can repeat names.
    int count = 0;
    size_t start = 0;
    for (size_t comma = list.find(','); comma != std::string::npos; comma = list.find(',', start)) {
        backend.TableExistsCacheUpdate(list.substr(start, comma - start).c_str(), 1, false);
        ++count;
        start = comma + 1;
    }
    return count;
}

}  // namespace

// Returns 0 when the LIKE listing gives at least one row and 5105 when it gives none. A null name
// gives 5559, an overlong statement 5557, any server error 5099, and exceptions 5558 or 5555.
int32_t MySqlForAbal::bTableExist(const char* tableName) {
    static constexpr const char* kWhere = "MySqlForAbal::bTableExist";
    try {
        if (!tableName) return 5559;
        std::string sql = "SHOW TABLES LIKE '" + likeLiteral(tableName) + "'";
        if (sql.size() + 1 > kShowTablesLimit) {
            TraceF(200, "Table.Exists", kWhere, -1, "", "bTableExist='%.64s...' -> Query too long (%zu bytes)",
                   tableName, sql.size());
            return 5557;
        }
        TraceF(500, "Table.Exists", kWhere, -1, "", "bTableExist='%s' -> Query='%s'", tableName, sql.c_str());
        if (!handle || runQuery(handle, sql.c_str()) != 0) return 5099;
        MYSQL_RES* r = mysql_store_result(handle);
        // A listing that broke off is no answer: the table may well be there.
        if (!r && mysql_errno(handle) != 0) return 5099;
        bool found = r && mysql_fetch_row(r) != nullptr;
        if (r) mysql_free_result(r);
        // Pending results are drained before the answer counts; a failure here gives 5099 even
        // when the table was found.
        if (discardMoreResults(handle) != 0) return 5099;
        TraceF(501, "Table.Exists", kWhere, -1, "", "Table='%s' %s exists", tableName, found ? "" : "does not");
        return found ? 0 : 5105;
    } catch (const std::bad_alloc&) {
        return 5558;
    } catch (...) {
        return 5555;
    }
}

// Appends to list and never clears it: each row's value of the given column, followed by a comma,
// with NULL values as an empty piece.
int32_t MySqlForAbal::listOfTablesFromDb(const char* statement, int32_t column, std::string& list) {
    static constexpr const char* kWhere = "MySqlForAbal::listOfTablesFromDb";
    try {
        const char* sql = statement ? statement : "";
        Trace(100, "Fill.List", kWhere, -1, "", sql);
        // Its result is not checked; a missing handle afterwards gives 5099.
        acquireConnection(-1);
        if (!handle) return 5099;
        int status = runQuery(handle, sql);
        if (status != 0) {
            TraceF(501, "Fill.List Error", kWhere, -1, "", "Error %d = '%s'", status, errorText(handle).c_str());
            return 5099;
        }
        MYSQL_RES* r = mysql_store_result(handle);
        if (!r && mysql_errno(handle) != 0) {
            TraceF(501, "Fill.List Error", kWhere, -1, "", "Error %d = '%s'", static_cast<int>(mysql_errno(handle)),
                   errorText(handle).c_str());
            return 5099;
        }
        int32_t fieldCount = r ? static_cast<int32_t>(mysql_num_fields(r)) : 0;
        int found = 0;
        // A column outside the result, or a statement with no result set, only traces the field
        // count and still returns 0 with nothing appended.
        if (column >= 0 && fieldCount > column) {
            MYSQL_FIELD* f = mysql_fetch_field_direct(r, static_cast<unsigned int>(column));
            std::string value;
            while (MYSQL_ROW row = mysql_fetch_row(r)) {
                ++found;
                value.clear();
                if (row[column]) toWindows(row[column], mysql_fetch_lengths(r)[column], value);
                list += value;
                list += ",";
                TraceF(10, "Table.Exists", kWhere, -1, "", "Record found: %s = '%s'", f ? f->name : "", value.c_str());
            }
        } else {
            TraceF(900, "Table.Exists", kWhere, -1, "", "The requested field (%d) does not exists, table has %d fields",
                   column, fieldCount);
        }
        TraceF(101, "Fill.List Completed", kWhere, -1, "", "Found %d Records", found);
        if (r) mysql_free_result(r);
        // Values are already in list when this late error returns 5099.
        if (unsigned int late = discardMoreResults(handle)) {
            TraceF(501, "Fill.List Error", kWhere, -1, "", "Error %d = '%s'", static_cast<int>(late),
                   errorText(handle).c_str());
            return 5099;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 5558;
    } catch (...) {
        return 5555;
    }
}

int32_t MySqlForAbal::TableExistsCacheFill() {
    static constexpr const char* kWhere = "MySqlForAbal::TableExistsCacheFill";
    std::string list;
    // Any nonzero result, including 5099 after a partial listing, falls back to SHOW TABLES. The
    // fallback uses a separate string, so partial rows from this attempt never reach the cache.
    if (listOfTablesFromDb("SELECT table_name FROM netTables;", 0, list) == 0) {
        int n = addPieces(*this, list);
        TraceF(701, "Table.Exists Completed", kWhere, -1, "", "Found %d Tables in 'netTables' (VIEW)", n);
        return 0;
    }
    // Without the view, the application's tables are those with 6- or 8-character names. The
    // schema and the listing's column named after it are names, whatever their characters.
    const std::string from = quotedName(schema);
    const std::string column = sqlName("Tables_in_" + schema);
    std::string sql =
        "SHOW TABLES FROM " + from + " WHERE " + column + " LIKE '______' OR " + column + " LIKE '________';";
    std::string fallback;
    int32_t rc = listOfTablesFromDb(sql.c_str(), 0, fallback);
    // A failing fallback returns its code and leaves the cache unfilled.
    if (rc != 0) return rc;
    int n = addPieces(*this, fallback);
    TraceF(701, "Table.Exists Completed", kWhere, -1, "", "Found %d Tables with SHOW TABLES", n);
    return 0;
}
