// Placeholder bodies; replaced by the real back-end.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/MySqlForAbal.h"

MySqlForAbal::MySqlForAbal() {}
MySqlForAbal::~MySqlForAbal() {}
int32_t MySqlForAbal::bTableExist(const char* tableName) { return 5556; }
int32_t MySqlForAbal::TableExistsCacheFill() { return 5556; }
int32_t MySqlForAbal::listOfTablesFromDb(const char* statement, int32_t column, std::string& list) { return 5556; }
int32_t MySqlForAbal::queryResultCheck(int32_t numLogico, const char* codeLocation) { return 5556; }
int32_t MySqlForAbal::dbExecute(int32_t numLogico, const char* statement) { return 5556; }
int32_t MySqlForAbal::dbQueryNoResult(int32_t numLogico, const char* statement, std::string* info) { return 5556; }
int32_t MySqlForAbal::dbQueryIntResult(int32_t numLogico, const char* statement, int32_t& out) { return 5556; }
int32_t MySqlForAbal::dbQueryStringResult(int32_t numLogico, const char* statement, std::string& out) { return 5556; }
int32_t MySqlForAbal::dbQuery(int32_t numLogico, const char* statement) { return 5556; }
bool MySqlForAbal::dbFetch(int32_t numLogico) { return false; }
bool MySqlForAbal::dbFreeResult(int32_t numLogico) { return false; }
void MySqlForAbal::createIndexSql(const char* table, const char* index, const char* fieldList, std::string& out) {  }
void MySqlForAbal::dropIndexSql(const char* table, const char* index, std::string& out) {  }
int32_t MySqlForAbal::init(const char* server, const char* schema, const char* user, const char* password) { return 5556; }
int32_t MySqlForAbal::testConnection() { return 5556; }
bool MySqlForAbal::hasConnection() { return false; }
bool MySqlForAbal::hasCurrentRow(int32_t numLogico) { return false; }
int32_t MySqlForAbal::resultColumnCount(int32_t numLogico) { return 5556; }
const char* MySqlForAbal::resultColumnValue(int32_t numLogico, int32_t column) { return nullptr; }
const char* MySqlForAbal::resultColumnName(int32_t numLogico, int32_t column) { return nullptr; }
int32_t MySqlForAbal::resultColumnType(int32_t numLogico, int32_t column) { return 5556; }
int32_t MySqlForAbal::creaDb(const char* server, const char* schema, const char* user, const char* password, char* message, int32_t messageSize) { return 5556; }
int32_t MySqlForAbal::opentable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura, const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli, int32_t bMainTable, const char* triggerText) { return 5556; }
int32_t MySqlForAbal::closetable(int32_t numLogico) { return 5556; }
int32_t MySqlForAbal::miniOpen(int32_t numLogico, const char* name) { return 5556; }
int32_t MySqlForAbal::miniClose(int32_t numLogico) { return 5556; }
int32_t MySqlForAbal::readIndexKey(int32_t numLogico, char* buffer, int32_t bufferSize, int32_t& writePos) { return 5556; }
const char* MySqlForAbal::lastErrorText() { return nullptr; }
int32_t MySqlForAbal::lastErrorNumber(int32_t numLogico) { return 5556; }
int32_t MySqlForAbal::fetch(int32_t numLogico) { return 5556; }
int32_t MySqlForAbal::SystemCreateLockTable(const char* argument) { return 5556; }
int32_t MySqlForAbal::serverDateTime(std::string& out) { return 5556; }
void MySqlForAbal::serverInfo(ServerInfo& out) {  }
int32_t MySqlForAbal::SystemDeleteLogTables(const char* confirm, const char* company) { return 5556; }
int32_t MySqlForAbal::SystemCreateLogTable(const char* company) { return 5556; }
int32_t MySqlForAbal::dbDescribeQuery(const char* statement) { return 5556; }
int MySqlForAbal::acquireConnection(int32_t useCount) { return 5556; }
int MySqlForAbal::releaseConnection(bool force) { return 5556; }
int32_t MySqlForAbal::RecoverErrorQuery(unsigned int error) { return 5556; }
