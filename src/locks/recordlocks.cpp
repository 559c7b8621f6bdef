// Record locks: one row per locked record in LockRecord. The server's unique key on
// (PiraTable, chiave_record) settles conflicts between clients; the library only asks who holds
// a row it could not insert.
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "tabledef/codec.h"
#include "util/strutil.h"

namespace {

constexpr const char* kLockRecord = "SqlForAbal::LockRecord";
constexpr const char* kCheck = "SqlForAbal::checkLockRecord";
constexpr const char* kLimits = "SqlForAbal::ReadLockLimits";
constexpr const char* kUnlock = "SqlForAbal::UnLockRecord";

// The library's own logical number for statements whose result must not replace the result
// of a caller's number.
constexpr int32_t kPrivateNumber = 49999;

// Insert attempts after a conflict whose winning lock was already released again.
constexpr int kConflictRetries = 3;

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
    // The key ends at keyLength or at its first zero byte; nothing beyond it is read or written.
    const size_t length = strnlen(keyBuffer, static_cast<size_t>(table->keyLength > 0 ? table->keyLength : 0));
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

    std::string reduced = key;
    compactKey(*table, reduced);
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
    // On a cluster two clients on different nodes may insert the same lock row at once: the
    // loser gets either the duplicate key or a certification conflict (1213). A conflict means
    // that somebody else's row won, so it is judged like the duplicate key. Should that row be
    // gone already by the time of the check, the insert is tried again rather than reporting
    // a lock that nobody holds.
    for (int attempt = 0;; ++attempt) {
        int32_t rc = dbExecute(numLogico, sql.c_str());
        const bool conflict = rc != 0 && rc != 5008 && lastErrorWasConflict();
        if (rc != 5008 && !conflict) return rc;
        if (conflict)
            Trace(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(),
                  "Lock record : conflict with a lock taken at the same time (1213)");
        else
            Trace(100, "LOCK.RECORD", kLockRecord, numLogico, tableName.c_str(), "Lock record : Record Already exists");
        rc = checkLockRecord(numLogico, keyText);
        if (!conflict || rc != 0) return rc;
        if (attempt == kConflictRetries) return 5115;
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

// Runs under the library's private number: the DESCRIBE result must not replace the result of
// the caller's number. All seven widths are kept only when all seven were read.
int32_t SqlForAbal::ReadLockLimits(int32_t numLogico) {
    const std::string tableName = tableNameOf(numLogico);
    const char* tn = tableName.c_str();
    int32_t rc = miniOpen(kPrivateNumber, "LockRecord");
    if (rc != 0) return rc;
    rc = dbQuery(kPrivateNumber, "DESCRIBE LockRecord;");
    if (rc != 0) {
        miniClose(kPrivateNumber);
        return rc;
    }
    const int32_t columns = resultColumnCount(kPrivateNumber);
    if (columns != 6) {
        TraceF(100, "LOCK.LIMITS", kLimits, numLogico, tn, "Table has %d fields", columns);
        miniClose(kPrivateNumber);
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
    rc = 0;
    while (rc == 0 && dbFetch(kPrivateNumber)) {
        const char* name = resultColumnValue(kPrivateNumber, 0);
        const char* type = resultColumnValue(kPrivateNumber, 1);
        if (!name) continue;
        // Only the seven text columns need a width: integer columns may come without one.
        for (const Column& c : wanted) {
            if (!equalsNoCase(name, c.name)) continue;
            int32_t width = 0;
            if (!type || !typeWidth(type, width)) {
                TraceF(100, "LOCK.LIMITS", kLimits, numLogico, tn,
                       "Field '%s' does not contain length info, Type = '%s'", name, type ? type : "");
                rc = 5001;
            } else if (width < 1) {
                rc = 5116;
            } else {
                *c.width = width;
                ++found;
            }
            break;
        }
    }
    miniClose(kPrivateNumber);
    if (rc != 0) return rc;
    if (found != 7) {
        TraceF(100, "LOCK.LIMITS", kLimits, numLogico, tn, "Field length info collected for only %d fields", found);
        return 5116;
    }
    lockLimits = read;
    return 0;
}

int32_t SqlForAbal::UnLockRecord(int32_t numLogico) {
    const std::string tableName = tableNameOf(numLogico);
    LockOwner owner;
    fillLockOwner(owner);
    // Names are compared as the lock rows hold them: cut to the column widths.
    std::string sql = "DELETE FROM LockRecord ";
    sql += "WHERE PiraTable = '" + escaped(cut(tableName, lockLimits.PiraTable)) + "' AND ClientUserPc = '" +
           escaped(cut(owner.computerName, lockLimits.ClientUserPc)) +
           "' AND ClientPid = " + std::to_string(owner.processId) + " AND numLogico = " + std::to_string(numLogico);
    if (hasApplicationUser)
        sql += " AND ClientApplicationUser = '" + escaped(cut(applicationUser, lockLimits.ClientApplicationUser)) + "'";
    TraceF(100, "LOCK.RECORD", kUnlock, -1, tableName.c_str(), "unLock table = %s, numLogico = %d", tableName.c_str(),
           numLogico);
    return dbExecute(numLogico, sql.c_str());
}
