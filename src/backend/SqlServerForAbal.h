// The SQL Server back-end: its init, table test and bookkeeping are real, the rest answers
// with fixed results.
#pragma once

#include <memory>

#include "backend/SqlForAbal.h"
#include "backend/SqlServerProvider.h"

// Init and the table test reach the provider, and opentable, miniOpen and miniClose reach the
// table registry. The other overrides answer with fixed results, such as 5006 from fetch and -1
// from testConnection.
class SqlServerForAbal : public SqlForAbal {
public:
    SqlServerForAbal();
    // Uninitialises the provider while opened tables still hold uses, and swallows any exception
    // it throws.
    ~SqlServerForAbal() override;

    // Runs DESCRIBE with the name through the provider and returns 0 only when the command
    // succeeds and reports more than zero rows. It returns 5105 otherwise or when there is no
    // provider, and 5555 on an exception.
    int32_t bTableExist(const char* tableName) override;
    int32_t TableExistsCacheFill() override;
    int32_t listOfTablesFromDb(const char* statement, int32_t column, std::string& list) override;
    void columnDefinitionSql(const FieldDef& field, std::string& out, bool unique, const char* defaultValue) override;
    int32_t fill_field(int32_t numLogico, TableDef& table, bool keyPart, FieldDef& field, char* buffer,
                       int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos) override;
    int32_t fill_record(int32_t numLogico, bool keyPart, bool useAllFields, char* buffer, int32_t bufferSize,
                        int32_t& writePos) override;
    int32_t queryResultCheck(int32_t numLogico, const char* codeLocation) override;
    int32_t dbExecute(int32_t numLogico, const char* statement) override;
    int32_t dbQueryNoResult(int32_t numLogico, const char* statement, std::string* info) override;
    int32_t dbQueryIntResult(int32_t numLogico, const char* statement, int32_t& out) override;
    int32_t dbQueryStringResult(int32_t numLogico, const char* statement, std::string& out) override;
    int32_t dbQuery(int32_t numLogico, const char* statement) override;
    bool dbFetch(int32_t numLogico) override;
    bool dbFreeResult(int32_t numLogico) override;
    void createIndexSql(const char* table, const char* index, const char* fieldList, std::string& out) override;
    void dropIndexSql(const char* table, const char* index, std::string& out) override;
    // Null texts give 5559, and so do an empty server, schema or user; an empty password passes.
    // "host:1433" keeps "host" with port 1433, and with no colon the port is -1. After a
    // successful initialise the provider is uninitialised again and stato becomes 0. A provider
    // that cannot be made still returns 0, with stato left at 1.
    int32_t init(const char* server, const char* schema, const char* user, const char* password) override;
    int32_t testConnection() override;
    bool hasConnection() override;
    bool hasCurrentRow(int32_t numLogico) override;
    int32_t resultColumnCount(int32_t numLogico) override;
    const char* resultColumnValue(int32_t numLogico, int32_t column) override;
    const char* resultColumnName(int32_t numLogico, int32_t column) override;
    int32_t resultColumnType(int32_t numLogico, int32_t column) override;
    int32_t creaDb(const char* server, const char* schema, const char* user, const char* password, char* message,
                   int32_t messageSize) override;
    // Checks run in this order: null texts 5559, a structure not ending in ';' or ',' 5559, not
    // initialised 5104, number taken 5103. Then it registers the number, fills the definition,
    // takes a connection use and tests the table. Every failure after registration gives back the
    // use and removes the entry; success keeps both.
    int32_t opentable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura,
                      const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli,
                      int32_t bMainTable, const char* triggerText) override;
    int32_t closetable(int32_t numLogico) override;
    int32_t miniOpen(int32_t numLogico, const char* name) override;
    int32_t miniClose(int32_t numLogico) override;
    int32_t readIndexKey(int32_t numLogico, char* buffer, int32_t bufferSize, int32_t& writePos) override;
    const char* lastErrorText() override;
    int32_t lastErrorNumber(int32_t numLogico) override;
    int32_t fetch(int32_t numLogico) override;
    int32_t SystemCreateLockTable(const char* argument) override;
    int32_t serverDateTime(std::string& out) override;
    void serverInfo(ServerInfo& out) override;
    int32_t SystemDeleteLogTables(const char* confirm, const char* company) override;
    int32_t SystemCreateLogTable(const char* company) override;

    // One use of the data source: initialised on the first use, uninitialised when the last
    // use is given back. False when there is no provider or it refuses its initialisation.
    bool acquireConnection();
    // Call only after an acquireConnection that returned true. The count drops regardless, and the
    // last use uninitialises the data source.
    void releaseConnection();

    // The lock-table statement: fixed pieces at fixed positions, 682 characters.
    static std::string lockTableStatement();

    std::unique_ptr<SqlServerProvider> provider;  // the data source; none until init creates it
    // A positive count means the data source is initialised.
    int32_t connectionUses = 0;
};
