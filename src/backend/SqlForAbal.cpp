// Placeholder bodies; replaced by the real base back-end.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/SqlForAbal.h"

SqlForAbal::SqlForAbal() {}
SqlForAbal::~SqlForAbal() {}
TableDef* SqlForAbal::findTable(int32_t numLogico) { return nullptr; }
bool SqlForAbal::registerTable(int32_t numLogico, TableDef* table) { return false; }
void SqlForAbal::removeTable(int32_t numLogico) {}
const char* SqlForAbal::tableNameOf(int32_t numLogico) { return "(null)"; }
int32_t SqlForAbal::initCaches(int32_t cacheSize, bool describe) { return 0; }
void SqlForAbal::logTabConversioneCaratteri(int32_t level) {}
int32_t SqlForAbal::queryNoResult(int32_t numLogico, const char* statement) { return 5556; }
int32_t SqlForAbal::queryScalarResult(int32_t numLogico, const char* statement, int32_t& out) { return 5556; }
int32_t SqlForAbal::dbQueryFromCaller(int32_t numLogico, const char* statement) { return 5556; }
void SqlForAbal::recordStatement(const char* statement, int32_t code) {}
int32_t SqlForAbal::SqlQueryCacheStatus(int32_t command) { return -1; }
int32_t SqlForAbal::SqlQueryCacheWrite(int32_t numLogico, const char* statement) { return 5556; }
const char* SqlForAbal::SqlQueryCacheRead(int32_t index) { return nullptr; }
int32_t SqlForAbal::bTableExistCacheOnly(const char* tableName) { return 2; }
int32_t SqlForAbal::tableExists(const char* tableName) { return 0; }
int32_t SqlForAbal::TableExistsCacheUpdate(const char* tableName, int32_t status, bool checkForEntry) { return 0; }
