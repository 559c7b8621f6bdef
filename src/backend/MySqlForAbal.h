// The MySQL/MariaDB back-end over the client library's C API. Only src/backend/ calls mysql_*.
#pragma once

#include "backend/SqlForAbal.h"

typedef struct st_mysql MYSQL;

class MySqlForAbal : public SqlForAbal {
public:
    MySqlForAbal();
    ~MySqlForAbal() override;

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
    int32_t init(const char* server, const char* schema, const char* user, const char* password) override;
    int32_t testConnection() override;
    bool hasConnection() override;
    bool hasCurrentRow(int32_t numLogico) override;
    int32_t resultColumnCount(int32_t numLogico) override;
    const char* resultColumnValue(int32_t numLogico, int32_t column) override;
    const char* resultColumnName(int32_t numLogico, int32_t column) override;
    int32_t currentColumn(int32_t numLogico, int32_t column, const char*& name, const char*& value) override;
    int32_t resultColumnType(int32_t numLogico, int32_t column) override;
    int32_t creaDb(const char* server, const char* schema, const char* user, const char* password, char* message,
                   int32_t messageSize) override;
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

    // Only this back-end's own methods call these two.
    virtual int32_t dbDescribeQuery(const char* statement);
    virtual int32_t filltabledef_fromsql(int32_t numLogico, const char* tableName);

    bool lastErrorWasConflict() override;
    bool lastErrorWasMissingTable() override;
    int64_t lastAffectedRows() override;
    int32_t dbQueryRows(int32_t numLogico, const char* statement, QueryRows& out) override;
    int32_t dbExecuteChecked(int32_t numLogico, const char* statement, const TookEffect& tookEffect,
                             std::string* info = nullptr) override;
    bool resultColumnExact(int32_t numLogico, int32_t column) override;
    bool currentRow(int32_t numLogico, RowView& out) override;
    // fill_field over a row view the caller already holds.
    int32_t fillField(int32_t numLogico, TableDef& table, const RowView& row, bool keyPart, FieldDef& field,
                      char* buffer, int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos);
    std::string resultColumnServerText(int32_t numLogico, int32_t column) override;
    // dbQueryNoResult, with the question a write asks after a lost connection (or none).
    int32_t executeStatement(int32_t numLogico, const char* statement, std::string* info, const TookEffect* tookEffect);
    bool onClusterNode() override { return onCluster; }

    // The persistent connection.
    int acquireConnection(int32_t useCount);
    int releaseConnection(bool force);
    // Connects the persistent handle and sets its session time-outs; othersFirst after a lost
    // connection (see connectToServers).
    bool connectPersistent(bool othersFirst = false);
    // Closes the persistent handle, makes a fresh one and connects it; the use counter stays.
    bool reopenConnection();
    int32_t RecoverErrorQuery(unsigned int error);
    int32_t CreateTableInternal(int32_t creationOptions, const char* tableName, int32_t numLogico,
                                const char* struttura, const char* indice);

    // Frees the client result bound to a logical number and forgets its row.
    void freeResult(TableDef& table);
    // Runs a statement and keeps its rows in result (none for a statement without rows), with the
    // recovery of a lost connection, the error mapping, the trace lines (numLogico and tableName
    // name the caller) and the history. 0 or the mapped code; result is null on failure.
    int32_t queryKeepingRows(int32_t numLogico, const char* tableName, const char* sql, Literal codeLocation,
                             void*& result);
    // At trace level 400 or below, init lists the server's variables.
    void listServerVariables();

    // One server of the caller's server argument, which may name several separated by commas.
    struct ServerAddress {
        std::string host;
        int32_t port = 3306;
        bool overTcp = false;  // the text named a port: connect to it over TCP
    };
    // The servers of a server argument into servers, the first one current; never empty.
    void takeServerList(const char* serverArg);
    // Connects h to the first server of the list that answers, in list order, or with
    // othersFirst (after a lost connection) to the others before the one last used. The
    // server reached becomes server, port and overTcp.
    bool connectToServers(MYSQL*& h, const char* user, const char* password, const char* database, bool othersFirst);
    // After every connect of the persistent handle: is its server a cluster node? If so the
    // session asks for causal reads.
    void probeCluster();
    // The engine of an existing table, "" when it cannot be read.
    std::string tableEngine(const char* tableName);

    MYSQL* handle = nullptr;
    int32_t connectionUses = 0;
    bool overTcp = false;  // the server argument named a port: connect to it over TCP
    std::vector<ServerAddress> servers;
    size_t currentServer = 0;
    bool onCluster = false;
    bool serverClosedConnection = false;
    std::string
        lastError;  // the text lastErrorText hands out  // after the server's own close: the next statement reconnects
    bool traceConnects = true;    // database creation connects without trace lines
    std::string infoTaken;        // a statement's information text, kept from statement to statement
    std::string clusterNodeName;  // wsrep_node_name of the node reached, on a cluster
};
