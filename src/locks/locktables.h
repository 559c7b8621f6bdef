// The lock tables' owner indexes: the release of a client's record locks, and the reclaiming of
// its rows after a new connection, find the client's own rows through them and touch no other
// client's rows.
#pragma once

namespace locktables {

constexpr const char* kOwnerIndexName = "LockOwner";
constexpr const char* kLockRecordOwnerIndex = "KEY LockOwner (ClientPid, ClientUserPc, PiraTable, numLogico)";
constexpr const char* kLockTableOwnerIndex = "KEY LockOwner (ClientPid, ClientUserPc)";

}  // namespace locktables
