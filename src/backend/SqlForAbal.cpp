// The base back-end: construction, clean-up and the logical-file table.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/SqlForAbal.h"

#include "platform/platform.h"

SqlForAbal::SqlForAbal() { codePageName = "CP" + std::to_string(platform::defaultAnsiCodePage()); }

SqlForAbal::~SqlForAbal() {
    if (tableExistsCache) {
        while (!tableExistsCache->empty()) delete static_cast<TableExistsEntry*>(tableExistsCache->removeFirst());
        delete tableExistsCache;
        tableExistsCache = nullptr;
    }
    for (std::string* s : queryCache) delete s;
    queryCache.clear();
    while (!logicalFiles.empty()) delete static_cast<TableDef*>(logicalFiles.removeFirst());
    lastLookupNumber = -1;
    lastLookupEntry = nullptr;
}

TableDef* SqlForAbal::findTable(int32_t numLogico) {
    if (numLogico == lastLookupNumber && lastLookupEntry) return lastLookupEntry;
    if (!logicalFiles.seek(numLogico, true)) return nullptr;
    lastLookupNumber = numLogico;
    lastLookupEntry = static_cast<TableDef*>(logicalFiles.getPayload());
    return lastLookupEntry;
}

bool SqlForAbal::registerTable(int32_t numLogico, TableDef* table) {
    if (!table || findTable(numLogico)) return false;
    if (!logicalFiles.addNewLast(table, numLogico)) return false;
    lastLookupNumber = numLogico;
    lastLookupEntry = table;
    return true;
}

void SqlForAbal::removeTable(int32_t numLogico) {
    if (numLogico == lastLookupNumber) {
        lastLookupNumber = -1;
        lastLookupEntry = nullptr;
    }
    if (!logicalFiles.seek(numLogico, true)) return;
    delete static_cast<TableDef*>(logicalFiles.removeCurrent());
}

const char* SqlForAbal::tableNameOf(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    return t ? t->tableName.c_str() : "(null)";
}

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
