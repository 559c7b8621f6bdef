// Column facts of an open table from the server's catalogue, read directly on the connection.
#include <mysql.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "backend/MySqlForAbal.h"
#include "backend/mysql_internal.h"
#include "tabledef/codec.h"
#include "tabledef/schema.h"
#include "tabledef/structure.h"
#include "util/strutil.h"

namespace {

// Turns a catalogue value into an int32: SQL NULL arrives as a null pointer and gives 0, and the
// leadingDecimal result is clamped to the int32 range, so a value such as 4294967295 becomes
// INT32_MAX.
int32_t catalogueNumber(const char* value) {
    if (!value) return 0;
    const int64_t v = leadingDecimal(value);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

// Reads the server's catalogue rows for this schema and table, in column order, and copies type,
// length, precision and scale into the record fields whose names match. Returns 5108 when the
// logical number has no table, and 5099 when there is no handle, the query fails or its result
// cannot be stored.
int32_t MySqlForAbal::filltabledef_fromsql(int32_t numLogico, const char* tableName) {
    static constexpr const char* kLoc = "filltabledef_fromsql";
    if (!tableName) tableName = "";
    Trace(100, "FILL-SQL.START", kLoc, numLogico, tableName, "");
    TableDef* t = findTable(numLogico);
    if (!t) return 5108;

    // Both names are spliced into quoted literals, so they are escaped first.
    std::string schemaText = schema, tableText = tableName;
    sqlEscape(schemaText);
    sqlEscape(tableText);
    std::string sql =
        "select COLUMN_NAME,DATA_TYPE,CHARACTER_MAXIMUM_LENGTH,NUMERIC_PRECISION, NUMERIC_SCALE from "
        "information_schema.COLUMNS T where T.table_schema='" +
        schemaText + "' and T.table_name='" + tableText + "' order by T.ordinal_position ;";
    Trace(501, "QUERY.START", kLoc, numLogico, tableName, sql.c_str());

    MYSQL_RES* result = nullptr;
    // The handle is checked before runQuery is called, and result is assigned only after the query
    // succeeds, so no result exists to free on this path.
    if (!handle || mysqlbackend::runQuery(handle, sql.c_str()) != 0 || !(result = mysql_store_result(handle))) {
        Trace(100, "FILL-SQL.ERRORE", kLoc, numLogico, tableName, "ERRORE SQL");
        return 5099;
    }

    const unsigned int columns = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    // Finds the name column by its header, ignoring case; if it is absent, every row is looked up
    // under the name "".
    int nameColumn = -1;
    for (unsigned int c = 0; c < columns; ++c)
        if (equalsNoCase(fields[c].name, "COLUMN_NAME")) {
            nameColumn = static_cast<int>(c);
            break;
        }

    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const char* columnName = nameColumn >= 0 && row[nameColumn] ? row[nameColumn] : "";
        Trace(10, "FILL-SQL.SEARCH", kLoc, numLogico, tableName, columnName);
        FieldDef* f = findField(t->recordFields, columnName);
        if (!f) {
            // Extra server columns are fine; the auto-increment key is expected.
            if (t->isMainTable && TraceOn(10) && !equalsNoCase(columnName, "pIdx"))
                TraceF(10, "FILL-SQL.FOUND", kLoc, numLogico, tableName, "DB has an unknown field: %s", columnName);
            continue;
        }
        Trace(10, "FILL-SQL.FOUND", kLoc, numLogico, tableName, f->name.c_str());
        f->resultColumn = -2;
        // The headers are compared exactly here, unlike the lookup above. Only the first
        // kSqlNameWidth - 1 bytes of the name are kept.
        for (unsigned int c = 0; c < columns; ++c) {
            const char* name = fields[c].name;
            const char* value = row[c];
            if (std::strcmp(name, "COLUMN_NAME") == 0)
                f->sqlName.assign(value ? value : "", value ? strnlen(value, kSqlNameWidth - 1) : 0);
            else if (std::strcmp(name, "DATA_TYPE") == 0)
                f->sqlTypeClass = sqlTypeClassOf(value);
            else if (std::strcmp(name, "CHARACTER_MAXIMUM_LENGTH") == 0)
                f->charMaxLength = catalogueNumber(value);
            else if (std::strcmp(name, "NUMERIC_PRECISION") == 0)
                f->numericPrecision = catalogueNumber(value);
            else if (std::strcmp(name, "NUMERIC_SCALE") == 0)
                f->numericScale = catalogueNumber(value);
        }
    }
    // Reached only after every row has been read.
    mysql_free_result(result);
    Trace(100, "FILL-SQL.END", kLoc, numLogico, tableName, " OK ");
    return 0;
}

// Uses the connection's current database (DATABASE()), not the schema member. Gives "" for no
// handle, a null name, a failed query or no row; firstRow also turns a null engine into "".
std::string MySqlForAbal::tableEngine(const char* tableName) {
    if (!handle || !tableName) return "";
    std::string name = tableName;
    sqlEscape(name);
    const std::string sql =
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + name + "'";
    const std::vector<std::string> row = mysqlbackend::firstRow(handle, sql.c_str());
    return row.empty() ? "" : row[0];
}
