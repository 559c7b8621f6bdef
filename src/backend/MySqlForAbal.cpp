// MySQL back-end operations that belong to later work: the system tables. Each reports 5556
// until then.
#include "backend/MySqlForAbal.h"

int32_t MySqlForAbal::SystemCreateLockTable(const char*) { return 5556; }
int32_t MySqlForAbal::SystemDeleteLogTables(const char*, const char*) { return 5556; }
int32_t MySqlForAbal::SystemCreateLogTable(const char*) { return 5556; }
