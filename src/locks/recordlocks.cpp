// Record locks: one row per locked record in LockRecord. The server's unique key on
// (PiraTable, chiave_record) settles conflicts between clients; the library only asks who holds
// a row it could not insert.
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "locks/locktables.h"
#include "platform/platform.h"
#include "tabledef/codec.h"
#include "util/strutil.h"

namespace {

constexpr const char* kLockRecord = "SqlForAbal::LockRecord";
constexpr const char* kCheck = "SqlForAbal::checkLockRecord";
constexpr const char* kLimits = "SqlForAbal::ReadLockLimits";
constexpr const char* kUnlock = "SqlForAbal::UnLockRecord";

// Inserts of one lock row: the first, and those after a holder that had released the lock again
// by the time it was asked about.
constexpr int kLockAttempts = 5;
// Runs of a statement on the lock tables that the server chose as a deadlock victim (1213).
constexpr int kConflictAttempts = 5;

// A value as the column holds it: at most width bytes (the connection's character set has one
// byte per character). A width below 1 is unknown and cuts nothing.
std::string cut(const std::string& text, int32_t width) {
    if (width < 1 || text.size() <= static_cast<size_t>(width)) return text;
    return text.substr(0, static_cast<size_t>(width));
}

std::string escaped(const std::string& text) { return sqlEscape(text.data(), text.size()); }

// The integer after the first "(" of a column type text; false when there is no "(".
bool typeWidth(const char* type, int32_t& width) {
    const char* open = std::strchr(type, '(');
    if (!open) return false;
    int64_t value = 0;
    for (const char* p = open + 1; *p >= '0' && *p <= '9' && value <= INT32_MAX; ++p) value = value * 10 + (*p - '0');
    width = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
    return true;
}

}  // namespace

int32_t SqlForAbal::lockRecordFromCaller(int32_t numLogico, char* keyBuffer) {
    TableDef* table = stato == 0 ? findTable(numLogico) : nullptr;
    if (!table) {
        // Without an open number neither the key's length nor the table is known: the caller's
        // buffer is left as it is.
        TraceF(200, "LOCK.RECORD", kLockRecord, numLogico, "", "numLogico %d non aperto", numLogico);
        return 5112;
    }
    if (!keyBuffer) return 5559;
    // The key part ends with a terminator written at keyLength (the caller's record buffer has its
    // separator byte there), or earlier at its first zero byte.
    const size_t keyLength = static_cast<size_t>(table->keyLength > 0 ? table->keyLength : 0);
    keyBuffer[keyLength] = '\0';
    const size_t length = strnlen(keyBuffer, keyLength);
    charConv.dosToWinBuffer(keyBuffer, static_cast<int32_t>(length));
    return LockRecord(numLogico, std::string(keyBuffer, length));
}

