#include "locks/stalelocks.h"

#include <cctype>
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "tabledef/codec.h"

namespace stalelocks {

namespace {

constexpr int32_t kNumber = 1;  // the tool's own process: any number will do
constexpr const char* kThreadGone = "ServerThreadId NOT IN (SELECT ID FROM information_schema.PROCESSLIST)";

std::string value(SqlForAbal& b, int32_t column) {
    const char* v = b.resultColumnValue(kNumber, column);
    return v ? v : "";
}

// Runs a listing statement and hands each row to take.
template <typename Take>
int32_t eachRow(SqlForAbal& b, const char* sql, Take&& take) {
    int32_t rc = b.miniOpen(kNumber, "locks");
    if (rc != 0) return rc;
    rc = b.dbQuery(kNumber, sql);
    while (rc == 0 && b.dbFetch(kNumber)) take();
    b.miniClose(kNumber);
    return rc;
}

}  // namespace

std::string nodeOf(const std::string& serverInfo) {
    static constexpr const char* kMark = "; node ";
    const size_t at = serverInfo.rfind(kMark);
    if (at == std::string::npos) return "";
    std::string node = serverInfo.substr(at + std::strlen(kMark));
    // HOST:PORT and nothing else: the text comes from a table any client can write.
    const size_t colon = node.rfind(':');
    if (node.empty() || colon == std::string::npos || colon == 0 || colon + 1 == node.size()) return "";
    for (size_t i = colon + 1; i < node.size(); ++i)
        if (node[i] < '0' || node[i] > '9') return "";
    for (char c : node.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' &&
            c != ']')
            return "";
    return node;
}

int32_t listLocks(SqlForAbal& b, std::vector<LockRow>& out, const NodeThreadCheck& askNode) {
    const bool cluster = b.onClusterNode();
    auto take = [&](bool isRecord) {
        LockRow r;
        r.isRecord = isRecord;
        r.table = value(b, 0);
        r.key = value(b, 1);
        r.computer = value(b, 2);
        r.pid = value(b, 3);
        r.applicationUser = value(b, 4);
        r.serverThread = value(b, 5);
        r.time = value(b, 6);
        r.rowId = value(b, 7);
        r.stale = value(b, 8) == "1";
        r.serverInfo = value(b, 9);
        r.node = nodeOf(r.serverInfo);
        if (!r.node.empty()) {
            // The local process list says nothing about another node's threads.
            const int running = askNode ? askNode(r.node, r.serverThread) : -1;
            r.stale = running == 0;
            r.unknown = running < 0;
        } else if (cluster) {
            r.stale = false;
            r.unknown = true;
        }
        out.push_back(r);
    };
    int32_t rc = eachRow(b,
                         "SELECT PiraTable, chiave_record, ClientUserPc, ClientPid, ClientApplicationUser, "
                         "ServerThreadId, LockDateTime, pIdx, ServerThreadId NOT IN (SELECT ID FROM "
                         "information_schema.PROCESSLIST), ServerInfo FROM LockRecord ORDER BY pIdx",
                         [&] { take(true); });
    if (rc != 0) return rc;
    return eachRow(b,
                   "SELECT PiraTable, '', ClientUserPc, ClientPid, ClientApplicationUser, ServerThreadId, "
                   "LockDateTime, '', ServerThreadId NOT IN (SELECT ID FROM information_schema.PROCESSLIST), "
                   "ServerInfo FROM LockTable ORDER BY PiraTable",
                   [&] { take(false); });
}

int32_t checkProcessPrivilege(SqlForAbal& b) {
    // USER_PRIVILEGES may list other accounts too (with read access to the mysql schema): only
    // the row of the account this session runs as counts.
    std::string count;
    int32_t rc = b.dbQueryStringResult(
        -1,
        "SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE = 'PROCESS' AND GRANTEE = "
        "CONCAT('''', LEFT(CURRENT_USER(), LENGTH(CURRENT_USER()) - LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', "
        "-1)) - 1), '''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')",
        count);
    if (rc != 0) return rc;
    return count == "0" ? 1 : 0;
}

int32_t removeStaleLocks(SqlForAbal& b, std::vector<LockRow>& removed, const NodeThreadCheck& askNode) {
    std::vector<LockRow> all;
    int32_t rc = listLocks(b, all, askNode);
    if (rc != 0) return rc;
    for (const LockRow& r : all) {
        if (!r.stale) continue;
        std::string sql;
        if (r.isRecord)
            sql = "DELETE FROM LockRecord WHERE pIdx = " + sqlEscape(r.rowId.data(), r.rowId.size());
        else
            sql = "DELETE FROM LockTable WHERE PiraTable = '" + sqlEscape(r.table.data(), r.table.size()) + "'";
        sql += " AND ServerThreadId = " + sqlEscape(r.serverThread.data(), r.serverThread.size());
        if (r.node.empty()) {
            // Still missing at the moment of the removal.
            sql += " AND ";
            sql += kThreadGone;
        } else {
            // Judged by its own node a moment ago; thread ids are not reused while that node runs.
            sql += " AND ServerInfo = '" + sqlEscape(r.serverInfo.data(), r.serverInfo.size()) + "'";
        }
        rc = b.dbExecute(-1, sql.c_str());
        if (rc != 0) return rc;
        removed.push_back(r);
    }
    return 0;
}

}  // namespace stalelocks
