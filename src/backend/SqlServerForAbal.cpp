// The SQL Server back-end. Its init, table test, reduced open and the bookkeeping of mini
// open and close are real; every other operation answers with a fixed result, so callers see
// success and empty data. The data source is reached through a SqlServerProvider; where the
// provider cannot be created, init leaves the back-end not initialised.
#include "backend/SqlServerForAbal.h"

#include <cstring>
#include <new>

#include "backend/connection_texts.h"
#include "backend/factory.h"
#include "frame/errors.h"
#include "util/strutil.h"

namespace {
const char* orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

SqlServerForAbal::SqlServerForAbal() = default;

SqlServerForAbal::~SqlServerForAbal() {
    // Give back a data source that open tables left initialised; a failing provider must not
    // stop the clean-up.
    if (provider && connectionUses > 0) {
        try {
            provider->uninitialize();
        } catch (...) {
        }
    }
}

// ---- Initialisation and the data source ----------------------------------------------------

int32_t SqlServerForAbal::init(const char* server_, const char* schema_, const char* user, const char* password_) {
    static constexpr const char* where = "SqlServerForAbal::init";
    try {
        if (!server_ || !schema_ || !user || !password_) {
            Trace(900, "INIT.START", where, -1, "",
                  backendtexts::nullConnectionData(server_, schema_, user, password_).c_str());
            return 5559;
        }
        if (!*server_ || !*schema_ || !*user) {
            Trace(900, "INIT.START", where, -1, "",
                  backendtexts::missingConnectionData(server_, schema_, user).c_str());
            return 5559;
        }
        Trace(0, "INIT.START", where, -1, "", "checkpoint 1");

        // Host and port as for MySQL, but without a default port.
        const char* colon = std::strchr(server_, ':');
        if (colon) {
            server.assign(server_, static_cast<size_t>(colon - server_));
            port = 0;
            for (const char* d = colon + 1; *d >= '0' && *d <= '9' && port < 100000000; ++d)
                port = port * 10 + (*d - '0');
        } else {
            server.assign(server_);
            port = -1;
        }
        hasServer = true;
        schema.assign(schema_);
        utente.assign(user);
        password.assign(password_);

        stato = 1;
        std::string failure;
        provider = makeSqlServerProvider(failure);
        if (!provider) {
            // The call succeeds and the library stays not initialised (Sql_get_stato gives 1):
            // this line says why.
            TraceF(100, "INIT.ERRORE", where, -1, "", "Impossibile creare il provider OLE DB: %s", failure.c_str());
            return 0;
        }

        // The data source gets the server text exactly as the caller wrote it, port included.
        // One that refuses its initialisation leaves the library not initialised.
        if (!provider->initialize(server_, schema, utente, password, failure)) {
            provider.reset();
            TraceF(900, "INIT.ERRORE", where, -1, "", "Impossibile connettersi. OLE DB Error: %s", failure.c_str());
            return 5107;
        }
        provider->uninitialize();

        stato = 0;
        dbType = 1;
        return 0;
    } catch (...) {
        TraceF(100, "INIT.ERRORE", where, -1, "", "ERRORE GPF *** dbType = %d", dbType);
        return 5555;
    }
}

bool SqlServerForAbal::acquireConnection() {
    if (!provider) return false;
    if (connectionUses <= 0) {
        // A data source that refuses its initialisation gives no use: the counter stays.
        std::string failure;
        if (!provider->initialize(server, schema, utente, password, failure)) {
            TraceF(200, "CONNECT.ERRORE", "SqlServerForAbal::acquireConnection", -1, "",
                   "Impossibile connettersi. OLE DB Error: %s", failure.c_str());
            return false;
        }
    }
    ++connectionUses;
    return true;
}

void SqlServerForAbal::releaseConnection() {
    if (provider && connectionUses == 1) provider->uninitialize();
    --connectionUses;
}

int32_t SqlServerForAbal::bTableExist(const char* tableName) {
    try {
        if (!provider) return 5105;
        std::string command = "DESCRIBE ";
        command += orEmpty(tableName);
        long rows = 0;
        return provider->execute(command, rows) && rows > 0 ? 0 : 5105;
    } catch (...) {
        Trace(100, "Table.Exists", "SqlServerForAbal::bTableExist", -1, orEmpty(tableName), "ERRORE GPF");
        return 5555;
    }
}

int32_t SqlServerForAbal::testConnection() { return -1; }

int32_t SqlServerForAbal::creaDb(const char*, const char*, const char*, const char*, char*, int32_t) {
    return 5556;  // databases are not created through this back-end; the message stays as it was
}

// ---- Logical files -------------------------------------------------------------------------

int32_t SqlServerForAbal::opentable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura,
                                    const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli,
                                    int32_t bMainTable, const char*) {
    static constexpr const char* where = "MySqlForAbal::opentable";
    const char* name = orEmpty(nome);
    bool registered = false;
    bool connected = false;
    // After a failure the number is free again and its connection use given back.
    auto discard = [&](int32_t code) {
        if (connected) releaseConnection();
        if (registered) removeTable(numLogico);
        TraceF(200, "OPEN.ESITO", where, numLogico, name, "%s", errorText(code));
        return code;
    };
    try {
        if (!nome || !struttura) return discard(5559);
        TraceF(100, "OPEN", where, numLogico, name,
               "creationOptions=%d, campi='%s', indici='%s' indice='%s', bMainTable=%d", creationOptions, struttura,
               orEmpty(indici), orEmpty(indice), bMainTable);

        std::string structure(struttura);
        trim(structure);
        if (structure.empty() || (structure.back() != ';' && structure.back() != ',')) return discard(5559);
        structure.back() = ',';

        if (stato != 0) {
            removeTable(numLogico);
            return discard(5104);
        }
        if (findTable(numLogico)) return discard(5103);

        auto* table = new (std::nothrow) TableDef();
        if (!table) return discard(5558);
        if (!registerTable(numLogico, table)) {
            delete table;
            return discard(5103);
        }
        registered = true;
        table->azzeraCampi = azzeraCampi;
        table->controlli = controlli;
        table->hasResultSet = true;
        table->tableName = name;

        int32_t rc = filltabledef_fromabal(numLogico, structure.c_str(), orEmpty(indici), orEmpty(indice), bMainTable);
        if (rc != 0) return discard(rc);

        if (!acquireConnection()) return discard(5107);
        connected = true;

        // No statements run here, so no table is created: a creation request only learns that
        // the table is already there.
        bool exists = bTableExist(name) == 0;
        if (creationOptions != -1 && exists) return discard(5110);
        if (!exists) return discard(5105);

        Trace(100, "OPEN.ESITO", where, numLogico, name, "OK");
        return 0;
    } catch (const std::bad_alloc&) {
        return discard(5558);
    } catch (...) {
        Trace(100, "OPEN.ESITO", where, numLogico, name, "ERRORE GPF");
        if (connected) releaseConnection();
        if (registered) removeTable(numLogico);
        return 5555;
    }
}