int32_t SqlForAbal::LockRecord(int32_t numLogico, const std::string& key) {
    TableDef* table = findTable(numLogico);
    if (!table) return 5112;
    const std::string tableName = table->tableName;
    if (lockLimits.PiraTable < 1) {
        // A lock row with every value cut to nothing would lock the wrong record: without the
        // widths there is no lock.
        int32_t rc = ReadLockLimits(numLogico);
        if (rc != 0) return rc;
    }
    LockOwner owner;
    fillLockOwner(owner);

    // The record's key as its key column holds it: a main table's key fields, an index-only
    // view's whole key.
    std::string reduced = key;
    rowKey(*table, reduced);
    if (reduced.size() > static_cast<size_t>(lockLimits.chiave_record)) {
        Trace(901, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(),
              "Non c'è spazio per tutta la chiave nella tabella dei Lock !!");
    }
    // The row holds the cut key, so the ownership check asks for the cut key too.
    const std::string keyText = escaped(cut(reduced, lockLimits.chiave_record));

    std::string sql = "INSERT INTO LockRecord ";
    sql += " (PiraTable, chiave_record, LockDateTime, numLogico, ClientUserPc, ClientPid, ";
    if (hasApplicationUser) sql += "ClientApplicationUser, ";
    sql += "ServerInfo, ServerThreadId) ";
    sql += "VALUES ('";
    sql += escaped(cut(tableName, lockLimits.PiraTable));
    sql += "', '";
    sql += keyText;
    sql += "', NOW(), ";
    sql += std::to_string(numLogico) + ", ";
    sql += "'" + escaped(cut(owner.computerName, lockLimits.ClientUserPc)) + "', ";
    sql += std::to_string(owner.processId) + ", ";
    if (hasApplicationUser) sql += "'" + escaped(cut(applicationUser, lockLimits.ClientApplicationUser)) + "', ";
    sql += "'" + escaped(cut(owner.serverHostInfo, lockLimits.ServerInfo)) + "', ";
    sql += std::to_string(owner.serverThreadId) + ")";

    TraceF(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(), "Lock record = '%s'", keyText.c_str());
    // Two clients that insert the same lock row at once: the loser gets the duplicate key, or a
    // conflict (1213) from a deadlock or, on a cluster, from the certification of a row inserted
    // through another node. Either way the server kept nothing of the loser's insert, and the
    // check says who holds the row. When nobody does any more (its holder released it between
    // the insert and the check), the insert is tried again: a 0 always means that the caller
    // holds the lock.
    // Should the connection be lost while the insert runs, the row tells whether it went in.
    const std::string mine = "SELECT COUNT(*) FROM LockRecord WHERE PiraTable = '" +
                             escaped(cut(tableName, lockLimits.PiraTable)) + "' AND chiave_record = '" + keyText +
                             "' AND ClientUserPc = '" + escaped(cut(owner.computerName, lockLimits.ClientUserPc)) +
                             "' AND ClientPid = " + std::to_string(owner.processId);
    const TookEffect inserted = [&](bool& took) { return rowsExist(numLogico, mine, took); };
    for (int attempt = 1;; ++attempt) {
        int32_t rc = dbExecuteChecked(numLogico, sql.c_str(), inserted);
        const bool conflict = rc != 0 && rc != 5008 && lastErrorWasConflict();
        if (rc != 5008 && !conflict) {
            if (rc == 0) lockRowWritten(owner);
            return rc;
        }
        if (conflict)
            Trace(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(),
                  "Lock record : conflict with a lock taken at the same time (1213)");
        else
            Trace(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(), "Lock record : Record Already exists");
        rc = checkLockRecord(numLogico, keyText);
        if (rc != 0) return rc;
        if (attempt == kLockAttempts) {
            TraceF(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(),
                   "Lock record : released and taken again by others %d times: not locked", attempt);
            return 5115;
        }
        Trace(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(),
              "Lock record : released meanwhile, trying again");
    }
}

// The question runs as a single-value query, so the number's own result (its current row, a
// read-ahead batch) stays as it was.
int32_t SqlForAbal::checkLockRecord(int32_t numLogico, const std::string& keyText) {
    const std::string tableName = tableNameOf(numLogico);
    const std::string lockTable = escaped(cut(tableName, lockLimits.PiraTable));
    const std::string base =
        "SELECT * FROM LockRecord WHERE PiraTable = '" + lockTable + "' AND chiave_record = '" + keyText;
    std::string first;
    int32_t rc = dbQueryStringResult(numLogico, (base + "'").c_str(), first);
    if (rc == 5006) {
        TraceF(100, "LOCK.RECORD", kCheck, numLogico, tableName.c_str(),
               "table = %s, numLogico = %d, record = '%s' Il record non esiste", tableName.c_str(), numLogico,
               keyText.c_str());
        return 0;
    }
    if (rc != 0) {
        TraceF(100, "LOCK.RECORD", kCheck, numLogico, tableName.c_str(),
               "table = %s, numLogico = %d, record = '%s' Errore : %d", tableName.c_str(), numLogico, keyText.c_str(),
               rc);
        return rc;
    }
    LockOwner owner;
    fillLockOwner(owner);
    const std::string mine = base + "' AND ClientUserPc = '" +
                             escaped(cut(owner.computerName, lockLimits.ClientUserPc)) +
                             "' AND ClientPid = " + std::to_string(owner.processId);
    rc = dbQueryStringResult(numLogico, mine.c_str(), first);
    if (rc == 0) return 5114;
    if (rc == 5006) return 5115;
    return rc;
}

// The DESCRIBE result is the library's own: it is bound to no logical number, so the caller's
// number keeps its result. All seven widths are kept only when all seven were read.
int32_t SqlForAbal::ReadLockLimits(int32_t numLogico) {
    const std::string tableName = tableNameOf(numLogico);
    const char* tn = tableName.c_str();
    QueryRows described;
    int32_t rc = dbQueryRows(numLogico, "DESCRIBE LockRecord;", described);
    if (rc != 0) return rc;
    if (described.columns != 6) {
        TraceF(100, "LOCK.LIMITS", kLimits, numLogico, tn, "Table has %d fields", described.columns);
        return 5001;
    }
    LockLimits read;
    struct Column {
        const char* name;
        int32_t* width;
    };
    const Column wanted[] = {{"PiraTable", &read.PiraTable},
                             {"chiave_record", &read.chiave_record},
                             {"LockDateTime", &read.LockDateTime},
                             {"ClientUserPc", &read.ClientUserPc},
                             {"ClientApplicationUser", &read.ClientApplicationUser},
                             {"serverinfo", &read.ServerInfo},
                             {"info", &read.info}};
    int found = 0;
    for (const std::vector<std::string>& row : described.rows) {
        const char* name = row[0].c_str();
        const char* type = row[1].c_str();
        // Only the seven text columns need a width: integer columns may come without one.
        for (const Column& c : wanted) {
            if (!equalsNoCase(name, c.name)) continue;
            int32_t width = 0;
            if (!typeWidth(type, width)) {
                TraceF(100, "LOCK.LIMITS", kLimits, numLogico, tn,
                       "Field '%s' does not contain length info, Type = '%s'", name, type);
                return 5001;
            }
            if (width < 1) return 5116;
            *c.width = width;
            ++found;
            break;
        }
    }
    if (found != 7) {
        TraceF(100, "LOCK.LIMITS", kLimits, numLogico, tn, "Field length info collected for only %d fields", found);
        return 5116;
    }
    lockLimits = read;
    addLockIndexes(numLogico);
    return 0;
}

