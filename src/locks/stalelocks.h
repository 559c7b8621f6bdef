// Locks left behind by clients that ended without releasing them: the listing and the clean-up
// behind the pirasql-locks tool. A lock is stale when the server thread that took it no longer
// appears in the server's process list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SqlForAbal;

namespace stalelocks {

struct LockRow {
    bool isRecord = true;  // a row of LockRecord, else of LockTable
    std::string table, key, computer, pid, applicationUser, serverThread, time;
    std::string rowId;  // pIdx of a record lock
    bool stale = false;
};

// Every record lock, then every table lock, with its stale flag. 0 or the statement's code.
int32_t listLocks(SqlForAbal& backend, std::vector<LockRow>& out);

// Without the PROCESS privilege the process list shows only this account's threads, and every
// other client's lock would look stale. 0 when the privilege is there, 1 when it is not, else
// the statement's code.
int32_t checkProcessPrivilege(SqlForAbal& backend);

// Removes the stale locks, each only while its thread is still missing from the process list.
// removed receives the rows that were stale when listed. 0 or the first failing statement's code.
int32_t removeStaleLocks(SqlForAbal& backend, std::vector<LockRow>& removed);

}  // namespace stalelocks