int32_t SqlServerForAbal::closetable(int32_t) { return 0; }

int32_t SqlServerForAbal::miniOpen(int32_t numLogico, const char*) {
    if (findTable(numLogico)) {
        Trace(100, "OPEN.CHECK", "SqlServerForAbal::miniOpen", numLogico, "-", errorText(5110));
        return 5110;
    }
    // The name is not kept: the entry only reserves the number.
    auto* table = new (std::nothrow) TableDef();
    if (!table) return 5558;
    if (!registerTable(numLogico, table)) {
        delete table;
        return 5558;
    }
    return 0;
}

int32_t SqlServerForAbal::miniClose(int32_t numLogico) {
    if (!findTable(numLogico)) {
        Trace(100, "CLOSE.CHECK", "MySqlForAbalForAbal::miniClose", numLogico, "-", errorText(5112));
        return 5112;
    }
    return 0;  // the entry stays registered
}

// No statement here ever leaves a result, so there is never a row to fetch: the caller's
// fetch loop ends at once.
int32_t SqlServerForAbal::fetch(int32_t) { return 5006; }

// ---- System tables -----------------------------------------------------------------------

std::string SqlServerForAbal::lockTableStatement() {
    struct Piece {
        size_t position;
        const char* text;
    };
    static constexpr Piece kPieces[] = {
        {0, "CREATE TABLE Locks"},
        {68, "("},
        {138, "PRIMARY KEY (PiraTable, chiave_record),"},
        {206, "PiraTable CHAR(20) NOT NULL,"},
        {274, "chiave_record BINARY(150) NOT NULL,"},
        {342, "user_identification CHAR(40) NOT NULL,"},
        {410, "LockDateTime CHAR(40) NOT NULL,"},
        {478, "numLogico CHAR(40) NOT NULL,"},
        {546, "ProcessTime_ID CHAR(40) NOT NULL,"},
        {614, "ApplicationUser CHAR(40) NOT NULL"},
        {680, ");"},
    };
    std::string statement(682, ' ');
    for (const Piece& p : kPieces) statement.replace(p.position, std::strlen(p.text), p.text);
    return statement;
}

