// Locks left behind by clients that ended without releasing them: the listing and the clean-up
// behind the pirasql-locks tool. A lock is stale when the server thread that took it no longer
// appears in the process list of the server that ran it. On a cluster that server is the node
// named by the lock row's server information ("...; node HOST:PORT"): a thread id means
// nothing on any other node.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SqlForAbal;

namespace stalelocks {

struct LockRow {
    bool isRecord = true;  // a row of LockRecord, else of LockTable
    std::string table, key, computer, pid, applicationUser, serverThread, time;
    std::string rowId;             // pIdx of a record lock
    std::string serverInfo, node;  // node: "HOST:PORT" named by serverInfo, or empty
    bool stale = false;
    bool unknown = false;  // its node could not be asked: neither stale nor known to be live
};

// Asks the node "HOST:PORT" whether a server thread still runs there: 1 yes, 0 no, -1 the node
// cannot be asked.
using NodeThreadCheck = std::function<int(const std::string& node, const std::string& thread)>;

// The node named by a lock row's server information, "" when it names none.
std::string nodeOf(const std::string& serverInfo);

// Every record lock, then every table lock, with its stale flag. A lock that names a node is
// judged by askNode; without askNode, or when the connection's server is a cluster node and the
// lock names none, it is unknown. 0 or the statement's code.
int32_t listLocks(SqlForAbal& backend, std::vector<LockRow>& out, const NodeThreadCheck& askNode = {});

// Without the PROCESS privilege the process list shows only this account's threads, and every
// other client's lock would look stale. 0 when the privilege is there, 1 when it is not, else
// the statement's code.
int32_t checkProcessPrivilege(SqlForAbal& backend);

// Removes the stale locks, each only while its thread is still missing from the process list.
// removed receives the rows that were stale when listed. 0 or the first failing statement's code.
int32_t removeStaleLocks(SqlForAbal& backend, std::vector<LockRow>& removed, const NodeThreadCheck& askNode = {});

}  // namespace stalelocks
