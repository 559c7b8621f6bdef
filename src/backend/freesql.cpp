// Free SQL as the caller reaches it (Sql_QueryNoResult, Sql_QueryScalarResult, Sql_Query) and
// the ten-entry history of statements that Sql_LogSqlRead shows.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "backend/SqlForAbal.h"
#include "util/strutil.h"

void SqlForAbal::recordStatement(const char* statement, int32_t code) {
    // The oldest entry's text becomes the newest one.
    lastStatementNewest = (lastStatementNewest + kLastStatements - 1) % kLastStatements;
    std::string& entry = lastStatements[lastStatementNewest];
    char number[12];
    const size_t n = decimalText(code, number);
    const char* sql = statement ? statement : "";
    const size_t length = std::strlen(sql);
    entry.resize(n + 4 + length);
    std::memcpy(entry.data(), number, n);
    std::memcpy(entry.data() + n, " <- ", 4);
    std::memcpy(entry.data() + n + 4, sql, length);
    ++statementsRecorded;
}

int32_t SqlForAbal::queryNoResult(int32_t numLogico, const char* statement) {
    const char* sql = statement ? statement : "";
    // The back-end records only the failures it maps; everything else is recorded here, so the
    // statement shows up in the history exactly once.
    uint64_t before = statementsRecorded;
    int32_t code = dbExecute(numLogico, sql);
    if (statementsRecorded == before) recordStatement(sql, code);
    return code;
}

int32_t SqlForAbal::queryScalarResult(int32_t numLogico, const char* statement, int32_t& out) {
    return dbQueryIntResult(numLogico, statement ? statement : "", out);
}

int32_t SqlForAbal::dbQueryFromCaller(int32_t numLogico, const char* statement) {
    static constexpr const char* where = "SqlForAbal::dbQuery";
    const char* sql = statement ? statement : "";
    Trace(100, "SQL.QUERY", where, numLogico, tableNameOf(numLogico), sql);
    if (stato != 0) {
        Trace(200, "DOWN.ESITO", where, numLogico, tableNameOf(numLogico), "ERRORE, CLASSE NON INIZIALIZZATA");
        return 5104;
    }
    if (findTable(numLogico)) {
        if (!hasConnection()) {
            Trace(100, "SQL.QUERY", where, numLogico, tableNameOf(numLogico), "ERRORE, IMPOSSIBILE CONNETTERSI");
            return 5107;
        }
        return dbQuery(numLogico, sql);
    }
    // An unknown number is registered on the fly, without a table name, to hold the result.
    auto* table = new (std::nothrow) TableDef();
    if (!table) return 5103;
    table->hasResultSet = true;
    if (!registerTable(numLogico, table)) {
        delete table;
        return 5103;
    }
    return dbQuery(numLogico, sql);
}
