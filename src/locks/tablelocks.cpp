// Table locks: one row per locked table in LockTable, shared by every client of the database.
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "tabledef/codec.h"

namespace {

// Every piece between commas is a name, an empty one included; an empty text names nothing.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    if (text.empty()) return names;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        names.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

std::string quoted(const std::string& text) { return "'" + sqlEscape(text.data(), text.size()) + "'"; }

}  // namespace

// Every name of the list is locked by one statement, so the list is locked as a whole or not at
// all: a name that somebody already holds fails the statement with 5008 and no row stays.
int32_t SqlForAbal::LockTables(const char* tableNames) {
    static constexpr const char* kWhere = "SqlForAbal::LockTables";
    if (!tableNames) return 5559;
    const std::vector<std::string> names = splitNames(tableNames);
    std::string sql;
    LockOwner owner;
    if (!names.empty()) {
        fillLockOwner(owner);
        sql = "INSERT INTO LockTable ";
        sql += " (PiraTable, LockDateTime, ClientUserPc, ClientPid, ";
        if (hasApplicationUser) sql += "ClientApplicationUser, ";
        sql += "ServerInfo, ServerThreadId) ";
        sql += "VALUES ";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0) sql += ", ";
            sql += "(" + quoted(names[i]) + ", NOW(), ";
            sql += quoted(owner.computerName) + ", ";
            sql += std::to_string(owner.processId) + ", ";
            if (hasApplicationUser) sql += quoted(applicationUser) + ", ";
            sql += quoted(owner.serverHostInfo) + ", ";
            sql += std::to_string(owner.serverThreadId) + ")";
        }
        TraceF(100, "LOCK.TABLES", kWhere, -1, "", "Lock tables: %s", sql.c_str());
    }
    if (!names.empty()) addLockIndexes(-1);
    // A conflict (1213) is run again: a deadlock victim, or on a cluster node the loser of a
    // certification against a lock taken through another node, whose next run meets that lock.
    const int32_t rc = runLockStatement(-1, sql, "LOCK.TABLES", kWhere);
    if (rc != 0 && rc != 5008 && lastErrorWasConflict()) {
        Trace(100, "LOCK.TABLES", kWhere, -1, "", "Lock tables: conflict with a lock taken at the same time (1213)");
        return 5008;
    }
    if (rc == 0) lockRowWritten(owner);
    return rc;
}

int32_t SqlForAbal::UnLockTables() {
    Trace(100, "LOCK.TABLES", "SqlForAbal::UnLockTables", -1, "", "DELETE FROM LockTable");
    return runLockStatement(-1, "DELETE FROM LockTable", "LOCK.TABLES", "SqlForAbal::UnLockTables");
}