int32_t SqlServerForAbal::SystemCreateLockTable(const char* argument) {
    if (argument && std::strstr(argument, "~~~")) return -1;
    std::string statement = lockTableStatement();
    Trace(100, "LOCK.CREATE", "SqlServerForAbal::LockRecord", -1, "", statement.c_str());
    return dbExecute(-1, statement.c_str());
}

int32_t SqlServerForAbal::serverDateTime(std::string& out) {
    std::string statement = "SELECT GETDATE()";
    return dbQueryStringResult(-1, statement.c_str(), out);
}

// ---- Fixed results ---------------------------------------------------------------------------

int32_t SqlServerForAbal::TableExistsCacheFill() { return 0; }
int32_t SqlServerForAbal::listOfTablesFromDb(const char*, int32_t, std::string&) { return 0; }
void SqlServerForAbal::columnDefinitionSql(const FieldDef&, std::string&, bool, const char*) {}
int32_t SqlServerForAbal::fill_field(int32_t, TableDef&, bool, FieldDef&, char*, int32_t, int32_t&, int32_t&) {
    return 0;
}
int32_t SqlServerForAbal::fill_record(int32_t, bool, bool, char*, int32_t, int32_t&) { return 0; }
int32_t SqlServerForAbal::queryResultCheck(int32_t, const char*) { return 5099; }
int32_t SqlServerForAbal::dbExecute(int32_t, const char*) { return 0; }
int32_t SqlServerForAbal::dbQueryNoResult(int32_t, const char*, std::string*) { return 0; }
int32_t SqlServerForAbal::dbQueryIntResult(int32_t, const char*, int32_t&) { return 0; }
int32_t SqlServerForAbal::dbQueryStringResult(int32_t, const char*, std::string&) { return 0; }
int32_t SqlServerForAbal::dbQuery(int32_t, const char*) { return 0; }
bool SqlServerForAbal::dbFetch(int32_t) { return false; }
bool SqlServerForAbal::dbFreeResult(int32_t) { return true; }
void SqlServerForAbal::createIndexSql(const char*, const char*, const char*, std::string&) {}
void SqlServerForAbal::dropIndexSql(const char*, const char*, std::string&) {}
bool SqlServerForAbal::hasConnection() { return true; }
bool SqlServerForAbal::hasCurrentRow(int32_t) { return true; }
int32_t SqlServerForAbal::resultColumnCount(int32_t) { return 0; }
const char* SqlServerForAbal::resultColumnValue(int32_t, int32_t) { return nullptr; }
const char* SqlServerForAbal::resultColumnName(int32_t, int32_t) { return nullptr; }
int32_t SqlServerForAbal::resultColumnType(int32_t, int32_t) { return 0; }
int32_t SqlServerForAbal::readIndexKey(int32_t, char*, int32_t, int32_t&) { return 0; }
const char* SqlServerForAbal::lastErrorText() { return nullptr; }
int32_t SqlServerForAbal::lastErrorNumber(int32_t) { return 0; }
void SqlServerForAbal::serverInfo(ServerInfo&) {}
int32_t SqlServerForAbal::SystemDeleteLogTables(const char*, const char*) { return -1; }
int32_t SqlServerForAbal::SystemCreateLogTable(const char*) { return -1; }
