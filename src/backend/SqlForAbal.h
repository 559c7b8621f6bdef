// The abstract back-end: state every back-end shares and the back-end-independent logic.
// Server-dependent work goes through the 38 virtual operations, declared in slot order.
// Non-virtual methods are defined in the folder of their subsystem.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "backend/tls_settings.h"
#include "frame/state.h"
#include "log/lazyformat.h"
#include "log/log2File.h"
#include "tabledef/TableDef.h"
#include "tabledef/charconv.h"
#include "util/printf_format.h"
#include "util/sDynaList.h"

struct ServerInfo {
    unsigned long threadId = 0;
    std::string hostInfo;
};

class SqlForAbal {
public:
    SqlForAbal();
    // Virtual so that deleting through the base pointer runs the derived clean-up too.
    virtual ~SqlForAbal();
    SqlForAbal(const SqlForAbal&) = delete;
    SqlForAbal& operator=(const SqlForAbal&) = delete;

    // ---- The 38 back-end operations, in slot order -------------------------------------
    virtual int32_t bTableExist(const char* tableName) = 0;
    virtual int32_t TableExistsCacheFill() = 0;
    virtual int32_t listOfTablesFromDb(const char* statement, int32_t column, std::string& list) = 0;
    virtual void columnDefinitionSql(const FieldDef& field, std::string& out, bool unique,
                                     const char* defaultValue) = 0;
    virtual int32_t fill_field(int32_t numLogico, TableDef& table, bool keyPart, FieldDef& field, char* buffer,
                               int32_t bufferSize, int32_t& fieldCounter, int32_t& writePos) = 0;
    virtual int32_t fill_record(int32_t numLogico, bool keyPart, bool useAllFields, char* buffer, int32_t bufferSize,
                                int32_t& writePos) = 0;
    virtual int32_t queryResultCheck(int32_t numLogico, const char* codeLocation) = 0;
    virtual int32_t dbExecute(int32_t numLogico, const char* statement) = 0;
    virtual int32_t dbQueryNoResult(int32_t numLogico, const char* statement, std::string* info) = 0;
    virtual int32_t dbQueryIntResult(int32_t numLogico, const char* statement, int32_t& out) = 0;
    virtual int32_t dbQueryStringResult(int32_t numLogico, const char* statement, std::string& out) = 0;
    virtual int32_t dbQuery(int32_t numLogico, const char* statement) = 0;
    virtual bool dbFetch(int32_t numLogico) = 0;
    virtual bool dbFreeResult(int32_t numLogico) = 0;
    virtual void createIndexSql(const char* table, const char* index, const char* fieldList, std::string& out) = 0;
    virtual void dropIndexSql(const char* table, const char* index, std::string& out) = 0;
    virtual int32_t init(const char* server, const char* schema, const char* user, const char* password) = 0;
    virtual int32_t testConnection() = 0;
    virtual bool hasConnection() = 0;
    virtual bool hasCurrentRow(int32_t numLogico) = 0;
    virtual int32_t resultColumnCount(int32_t numLogico) = 0;
    virtual const char* resultColumnValue(int32_t numLogico, int32_t column) = 0;
    virtual const char* resultColumnName(int32_t numLogico, int32_t column) = 0;
    virtual int32_t resultColumnType(int32_t numLogico, int32_t column) = 0;
    virtual int32_t creaDb(const char* server, const char* schema, const char* user, const char* password,
                           char* message, int32_t messageSize) = 0;
    virtual int32_t opentable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura,
                              const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli,
                              int32_t bMainTable, const char* triggerText) = 0;
    virtual int32_t closetable(int32_t numLogico) = 0;
    virtual int32_t miniOpen(int32_t numLogico, const char* name) = 0;
    virtual int32_t miniClose(int32_t numLogico) = 0;
    virtual int32_t readIndexKey(int32_t numLogico, char* buffer, int32_t bufferSize, int32_t& writePos) = 0;
    virtual const char* lastErrorText() = 0;
    virtual int32_t lastErrorNumber(int32_t numLogico) = 0;
    virtual int32_t fetch(int32_t numLogico) = 0;
    virtual int32_t SystemCreateLockTable(const char* argument) = 0;
    virtual int32_t serverDateTime(std::string& out) = 0;
    virtual void serverInfo(ServerInfo& out) = 0;
    virtual int32_t SystemDeleteLogTables(const char* confirm, const char* company) = 0;
    virtual int32_t SystemCreateLogTable(const char* company) = 0;

    // ---- Facts of the last statement and of the connection --------------------------------
    // The last statement failed on a conflict with another session: a deadlock, or on a Galera
    // node a certification conflict with a transaction committed through another node (1213).
    // The server rolled the statement back whole.
    virtual bool lastErrorWasConflict() { return false; }
    // The last statement failed because a table it names does not exist.
    virtual bool lastErrorWasMissingTable() { return false; }
    // Rows the last statement changed, as the server counted them; -1 when unknown.
    virtual int64_t lastAffectedRows() { return -1; }
    // The connection's server is a node of a Galera cluster (wsrep_on).
    virtual bool onClusterNode() { return false; }

    // Whether a column of the number's current row is the server's text exactly (false when a
    // character had no place in the Windows code page), and the server's own bytes of it.
    virtual bool resultColumnExact(int32_t numLogico, int32_t column) {
        (void)numLogico;
        (void)column;
        return true;
    }
    virtual std::string resultColumnServerText(int32_t numLogico, int32_t column) {
        const char* v = resultColumnValue(numLogico, column);
        return v ? v : "";
    }

    // The current row of a number at once, for reading many of its columns: the column count
    // and the values (null for SQL NULL). The back-end's fast view where it has one, else one
    // made from the single-column operations above. False without a current row.
    struct RowView {
        int32_t columns = 0;
        const char* const* values = nullptr;
        const unsigned long* lengths = nullptr;  // the values' lengths, where the back-end has them
        const void* fields = nullptr;            // the back-end's own column descriptions, or null
        int32_t (*typeOf)(const void* fields, int32_t column) = nullptr;  // a column's type from them
        bool converted = false;  // some value is not the server's text (see resultColumnExact)
    };
    virtual bool currentRow(int32_t numLogico, RowView& out);
    // One column of the number's current row: its name and value (null for SQL NULL), set when
    // the row has the column. The row's column count, or -1 without a current row.
    virtual int32_t currentColumn(int32_t numLogico, int32_t column, const char*& name, const char*& value);

    // A write whose outcome can be asked of the server: when the connection is lost after the
    // statement went out, it may or may not have taken effect. After reconnecting the back-end
    // asks tookEffect (which sets its flag, or returns a code when it cannot tell) and sends the
    // statement again only when it did not: an outcome reported is the server's.
    using TookEffect = std::function<int32_t(bool& tookEffect)>;
    virtual int32_t dbExecuteChecked(int32_t numLogico, const char* statement, const TookEffect& tookEffect,
                                     std::string* info = nullptr) {
        (void)tookEffect;
        return dbQueryNoResult(numLogico, statement, info);
    }

    // A statement's whole result as texts (a NULL as ""), for the library's own questions: it
    // runs as every statement does (recovery, error mapping, trace, history) but is bound to no
    // logical number, so it never takes the place of a caller's number or of its result.
    // numLogico only names the caller in the trace. A back-end without a server gives no rows.
    struct QueryRows {
        int32_t columns = 0;
        std::vector<std::vector<std::string>> rows;
    };
    virtual int32_t dbQueryRows(int32_t numLogico, const char* statement, QueryRows& out) {
        (void)numLogico;
        (void)statement;
        out = QueryRows();
        return 0;
    }

    // ---- Tracing (all no-ops while there is no trace log) -------------------------------
    struct Literal;
    static void Trace(int32_t level, Literal argument, Literal codeLocation, int32_t intValue, const char* strValue,
                      const char* message);
    static void TraceF(int32_t level, const char* argument, const char* codeLocation, int32_t intValue,
                       const char* strValue, const char* format, ...) PIRASQL_PRINTF_FORMAT(6, 7);
    // A memory dump, which only a log set to show dumps writes: otherwise nothing is called.
    static void TraceDump(int32_t level, const char* argument, const char* codeLocation, int32_t intValue,
                          const char* title, const void* data, int32_t length) {
        if (gTraceLog && (gTraceLog->GetFlags() & log2File::kDumps))
            gTraceLog->Dump(level, 1, argument, codeLocation, intValue, title, data, length);
    }
    // Would a line at this level be processed?
    static bool TraceOn(int32_t level) { return gTraceLog && gTraceLog->Takes(level); }
    // A text spelled in the library's source: a trace line keeps it by address.
    struct Literal {
        consteval Literal(const char* literal) : text(literal) {}
        const char* text;
    };
    // TraceF with a literal format checked against its values when the library is compiled: a
    // line that only the error history takes is kept as its values, not formatted, right here.
    // A message longer than a line is refused, as TraceF refuses it.
    template <typename... A>
    static void TraceV(int32_t level, Literal argument, Literal codeLocation, int32_t intValue, const char* strValue,
                       lazyformat::Format<std::type_identity_t<A>...> format, A... args) {
        if (TraceOn(level))
            gTraceLog->LogValues(level, 1, argument.text, 0, codeLocation.text, intValue, strValue,
                                 lazyformat::Values(format, args...), false);
    }
    static void TraceValues(int32_t level, const char* argument, const char* codeLocation, int32_t intValue,
                            const char* strValue, const lazyformat::Values& message);
    // Creates the trace log when absent and opens its file; 5 when it cannot be created.
    static int OpenLog(const char* directory, const char* baseName, int32_t minLevel, int32_t errLevel, int32_t flags,
                       int32_t keepDays, int32_t maxLines, int32_t errHistorySize);

    // ---- Logical-file table -------------------------------------------------------------
    // One-entry lookup cache in front of the list.
    TableDef* findTable(int32_t numLogico) {
        if (numLogico == lastLookupNumber && lastLookupEntry) return lastLookupEntry;
        return findTableInList(numLogico);
    }
    bool registerTable(int32_t numLogico, TableDef* table);
    void removeTable(int32_t numLogico);  // frees the TableDef and any result bound to it
    const char* tableNameOf(int32_t numLogico);

    // ---- Logical files: open and close, table maintenance, record reads ------------------
    int32_t CloseOpenTable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura,
                           const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli,
                           int32_t bMainTable, const char* triggerText);
    int32_t closealltables();
    int32_t fillcondricerca(int32_t numLogico, bool useSearchFields);
    int32_t renametable(int32_t numLogico, const char* newName);
    int32_t droptable(int32_t numLogico);
    int32_t createindex(const char* tableName, const char* indexName, char* fieldList);
    int32_t dropindex(const char* tableName, const char* indexName);
    // time and event are read for ops 0, 1, 11 and written by op 2; text is trimmed in place.
    int32_t ManageTriggers(int32_t op, int32_t& time, int32_t& event, int32_t numLogico, char* text, int32_t size);
    // A level-100 warning naming the number's key columns that no BEFORE INSERT and BEFORE UPDATE
    // trigger fills.
    void warnKeyColumnsWithoutTriggers(int32_t numLogico);
    int32_t get_record(int32_t numLogico, int32_t opzione, char* buffer, int32_t bufferSize);
    // A record is read anew into a caller's buffer: what was remembered of the last one goes.
    void beginRecordRead(int32_t numLogico, TableDef& table);
    // A field read into given (field.length bytes) is not the server's value: remembered with
    // the record, with a level-100 warning naming what was lost.
    void rememberLossy(int32_t numLogico, TableDef& table, const FieldDef& field, const unsigned char* given,
                       const char* lost);
    int32_t readfield_str(int32_t numLogico, const char* nomecampo, char* buffer, int32_t bufferSize);
    int32_t readfield(int32_t numLogico, int32_t numCampo, char* nameBuffer, int32_t nameSize, char* valueBuffer,
                      int32_t valueSize);
    // The quoted SQL literal of a caller text, DOS bytes converted to Windows.
    std::string prepareString(const char* source, int32_t sourceLength);
    // failedItem: the number (from 1) of the item that stopped the call.
    int32_t SetXDefaultValue(int32_t numLogico, char* campi, int32_t& failedItem);

    // ---- Initialisation -----------------------------------------------------------------
    int32_t initCaches(int32_t cacheSize, bool describe);
    void logTabConversioneCaratteri(int32_t level);

    // ---- Free SQL ------------------------------------------------------------------------
    int32_t queryNoResult(int32_t numLogico, const char* statement);
    int32_t queryScalarResult(int32_t numLogico, const char* statement, int32_t& out);
    // Behind Sql_Query: registers an unknown number before running the statement on it.
    int32_t dbQueryFromCaller(int32_t numLogico, const char* statement);
    void recordStatement(const char* statement, int32_t code);
    const std::string& lastStatement(int i) const {
        return lastStatements[(lastStatementNewest + i) % kLastStatements];
    }

    // ---- Query cache ----------------------------------------------------------------------
    int32_t SqlQueryCacheStatus(int32_t command);
    int32_t SqlQueryCacheWrite(int32_t numLogico, const char* statement);
    const char* SqlQueryCacheRead(int32_t index);

    // ---- Table-existence cache ------------------------------------------------------------
    int32_t bTableExistCacheOnly(const char* tableName);
    int32_t tableExists(const char* tableName);
    int32_t TableExistsCacheUpdate(const char* tableName, int32_t status, bool checkForEntry);

    // ---- Table definitions and record codec -----------------------------------------------
    int32_t filltabledef_fromabal(int32_t numLogico, const char* struttura, const char* indici, const char* indice,
                                  int32_t bMainTable);
    int32_t controlloEsistenzaCampi(int32_t numLogico);
    int32_t extractFieldsFromRecord(int32_t numLogico, int32_t partsMask, const char* record, sDynaList& list);
    // The same with the size of the combined record: a field lying beyond it gives 5557. The
    // form above takes the size as keyLength + 1 + dataLength.
    int32_t extractFieldsFromRecord(int32_t numLogico, int32_t partsMask, const char* record, int32_t recordSize,
                                    sDynaList& list);
    // The literals extractFieldsFromRecord lists, in the same order, with the same checks and
    // trace lines, into texts kept from call to call (no allocation once they have grown).
    struct LiteralTexts {
        std::vector<std::string> texts;
        size_t count = 0;
    };
    int32_t extractLiterals(int32_t numLogico, int32_t partsMask, const char* record, int32_t recordSize,
                            LiteralTexts& out);
    // The same literals written straight into out, each followed by a comma; named: each after
    // its column's name and "=". 0, or the code that stops the walk as for extractLiterals.
    int32_t appendLiterals(int32_t numLogico, int32_t partsMask, const char* record, int32_t recordSize, bool named,
                           std::string& out);
    void buildFieldPositions(TableDef& table);
    int32_t recordLength(int32_t numLogico, int32_t parts);
    int32_t fieldRange(int32_t numLogico, int32_t parts, int32_t& firstField, int32_t& lastField);
    int32_t setDefaultValue(int32_t numLogico, const char* fieldName, const char* value, int32_t length);

    // ---- Record and table locks, and the identity that owns them (src/locks/) ----------------
    struct LockLimits {  // column widths of LockRecord, read from the server; 0 until read
        int32_t PiraTable = 0, chiave_record = 0, LockDateTime = 0, ClientUserPc = 0, ClientApplicationUser = 0,
                ServerInfo = 0, info = 0;
    };
    struct LockOwner {
        uint32_t serverThreadId = 0;
        std::string serverHostInfo;
        uint32_t processId = 0;
        std::string computerName;  // at most 15 characters; "?" when unknown
    };
    void fillLockOwner(LockOwner& owner);
    int32_t lockRecordFromCaller(int32_t numLogico, char* keyBuffer);  // behind Sql_LockRecord
    int32_t LockRecord(int32_t numLogico, const std::string& key);
    int32_t checkLockRecord(int32_t numLogico, const std::string& keyText);
    int32_t ReadLockLimits(int32_t numLogico);
    int32_t UnLockRecord(int32_t numLogico);
    int32_t LockTables(const char* tableNames);
    int32_t UnLockTables();
    int32_t SetApplicationUser(const char* user);
    // The DELETE that releases this client's record locks under one table name and number.
    std::string unlockStatement(const std::string& tableName, int32_t numLogico);
    // A statement on the lock tables, run again (a few times) when the server rolled it back as
    // a deadlock victim or a cluster conflict (1213).
    int32_t runLockStatement(int32_t numLogico, const std::string& sql, const char* tag, const char* codeLocation,
                             const TookEffect& tookEffect = {});
    // Runs a SELECT COUNT(*) statement: any tells whether it counted a row. 0 or its code.
    int32_t rowsExist(int32_t numLogico, const std::string& count, bool& any);
    // Every close of a number releases the client's record locks on it first: 0 when none of them
    // stays (a server without lock tables holds none), else the release's code, and the number
    // is not closed. Sql_CloseTable asks the server always; the other closes only once the
    // client has taken a lock.
    int32_t releaseLocksOnClose(int32_t numLogico, bool always = false);
    // After a rename the client's lock rows of the number follow the table's new name.
    int32_t moveLocksToNewName(int32_t numLogico, const std::string& oldName, const std::string& newName);
    // After a new connection the client's lock rows name its new server thread, so that nobody
    // judges them left behind by an ended client.
    void reclaimLockRows();
    // A lock row of owner was written: the client may hold locks from now on.
    void lockRowWritten(const LockOwner& owner);
    // The owner index of each lock table, added where a table was created without it.
    void addLockIndexes(int32_t numLogico);
    LockLimits lockLimits;
    bool hasApplicationUser = false;
    std::string applicationUser;
    bool mayHoldLocks = false;  // a lock was taken since the instance began
    bool reclaimingLocks = false;
    bool lockIndexesChecked = false;

    // ---- Keyed navigation: search, filter, column restriction, browse (src/navigation/) ----
    // A statement of this many characters or more is never run (5557).
    static constexpr size_t kStatementArea = 40000;
    // Reduces a key to the bytes of its key fields (neither "X" nor "N"), in record order.
    void compactKey(const TableDef& table, std::string& key);
    // The key column value a caller's key names, unquoted: a main table's key reduced, an
    // index-only view's key (its index's members) as it stands, up to a zero byte.
    void rowKey(const TableDef& table, std::string& key);
    // The column of the current row that holds the active index's key column, found by its name
    // (the first of that name): its place is kept in the key column's resultColumn and checked
    // by name before use, unless the result has the layout it was found in. -1: none.
    int32_t keyColumnOf(int32_t numLogico, TableDef& t);
    // Composes downQuery and upQuery around key (already quoted), or around the key column of
    // the current row when key is empty.
    int32_t MakeUpDownQuery(int32_t numLogico, const std::string& key);
    // key: keyLen bytes, or nullptr when absent.
    int32_t search(int32_t numLogico, const char* key, size_t keyLen, int32_t qtCache);
    int32_t searchOptimized(int32_t numLogico, int32_t numLogicoRif, const char* key, char* dati, int32_t datiSize);
    int32_t searchFilterSet(int32_t numLogico, const char* text);
    int32_t searchFilterGet(int32_t numLogico, char* buffer, int32_t size);
    int32_t searchFieldsSet(int32_t numLogico, const char* text);
    int32_t readCurrentRecord(int32_t numLogico, char* buffer, int32_t size);
    int32_t up(int32_t numLogico);
    int32_t down(int32_t numLogico);
    int32_t downOptimized(int32_t numLogico);
    // Ends a read-ahead batch, the statements composed around the last row read.
    void endReadAhead(int32_t numLogico, TableDef& t);
    // The browse statements carry the filter and the column list in force: after either
    // changes they are composed again around the position, and a read-ahead batch ends.
    void recomposeBrowse(int32_t numLogico, TableDef& t);
    bool isReadAheadOn(int32_t numLogico);
    void readAheadCounters(int32_t numLogico, int32_t* count, int32_t* size);
    // In-place code-page conversion of the fields of one part (1 key, 2 data, 3 whole record)
    // of a caller's buffer, positions relative to the part's first field; string fields only.
    void convertFields(const TableDef& table, int32_t parts, char* buffer, bool dosToWin) const;
    // The same for a caller's key: the key part of a main table, an index-only view's whole key.
    void convertKey(const TableDef& table, char* key, bool dosToWin) const;
    std::string statementWork;  // composition area reused by every browse move

    // ---- Record changes: append, update, delete (src/records/) ------------------------------
    int32_t appendrecord(int32_t numLogico, const char* key, const char* data);
    int32_t updaterecord(int32_t numLogico, const char* key, size_t keyLen, const char* dati);
    // The rows an update matched when the server's answer did not count them.
    int32_t matchedWithoutInfo(int32_t numLogico, const TableDef& table, const std::string& update);
    int32_t deleterecord(int32_t numLogico, const char* key);
    // The texts of a record change, kept from call to call: the caller's parts joined, the
    // literals, the statement and what the server said of it.
    struct RecordWork {
        std::vector<char> record;
        LiteralTexts literals;
        bool literalsTaken = false;  // literals holds those of the statement last composed
        std::string statement, info;
        std::string key;  // an update's key column value, reduced and quoted
    };
    RecordWork recordWork;

    // ---- State shared by every back-end ----------------------------------------------------
    bool describeQueries = false;
    std::string server;
    bool hasServer = false;
    int32_t port = -1;
    std::string schema, utente, password;
    int32_t dbType = -1;
    int32_t stato = 1;
    std::string serverVersion, clientVersion;

    sDynaList logicalFiles;  // payload TableDef*, key numLogico
    TableDef* findTableInList(int32_t numLogico);
    int32_t lastLookupNumber = -1;
    TableDef* lastLookupEntry = nullptr;

    sDynaList* tableExistsCache = nullptr;  // payload TableExistsEntry*

    std::string charSet = "utf8";  // at most 31 characters
    std::string collation = "utf8_bin";
    std::string codePageName;
    TlsSettings tls;  // encryption of every connection to the server

    bool queryCacheOn = false;
    std::vector<std::string*> queryCache;
    int32_t queryCacheCount = 0;
    int32_t queryCacheSize = 0;

    static constexpr int kLastStatements = 10;
    // A ring: the newest entry at lastStatementNewest, older ones after it.
    std::string lastStatements[kLastStatements];
    int lastStatementNewest = 0;
    uint64_t statementsRecorded = 0;  // lets a caller tell whether an operation recorded its statement

    CharConvTable charConv;

private:
    std::vector<const char*> rowViewValues_;  // the values of a row view made column by column
};

struct TableExistsEntry {
    std::string name;
    int32_t status;
};
