// Placeholder bodies; replaced by the real back-end.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "backend/SqlServerForAbal.h"

SqlServerForAbal::SqlServerForAbal() {}
SqlServerForAbal::~SqlServerForAbal() {}
int32_t SqlServerForAbal::bTableExist(const char* tableName) { return 5556; }
int32_t SqlServerForAbal::TableExistsCacheFill() { return 5556; }
int32_t SqlServerForAbal::listOfTablesFromDb(const char* statement, int32_t column, std::string& list) { return 5556; }
void SqlServerForAbal::columnDefinitionSql(const FieldDef& field, std::string& out, bool unique, const char* defaultValue) {  }
int32_t SqlServerForAbal::fill_field(int32_t numLogico, TableDef& table, bool keyPart, FieldDef& field, char* buffer, int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos) { return 5556; }
int32_t SqlServerForAbal::fill_record(int32_t numLogico, bool keyPart, bool useAllFields, char* buffer, int32_t bufferSize, int32_t& writePos) { return 5556; }
int32_t SqlServerForAbal::queryResultCheck(int32_t numLogico, const char* codeLocation) { return 5556; }
int32_t SqlServerForAbal::dbExecute(int32_t numLogico, const char* statement) { return 5556; }
int32_t SqlServerForAbal::dbQueryNoResult(int32_t numLogico, const char* statement, std::string* info) { return 5556; }
int32_t SqlServerForAbal::dbQueryIntResult(int32_t numLogico, const char* statement, int32_t& out) { return 5556; }
int32_t SqlServerForAbal::dbQueryStringResult(int32_t numLogico, const char* statement, std::string& out) { return 5556; }
int32_t SqlServerForAbal::dbQuery(int32_t numLogico, const char* statement) { return 5556; }
bool SqlServerForAbal::dbFetch(int32_t numLogico) { return false; }
bool SqlServerForAbal::dbFreeResult(int32_t numLogico) { return false; }
void SqlServerForAbal::createIndexSql(const char* table, const char* index, const char* fieldList, std::string& out) {  }
void SqlServerForAbal::dropIndexSql(const char* table, const char* index, std::string& out) {  }
int32_t SqlServerForAbal::init(const char* server, const char* schema, const char* user, const char* password) { return 5556; }
int32_t SqlServerForAbal::testConnection() { return 5556; }
bool SqlServerForAbal::hasConnection() { return false; }
bool SqlServerForAbal::hasCurrentRow(int32_t numLogico) { return false; }
int32_t SqlServerForAbal::resultColumnCount(int32_t numLogico) { return 5556; }
const char* SqlServerForAbal::resultColumnValue(int32_t numLogico, int32_t column) { return nullptr; }
const char* SqlServerForAbal::resultColumnName(int32_t numLogico, int32_t column) { return nullptr; }
int32_t SqlServerForAbal::resultColumnType(int32_t numLogico, int32_t column) { return 5556; }
int32_t SqlServerForAbal::creaDb(const char* server, const char* schema, const char* user, const char* password, char* message, int32_t messageSize) { return 5556; }
int32_t SqlServerForAbal::opentable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura, const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli, int32_t bMainTable, const char* triggerText) { return 5556; }
int32_t SqlServerForAbal::closetable(int32_t numLogico) { return 5556; }
int32_t SqlServerForAbal::miniOpen(int32_t numLogico, const char* name) { return 5556; }
int32_t SqlServerForAbal::miniClose(int32_t numLogico) { return 5556; }
int32_t SqlServerForAbal::readIndexKey(int32_t numLogico, char* buffer, int32_t bufferSize, int32_t& writePos) { return 5556; }
const char* SqlServerForAbal::lastErrorText() { return nullptr; }
int32_t SqlServerForAbal::lastErrorNumber(int32_t numLogico) { return 5556; }
int32_t SqlServerForAbal::fetch(int32_t numLogico) { return 5556; }
int32_t SqlServerForAbal::SystemCreateLockTable(const char* argument) { return 5556; }
int32_t SqlServerForAbal::serverDateTime(std::string& out) { return 5556; }
void SqlServerForAbal::serverInfo(ServerInfo& out) {  }
int32_t SqlServerForAbal::SystemDeleteLogTables(const char* confirm, const char* company) { return 5556; }
int32_t SqlServerForAbal::SystemCreateLogTable(const char* company) { return 5556; }