// The release statement of one table name; only rows this client wrote match it.
std::string SqlForAbal::unlockStatement(const std::string& tableName, int32_t numLogico) {
    LockOwner owner;
    fillLockOwner(owner);
    // Names are compared as the lock rows hold them: cut to the column widths.
    std::string sql = "DELETE FROM LockRecord ";
    sql += "WHERE PiraTable = '" + escaped(cut(tableName, lockLimits.PiraTable)) + "' AND ClientUserPc = '" +
           escaped(cut(owner.computerName, lockLimits.ClientUserPc)) +
           "' AND ClientPid = " + std::to_string(owner.processId) + " AND numLogico = " + std::to_string(numLogico);
    if (hasApplicationUser)
        sql += " AND ClientApplicationUser = '" + escaped(cut(applicationUser, lockLimits.ClientApplicationUser)) + "'";
    return sql;
}

int32_t SqlForAbal::UnLockRecord(int32_t numLogico) {
    const std::string tableName = tableNameOf(numLogico);
    TraceF(100, "LOCK.RECORD", kUnlock, -1, tableName.c_str(), "unLock table = %s, numLogico = %d", tableName.c_str(),
           numLogico);
    // A release took effect when none of the rows it names is left.
    auto release = [&](const std::string& name) {
        const std::string sql = unlockStatement(name, numLogico);
        const std::string left = "SELECT COUNT(*) FROM LockRecord " + sql.substr(sql.find("WHERE "));
        return runLockStatement(numLogico, sql, "LOCK.RECORD", kUnlock, [&](bool& took) {
            bool any = false;
            const int32_t rc = rowsExist(numLogico, left, any);
            took = !any;
            return rc;
        });
    };
    int32_t rc = release(tableName);
    // Locks taken before a rename whose lock rows could not follow the new name.
    TableDef* t = findTable(numLogico);
    while (rc == 0 && t && !t->formerLockNames.empty()) {
        rc = release(t->formerLockNames.back());
        if (rc == 0) t->formerLockNames.pop_back();
    }
    return rc;
}

int32_t SqlForAbal::rowsExist(int32_t numLogico, const std::string& count, bool& any) {
    int32_t n = 0;
    const int32_t rc = dbQueryIntResult(numLogico, count.c_str(), n);
    any = rc == 0 && n > 0;
    return rc;
}

int32_t SqlForAbal::runLockStatement(int32_t numLogico, const std::string& sql, const char* tag,
                                     const char* codeLocation, const TookEffect& tookEffect) {
    for (int attempt = 1;; ++attempt) {
        const int32_t rc = dbExecuteChecked(numLogico, sql.c_str(), tookEffect);
        if (rc == 0 || rc == 5008 || !lastErrorWasConflict() || attempt == kConflictAttempts) return rc;
        // The server rolled the statement back whole: running it again changes nothing twice.
        TraceF(100, tag, codeLocation, numLogico, numLogico < 0 ? "" : tableNameOf(numLogico),
               "conflict with another session (1213), attempt %d: running the statement again", attempt);
        platform::sleepMilliseconds(static_cast<uint32_t>(attempt));
    }
}

int32_t SqlForAbal::releaseLocksOnClose(int32_t numLogico, bool always) {
    TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
    // Without an open number or a connection the close itself says what is wrong. A client that
    // has locked nothing since it began holds no lock to release.
    if (!t || !hasConnection() || (!always && !mayHoldLocks)) return 0;
    const int32_t rc = UnLockRecord(numLogico);
    // Without lock tables nobody holds a lock.
    if (rc == 0 || lastErrorWasMissingTable()) return 0;
    TraceF(200, "CLOSE.ERRORE", "SqlForAbal::releaseLocksOnClose", numLogico, t->tableName.c_str(),
           "record locks not released (%d): the logical number stays open", rc);
    return rc;
}

