// The library's own server tables: the two lock tables and the per-company update-log tables.
// Dropping them destroys data, so those operations run only with the confirmation word.
#include <cstring>
#include <string>

#include "backend/MySqlForAbal.h"
#include "locks/locktables.h"
#include "util/strutil.h"

namespace {

// The confirmation word must match exactly. Any other argument, null included, makes
// SystemCreateLockTable and SystemDeleteLogTables return -1 before they take a connection.
constexpr const char* kConfirmation = "~~~";
constexpr const char* kCreateLocks = "MySqlForAbalForAbal::SystemCreateLockTable";
constexpr const char* kCreateLog = "MySqlForAbalForAbal::SystemCreateLogTable";
constexpr const char* kDeleteLogs = "MySqlForAbalForAbal::SystemDeleteLogTables";

// A null word is refused here instead of reaching strcmp.
bool confirmed(const char* word) { return word && std::strcmp(word, kConfirmation) == 0; }

// The company code becomes part of a table name: a plain code keeps the name as it is, any
// other is quoted so that it cannot change the statement.
std::string logTableName(const char* company) { return sqlName(std::string("updatesLog") + (company ? company : "")); }

}  // namespace

// Recreates both lock tables from scratch, so every lock currently held by any client is lost. The
// caller gets -1 without the word, 5107 without a connection, else the first failing statement's
// code.
int32_t MySqlForAbal::SystemCreateLockTable(const char* argument) {
    if (!confirmed(argument)) return -1;
    if (acquireConnection(-1) != 1) return 5107;
    // Both CREATE statements end with this tail, so both tables get the connection's charset and
    // collation.
    const std::string tail = " DEFAULT CHARSET=" + charSet + " COLLATE " + collation + ";";

    Trace(100, "LOCK.DROP", kCreateLocks, -1, "", "Delete Lock Tables if any");
    // The drop comes first and a failure stops here, before either table is created.
    int32_t rc = dbExecute(-1, "DROP TABLE IF EXISTS LockRecord, LockTable");
    if (rc != 0) return rc;

    Trace(100, "LOCK.CREATE", kCreateLocks, -1, "", "Create Record-Lock Table");
    const std::string lockRecord =
        std::string(
            "CREATE TABLE LockRecord ( pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY(pIdx), "
            "UNIQUE KEY (PiraTable, chiave_record), ") +
        locktables::kLockRecordOwnerIndex +
        ", PiraTable VARCHAR(40) BINARY NOT NULL, "
        "chiave_record CHAR(200) BINARY NOT NULL, LockDateTime CHAR(20) NOT NULL, numLogico INTEGER NOT NULL, "
        "ClientUserPc VARCHAR(256) NOT NULL, ClientPid INTEGER UNSIGNED NOT NULL, "
        "ClientApplicationUser VARCHAR(256), ServerInfo VARCHAR(500) NOT NULL, "
        "ServerThreadId INTEGER UNSIGNED NOT NULL, info VARCHAR(256) NOT NULL DEFAULT '-' )" +
        tail;
    // A failure here returns with both tables dropped and neither recreated.
    rc = dbExecute(-1, lockRecord.c_str());
    if (rc != 0) return rc;

    Trace(100, "LOCK.CREATE", kCreateLocks, -1, "", "Create Tables-Lock Table");
    const std::string lockTable =
        std::string("CREATE TABLE LockTable ( PRIMARY KEY (PiraTable), ") + locktables::kLockTableOwnerIndex +
        ", PiraTable VARCHAR(24) BINARY NOT NULL, "
        "LockDateTime CHAR(20) NOT NULL, ClientUserPc VARCHAR(64) NOT NULL, ClientPid INTEGER UNSIGNED NOT NULL, "
        "ClientApplicationUser VARCHAR(64), ServerInfo VARCHAR(1000) NOT NULL, "
        "ServerThreadId INTEGER UNSIGNED NOT NULL )" +
        tail;
    rc = dbExecute(-1, lockTable.c_str());
    // Set true only when the last create succeeded. Both CREATE statements already carry the owner
    // indexes from locktables.
    lockIndexesChecked = rc == 0;
    return rc;
}

// Needs no confirmation: IF NOT EXISTS leaves an existing log table and its rows as they are.
// Returns 5107 without a connection, else the statement's code.
int32_t MySqlForAbal::SystemCreateLogTable(const char* company) {
    if (acquireConnection(-1) != 1) return 5107;
    TraceF(100, "LOG.CREATE", kCreateLog, -1, "", "Create Lock Table for company %s", company ? company : "");
    // A null company yields the bare name updatesLog.
    std::string sql = "CREATE TABLE IF NOT EXISTS " + logTableName(company) + " (";
    sql += "pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT, ";
    sql += "PRIMARY KEY (pIdx), ";
    sql += "cmdId    INTEGER UNSIGNED NOT NULL, ";
    sql += "updId    VARCHAR(20) NOT NULL, ";
    sql += "fileId   VARCHAR(20) NOT NULL, ";
    sql += "updDate  CHAR(12) NOT NULL, ";
    sql += "caller   CHAR(16) DEFAULT \"?\", ";
    sql += "retValue INTEGER ZEROFILL NOT NULL, ";
    sql += "errorMsg VARCHAR(255) BINARY NOT NULL, ";
    sql += "cmdSql   VARCHAR(1024) NOT NULL ";
    sql += ") ENGINE=InnoDB";
    sql += " DEFAULT CHARSET=" + charSet + " COLLATE " + collation + ";";
    int32_t rc = dbExecute(-1, sql.c_str());
    TraceF(100, "LOG.CREATE", kCreateLog, -1, "", "Create Lock Table returned %d", rc);
    return rc;
}

// Drops one company's log table, or all of them when company is null or starts with '*'.
int32_t MySqlForAbal::SystemDeleteLogTables(const char* confirm, const char* company) {
    if (!confirmed(confirm)) return -1;
    if (acquireConnection(-1) != 1) return 5107;
    Trace(100, "LOG.DROP", kDeleteLogs, -1, "", "Delete Log Tables if any");

    std::string sql;
    int tables = 1;
    if (!company || company[0] == '*') {
        // The listing is the library's own: no caller's logical number is taken for it.
        QueryRows listed;
        // Each listed row's first column is a table name matching the updatesLog prefix.
        const int32_t rc = dbQueryRows(-1, "SHOW TABLES LIKE 'updatesLog%'", listed);
        tables = 0;
        for (const std::vector<std::string>& row : listed.rows) {
            if (row.empty()) continue;
            // Builds one statement. For example, the listed rows A and B give "DROP TABLE A, B"
            // (each name passed through sqlName) and leave tables at 2.
            sql += tables++ == 0 ? "DROP TABLE " : ", ";
            sql += sqlName(row[0]);
        }
        // Returns 0 without any statement when nothing is listed. A failed listing returns its
        // code, even if some rows came back.
        if (tables == 0 || rc != 0) {
            Trace(100, "LOG.DROP", kDeleteLogs, -1, "", "No tables to delete");
            return rc;
        }
    } else {
        // tables stays 1 here, whether or not that table existed.
        sql = "DROP TABLE IF EXISTS " + logTableName(company) + ";";
    }
    int32_t rc = dbExecute(-1, sql.c_str());
    if (rc == 0)
        TraceF(100, "LOG.DROP", kDeleteLogs, -1, "", "Deleted %d tables.", tables);
    else
        TraceF(100, "LOG.DROP", kDeleteLogs, -1, "", "%d tables. Error %d while deleting", tables, rc);
    return rc;
}