int32_t SqlForAbal::moveLocksToNewName(int32_t numLogico, const std::string& oldName, const std::string& newName) {
    if (!mayHoldLocks) return 0;
    LockOwner owner;
    fillLockOwner(owner);
    std::string sql = "UPDATE LockRecord SET PiraTable = '" + escaped(cut(newName, lockLimits.PiraTable)) +
                      "' WHERE PiraTable = '" + escaped(cut(oldName, lockLimits.PiraTable)) + "' AND ClientUserPc = '" +
                      escaped(cut(owner.computerName, lockLimits.ClientUserPc)) +
                      "' AND ClientPid = " + std::to_string(owner.processId) +
                      " AND numLogico = " + std::to_string(numLogico);
    const int32_t rc = runLockStatement(numLogico, sql, "LOCK.RECORD", "SqlForAbal::moveLocksToNewName");
    if (rc == 0 || lastErrorWasMissingTable()) return 0;
    // The rows keep the old name for now; the number's release asks for it too.
    if (TableDef* t = findTable(numLogico)) t->formerLockNames.push_back(oldName);
    TraceF(200, "LOCK.RECORD", "SqlForAbal::moveLocksToNewName", numLogico, newName.c_str(),
           "record locks still under the name %s (%d)", oldName.c_str(), rc);
    return rc;
}

void SqlForAbal::lockRowWritten(const LockOwner& owner) {
    mayHoldLocks = true;
    // A statement run again over a new connection still names the thread it was written for.
    ServerInfo now;
    serverInfo(now);
    if (static_cast<uint32_t>(now.threadId) != owner.serverThreadId) reclaimLockRows();
}

void SqlForAbal::reclaimLockRows() {
    if (!mayHoldLocks || reclaimingLocks) return;
    reclaimingLocks = true;
    LockOwner owner;
    fillLockOwner(owner);
    const std::string where = " WHERE ClientUserPc = '" + escaped(cut(owner.computerName, lockLimits.ClientUserPc)) +
                              "' AND ClientPid = " + std::to_string(owner.processId);
    const std::string thread = std::to_string(owner.serverThreadId);
    const std::string rows[] = {"UPDATE LockRecord SET ServerThreadId = " + thread + ", ServerInfo = '" +
                                    escaped(cut(owner.serverHostInfo, lockLimits.ServerInfo)) + "'" + where,
                                "UPDATE LockTable SET ServerThreadId = " + thread + ", ServerInfo = '" +
                                    escaped(owner.serverHostInfo) + "'" + where};
    for (const std::string& sql : rows) {
        const int32_t rc = runLockStatement(-1, sql, "LOCK.OWNER", "SqlForAbal::reclaimLockRows");
        if (rc != 0 && !lastErrorWasMissingTable())
            TraceF(200, "LOCK.OWNER", "SqlForAbal::reclaimLockRows", -1, "",
                   "lock rows of this client not moved to server thread %u (%d)", owner.serverThreadId, rc);
    }
    TraceF(100, "LOCK.OWNER", "SqlForAbal::reclaimLockRows", -1, "",
           "lock rows of this client now name server thread %u", owner.serverThreadId);
    reclaimingLocks = false;
}

void SqlForAbal::addLockIndexes(int32_t numLogico) {
    static constexpr const char* kWhere = "SqlForAbal::addLockIndexes";
    if (lockIndexesChecked) return;
    lockIndexesChecked = true;
    struct Table {
        const char* name;
        const char* index;
    };
    const Table tables[] = {{"LockRecord", locktables::kLockRecordOwnerIndex},
                            {"LockTable", locktables::kLockTableOwnerIndex}};
    for (const Table& table : tables) {
        QueryRows found;
        const std::string show =
            std::string("SHOW INDEX FROM ") + table.name + " WHERE Key_name = '" + locktables::kOwnerIndexName + "'";
        if (dbQueryRows(numLogico, show.c_str(), found) != 0 || !found.rows.empty()) continue;
        // Tables made before the index existed: other clients' statements stay as they are.
        const std::string alter = std::string("ALTER TABLE ") + table.name + " ADD " + table.index;
        const int32_t rc = dbExecute(numLogico, alter.c_str());
        if (rc == 0)
            TraceF(100, "LOCK.INDEX", kWhere, numLogico, "", "index %s added to %s", locktables::kOwnerIndexName,
                   table.name);
        else if (rc != 5009)  // somebody else added it a moment ago
            TraceF(200, "LOCK.INDEX", kWhere, numLogico, "", "index %s not added to %s (%d)",
                   locktables::kOwnerIndexName, table.name, rc);
    }
}
