// The SQL Server back-end over a fake data-source provider: init with and without a provider,
// the fixed results callers see through the exports, mini open and close, the reduced open,
// the table test and the lock-table statement.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/SqlServerForAbal.h"
#include "backend/SqlServerProvider.h"
#include "backend/factory.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "pirasql.h"
#include "testsupport.h"
#include "tracecapture.h"

namespace {

// What the fake data source saw and how it answers.
struct ProviderScript {
    // Each initialize call appends one entry joining its four arguments with '|', so a test can
    // compare the exact connection data a call received; ready() clears it so later checks count
    // only the calls made after setup.
    std::vector<std::string> initialized;  // "dataSource|catalog|user|password" per call
    // Counts uninitialize calls; tests compare it with the initialize calls to see whether each
    // use that was taken was also given back.
    int uninitialized = 0;
    // Each command passed to execute, in call order; an empty list means no statement reached the
    // data source.
    std::vector<std::string> commands;
    // Row count written through execute's out-parameter; a test sets it to 0 to have the table
    // reported missing.
    long rows = 1;
    bool executeOk = true;
    // Both throw flags raise std::runtime_error before anything is recorded, so the test sees how
    // the back-end turns a provider exception into 5555.
    bool throwOnInitialize = false;
    bool throwOnExecute = false;
    bool refuseInitialize = false;  // the data source refuses its connection data
};

// Holds a reference to the fixture's script, so every instance the factory makes writes to and
// reads from the same record, and a test can change the answers between calls.
class FakeProvider : public SqlServerProvider {
public:
    explicit FakeProvider(ProviderScript& s) : s_(s) {}
    bool initialize(const std::string& dataSource, const std::string& catalog, const std::string& user,
                    const std::string& password, std::string& failure) override {
        // Thrown before push_back, so a faulting initialize adds no entry to initialized.
        if (s_.throwOnInitialize) throw std::runtime_error("provider fault");
        s_.initialized.push_back(dataSource + "|" + catalog + "|" + user + "|" + password);
        // The failure text is set only on refusal; the trace then shows it after "OLE DB Error: ".
        if (s_.refuseInitialize) failure = "IDBInitialize::Initialize 0x80040E4D";
        // A refused call still shows in initialized, because the push_back above runs before the
        // refusal is returned.
        return !s_.refuseInitialize;
    }
    void uninitialize() override { ++s_.uninitialized; }
    bool execute(const std::string& command, long& rows) override {
        if (s_.throwOnExecute) throw std::runtime_error("provider fault");
        s_.commands.push_back(command);
        // rows is written even when executeOk is false, so the back-end has to judge both the
        // return value and the row count; rows 5 with a failed execute still counts as a missing
        // table.
        rows = s_.rows;
        return s_.executeOk;
    }

private:
    // A reference, so the script must outlive every provider made from it.
    ProviderScript& s_;
};

using testsupport::TraceCapture;
using testsupport::TraceLine;

// Installs a factory that builds a FakeProvider over this test's script, so every back-end created
// during the test talks to the fake.
class SqlServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so it must not outlive the fixture; TearDown removes it.
        setSqlServerProviderFactory([this] { return std::make_unique<FakeProvider>(script); });
    }
    void TearDown() override {
        // Resetting the factory to null keeps a provider bound to this fixture away from later
        // tests, and the process-wide state the exports use is released afterwards.
        setSqlServerProviderFactory(nullptr);
        releaseProcessState();
    }
    // An initialised back-end, as Sql_Init leaves it.
    std::unique_ptr<SqlServerForAbal> ready(const char* server = "sqlhost:1433") {
        auto b = std::make_unique<SqlServerForAbal>();
        // Caches are set up before init, in that order, and each step must report 0 before the
        // back-end is handed out.
        EXPECT_EQ(b->initCaches(100, false), 0);
        EXPECT_EQ(b->init(server, "ditta", "abal", "secret"), 0);
        EXPECT_EQ(b->stato, 0);
        // init itself initialised and released the data source once; clearing both records lets a
        // test count only the uses it makes.
        script.initialized.clear();
        script.uninitialized = 0;
        return b;
    }

    ProviderScript script;
};

TEST_F(SqlServer, InitWithProviderInitialisesTheDataSourceOnce) {
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(100, false), 0);
    EXPECT_EQ(b.init("sqlhost:1433", "ditta", "abal", "secret"), 0);
    EXPECT_EQ(b.stato, 0);
    // A successful init sets dbType 1; Sql_DbInfo later reports this same value.
    EXPECT_EQ(b.dbType, 1);
    // The data source gets the server text as written, and is let go again at once.
    ASSERT_EQ(script.initialized.size(), 1u);
    EXPECT_EQ(script.initialized[0], "sqlhost:1433|ditta|abal|secret");
    EXPECT_EQ(script.uninitialized, 1);
    // The data source received the unsplit text; the back-end then keeps the host and the numeric
    // port separately.
    EXPECT_EQ(b.server, "sqlhost");
    EXPECT_EQ(b.port, 1433);
    EXPECT_EQ(b.schema, "ditta");
    EXPECT_EQ(b.utente, "abal");
}

TEST_F(SqlServer, ServerSplitHasNoDefaultPort) {
    struct Case {
        const char* server;
        const char* host;
        int32_t port;
    };
    // The split traced case by case: "sqlhost" has no colon, so the port is -1; "sqlhost:" has
    // nothing after the colon, so 0; "h:99x" reads digits up to the first non-digit, giving 99;
    // "h:x" reads no digits, giving 0.
    for (Case c : {Case{"sqlhost", "sqlhost", -1}, Case{"sqlhost:", "sqlhost", 0}, Case{"h:99x", "h", 99},
                   Case{"h:x", "h", 0}}) {
        SqlServerForAbal b;
        // No initCaches call here, and the empty password is accepted, unlike a null one.
        EXPECT_EQ(b.init(c.server, "s", "u", ""), 0) << c.server;
        EXPECT_EQ(b.server, c.host) << c.server;
        EXPECT_EQ(b.port, c.port) << c.server;
    }
}

// The first line at location with this argument tag has this level and message.
void expectLine(const TraceCapture& trace, const char* location, const char* argument, const char* level,
                const std::string& message) {
    // find returns the first match or null; ASSERT_NE returns from this helper only, so the
    // dereferences below are skipped while the calling test goes on.
    const TraceLine* l = trace.find(location, argument);
    ASSERT_NE(l, nullptr) << location << " " << argument;
    EXPECT_EQ(l->level, level);
    EXPECT_EQ(l->message, message);
}

// Without a provider (none here without a test's fake) the call succeeds, the back-end stays
// not initialised, and the trace says why.
TEST_F(SqlServer, WithoutProviderInitSucceedsButStaysNotInitialised) {
    TraceCapture trace;
    // A factory that returns an empty pointer is the case of no provider; it is not the same as a
    // null factory.
    setSqlServerProviderFactory([] { return std::unique_ptr<SqlServerProvider>(); });
    SqlServerForAbal b;
    EXPECT_EQ(b.init("sqlhost", "ditta", "abal", "secret"), 0);
    // init returned 0, yet stato 1 and dbType -1 mark the back-end as not initialised, and the
    // table test below gives 5105.
    EXPECT_EQ(b.stato, 1);
    EXPECT_EQ(b.dbType, -1);
    EXPECT_EQ(b.bTableExist("ANAGRA"), 5105);
    expectLine(trace, "SqlServerForAbal::init", "INIT.ERRORE", "100",
               "Impossibile creare il provider OLE DB: no provider");
}

// A data source that refuses its initialisation leaves a library that is not initialised and
// says so; it is never reported as connected.
TEST_F(SqlServer, RefusedInitialisationIsNoConnection) {
    TraceCapture trace;
    script.refuseInitialize = true;
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(100, false), 0);
    // A refusal makes init return 5107, where a missing provider gives 0.
    EXPECT_EQ(b.init("sqlhost:1433", "ditta", "abal", "secret"), 5107);
    EXPECT_EQ(b.stato, 1);
    EXPECT_EQ(b.dbType, -1);
    // The refused provider is dropped, so later calls find no provider at all.
    EXPECT_EQ(b.provider, nullptr);
    EXPECT_EQ(script.initialized, std::vector<std::string>{"sqlhost:1433|ditta|abal|secret"});
    EXPECT_EQ(script.uninitialized, 0);  // nothing was initialised
    expectLine(trace, "SqlServerForAbal::init", "INIT.ERRORE", "900",
               "Impossibile connettersi. OLE DB Error: IDBInitialize::Initialize 0x80040E4D");
    // With stato 1 the open is turned away with 5104 before any use of the data source.
    EXPECT_EQ(b.opentable(-1, "ANAGRA", 1, "CODICE $ 6 1;", "K1(CODICE)", "K1", 0, 3, 1, nullptr), 5104);
}

// A use of the data source that cannot initialise it is no use: the open fails with 5107, the
// counter stays, and the next use tries again.
TEST_F(SqlServer, RefusedUseLeavesTheCounter) {
    TraceCapture trace;
    // The refusal is switched on only after ready(), so init succeeds and only the later uses see
    // it.
    auto b = ready("sqlhost:1433");
    script.refuseInitialize = true;
    EXPECT_FALSE(b->acquireConnection());
    // The counter goes up only when initialize succeeds.
    EXPECT_EQ(b->connectionUses, 0);
    expectLine(trace, "SqlServerForAbal::acquireConnection", "CONNECT.ERRORE", "200",
               "Impossibile connettersi. OLE DB Error: IDBInitialize::Initialize 0x80040E4D");

    // The open cannot take a use, so it returns 5107 and table 1 is not registered.
    EXPECT_EQ(b->opentable(-1, "ANAGRA", 1, "CODICE $ 6 1;", "K1(CODICE)", "K1", 0, 3, 1, nullptr), 5107);
    EXPECT_EQ(b->findTable(1), nullptr);
    EXPECT_EQ(b->connectionUses, 0);
    EXPECT_TRUE(script.commands.empty());  // no table test on a data source that is not there
    EXPECT_EQ(script.uninitialized, 0);

    // Once the data source accepts again, the open succeeds; initialized then has three entries:
    // the refused acquireConnection, the refused open and this open.
    script.refuseInitialize = false;
    EXPECT_EQ(b->opentable(-1, "ANAGRA", 1, "CODICE $ 6 1;", "K1(CODICE)", "K1", 0, 3, 1, nullptr), 0);
    EXPECT_EQ(b->connectionUses, 1);
    EXPECT_EQ(script.initialized.size(), 3u);
}

TEST_F(SqlServer, InitRefusesMissingConnectionData) {
    TraceCapture trace;
    struct Case {
        const char *server, *schema, *user, *password;
        const char* message;
    };
    // The null check reports all four values, but the empty check covers only server, schema and
    // user, so an empty password passes.
    const Case cases[] = {
        {nullptr, "s", "u", "p",
         "One or more variables are null: server : null / schema : ok / user : ok / password : ok"},
        {"h", "s", "u", nullptr,
         "One or more variables are null: server : ok / schema : ok / user : ok / password : null"},
        {"h", "", "", "p", "One or more connection data is missing: server : ok / schema : empty / user : empty"},
        {"", "s", "u", "", "One or more connection data is missing: server : empty / schema : ok / user : ok"},
    };
    for (const Case& c : cases) {
        SqlServerForAbal b;
        EXPECT_EQ(b.init(c.server, c.schema, c.user, c.password), 5559) << c.message;
        EXPECT_EQ(b.stato, 1);
        bool traced = false;
        // The whole capture is searched because each round of the loop adds lines to the same
        // capture, and find would only return the first case's line.
        for (const TraceLine& l : trace.lines())
            traced |= l.level == "900" && l.argument == "INIT.START" && l.location == "SqlServerForAbal::init" &&
                      l.message == c.message;
        EXPECT_TRUE(traced) << c.message;
    }
    // None of the refused calls reached the provider.
    EXPECT_TRUE(script.initialized.empty());
}

TEST_F(SqlServer, ProviderFaultsBecome5555) {
    TraceCapture trace;
    // init catches the fault thrown by initialize, returns 5555 and traces the GPF line while
    // dbType is still -1.
    script.throwOnInitialize = true;
    SqlServerForAbal b;
    EXPECT_EQ(b.init("h", "s", "u", "p"), 5555);
    EXPECT_EQ(b.stato, 1);
    expectLine(trace, "SqlServerForAbal::init", "INIT.ERRORE", "100", "ERRORE GPF *** dbType = -1");

    script.throwOnInitialize = false;
    // ready() builds a second back-end with normal answers; the fault then moves to execute, and
    // the table test's DESCRIBE maps it to 5555 as well.
    auto r = ready();
    script.throwOnExecute = true;
    EXPECT_EQ(r->bTableExist("ANAGRA"), 5555);
}

TEST_F(SqlServer, TableTestRunsDescribe) {
    auto b = ready();
    // With rows 1 the table exists; rows 0, or a failed execute even with rows 5, gives 5105.
    EXPECT_EQ(b->bTableExist("ANAGRA"), 0);
    script.rows = 0;
    EXPECT_EQ(b->bTableExist("MISSING"), 5105);
    script.rows = 5;
    script.executeOk = false;
    EXPECT_EQ(b->bTableExist("BROKEN"), 5105);
    // Every call sent its DESCRIBE, so each result comes from the answer to that command.
    EXPECT_EQ(script.commands, (std::vector<std::string>{"DESCRIBE ANAGRA", "DESCRIBE MISSING", "DESCRIBE BROKEN"}));
}

TEST_F(SqlServer, ConnectionUsesInitialiseFirstAndReleaseLast) {
    auto b = ready("sqlhost:1433");
    // Two acquires give one initialize: only the use that starts from zero opens the data source.
    EXPECT_TRUE(b->acquireConnection());
    EXPECT_TRUE(b->acquireConnection());
    ASSERT_EQ(script.initialized.size(), 1u);
    // init passed "sqlhost:1433", but a use passes only the host that init split off.
    EXPECT_EQ(script.initialized[0], "sqlhost|ditta|abal|secret");  // host part only
    b->releaseConnection();
    EXPECT_EQ(script.uninitialized, 0);
    // Only the release that brings the count back to zero calls uninitialize.
    b->releaseConnection();
    EXPECT_EQ(script.uninitialized, 1);
    EXPECT_EQ(b->connectionUses, 0);

    // With no provider, acquireConnection fails and the counter stays at 0.
    b->provider.reset();
    EXPECT_FALSE(b->acquireConnection());
    EXPECT_EQ(b->connectionUses, 0);
}

TEST_F(SqlServer, FixedResults) {
    auto b = ready();
    std::string text = "keep";
    // Sentinel values; the checks at the end show that none of them was overwritten.
    int32_t value = 17, pos = 3, counter = 2;
    char message[8] = "msg";
    char buffer[4] = "abc";
    FieldDef field;
    TableDef table;
    ServerInfo info;
    // Set to 9 so that a serverInfo that leaves the struct alone can be seen.
    info.threadId = 9;

    EXPECT_EQ(b->TableExistsCacheFill(), 0);
    EXPECT_EQ(b->listOfTablesFromDb("SHOW TABLES", 0, text), 0);
    EXPECT_EQ(b->queryResultCheck(1, "here"), 5099);
    EXPECT_EQ(b->dbExecute(1, "DELETE FROM x"), 0);
    EXPECT_EQ(b->dbQueryNoResult(1, "DELETE FROM x", &text), 0);
    EXPECT_EQ(b->dbQueryIntResult(1, "SELECT 1", value), 0);
    EXPECT_EQ(b->dbQueryStringResult(1, "SELECT 1", text), 0);
    EXPECT_EQ(b->dbQuery(1, "SELECT 1"), 0);
    EXPECT_FALSE(b->dbFetch(1));
    EXPECT_TRUE(b->dbFreeResult(1));
    b->createIndexSql("t", "i", "a,b", text);
    b->dropIndexSql("t", "i", text);
    b->columnDefinitionSql(field, text, true, "x");
    EXPECT_EQ(b->fill_field(1, table, true, field, buffer, 4, counter, pos), 0);
    EXPECT_EQ(b->fill_record(1, true, true, buffer, 4, pos), 0);
    // testConnection returns -1 even though hasConnection and hasCurrentRow both report true.
    EXPECT_EQ(b->testConnection(), -1);
    EXPECT_TRUE(b->hasConnection());
    EXPECT_TRUE(b->hasCurrentRow(1));
    EXPECT_EQ(b->resultColumnCount(1), 0);
    EXPECT_EQ(b->resultColumnValue(1, 0), nullptr);
    EXPECT_EQ(b->resultColumnName(1, 0), nullptr);
    EXPECT_EQ(b->resultColumnType(1, 0), 0);
    // creaDb returns 5556 and leaves message as "msg".
    EXPECT_EQ(b->creaDb("h", "s", "u", "p", message, sizeof message), 5556);
    EXPECT_EQ(b->closetable(1), 0);
    EXPECT_EQ(b->readIndexKey(1, buffer, 4, pos), 0);
    EXPECT_EQ(b->lastErrorText(), nullptr);
    EXPECT_EQ(b->lastErrorNumber(1), 0);
    EXPECT_EQ(b->fetch(1), 5006);  // no statement leaves rows behind
    EXPECT_EQ(b->serverDateTime(text), 0);
    b->serverInfo(info);
    // Both log-table calls return -1.
    EXPECT_EQ(b->SystemDeleteLogTables("~~~", "01"), -1);
    EXPECT_EQ(b->SystemCreateLogTable("01"), -1);

    // Nothing was written anywhere.
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(value, 17);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(counter, 2);
    EXPECT_STREQ(message, "msg");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(info.threadId, 9u);
    // None of these calls reached execute.
    EXPECT_TRUE(script.commands.empty());
}

TEST_F(SqlServer, LockTableStatementHasItsPiecesAtFixedPositions) {
    TraceCapture trace;
    auto b = ready();
    std::string s = SqlServerForAbal::lockTableStatement();
    ASSERT_EQ(s.size(), 682u);
    struct Piece {
        size_t position;
        std::string text;
    };
    // From 138 on, each piece starts 68 characters after the previous one; ");" takes the last two
    // positions, 680 and 681.
    const Piece pieces[] = {{0, "CREATE TABLE Locks"},
                            {68, "("},
                            {138, "PRIMARY KEY (PiraTable, chiave_record),"},
                            {206, "PiraTable CHAR(20) NOT NULL,"},
                            {274, "chiave_record BINARY(150) NOT NULL,"},
                            {342, "user_identification CHAR(40) NOT NULL,"},
                            {410, "LockDateTime CHAR(40) NOT NULL,"},
                            {478, "numLogico CHAR(40) NOT NULL,"},
                            {546, "ProcessTime_ID CHAR(40) NOT NULL,"},
                            {614, "ApplicationUser CHAR(40) NOT NULL"},
                            {680, ");"}};
    // Starts as 682 spaces with each piece written in at its position, so an equal string proves
    // the statement holds nothing else.
    std::string blanks(682, ' ');
    for (const Piece& p : pieces) {
        EXPECT_EQ(s.substr(p.position, p.text.size()), p.text) << p.position;
        blanks.replace(p.position, p.text.size(), p.text);
    }
    EXPECT_EQ(s, blanks);  // every other character is a space

    // A value containing "~~~" anywhere returns -1; "yes" and null return 0.
    EXPECT_EQ(b->SystemCreateLockTable("yes"), 0);
    EXPECT_EQ(b->SystemCreateLockTable(nullptr), 0);
    EXPECT_EQ(b->SystemCreateLockTable("~~~"), -1);
    EXPECT_EQ(b->SystemCreateLockTable("a~~~b"), -1);
    int traced = 0;
    for (const TraceLine& l : trace.lines()) {
        if (l.location != "SqlServerForAbal::LockRecord") continue;
        ++traced;
        EXPECT_EQ(l.level, "100");
        EXPECT_EQ(l.argument, "LOCK.CREATE");
        // Only the first 680 characters are compared, so the trace is not checked past that point.
        EXPECT_EQ(l.message.substr(0, 680), s.substr(0, 680));
    }
    // One LOCK.CREATE line for each of the two calls that returned 0.
    EXPECT_EQ(traced, 2);
}

TEST_F(SqlServer, MiniOpenAndMiniClose) {
    TraceCapture trace;
    auto b = ready();
    // miniOpen registers number 3 but keeps no name; a second open of the same number returns 5110
    // and traces OPEN.CHECK with "-" as its string value.
    EXPECT_EQ(b->miniOpen(3, "ANAGRA"), 0);
    EXPECT_STREQ(b->tableNameOf(3), "");  // the name is not kept
    EXPECT_EQ(b->miniOpen(3, "ANAGRA"), 5110);
    const TraceLine* open = trace.find("SqlServerForAbal::miniOpen", "OPEN.CHECK");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->level, "100");
    EXPECT_EQ(open->intValue, "3");
    EXPECT_EQ(open->strValue, "-");
    EXPECT_EQ(open->message, "Table already exists");

    // Closing a number that was never opened returns 5112.
    EXPECT_EQ(b->miniClose(4), 5112);
    const TraceLine* close = trace.find("MySqlForAbalForAbal::miniClose", "CLOSE.CHECK");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->intValue, "4");
    EXPECT_EQ(close->strValue, "-");
    EXPECT_EQ(close->message, "Table not Open");

    // miniClose leaves the entry registered, so a new miniOpen on 3, even with a null name, still
    // gets 5110.
    EXPECT_EQ(b->miniClose(3), 0);
    EXPECT_NE(b->findTable(3), nullptr);  // the entry stays
    EXPECT_EQ(b->miniOpen(3, nullptr), 5110);
}

// The open registers the number, builds the definition, takes a use of the data source and
// asks DESCRIBE; after any failure the number is free and the use given back.
TEST_F(SqlServer, ReducedOpen) {
    TraceCapture trace;
    auto b = ready("sqlhost:1433");
    // Blanks around the text and a closing ';' are accepted; the OPEN trace shows the text as
    // given, with ';' printed as '^'.
    const char* structure = "  CODICE $ 6 1,RAGSOC $ 40 0; ";
    EXPECT_EQ(b->opentable(-1, "ANAGRA", 1, structure, "K1(CODICE)", "K1", 0, 3, 1, nullptr), 0);
    TableDef* t = b->findTable(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tableName, "ANAGRA");
    EXPECT_EQ(t->allFields.size(), 2u);
    // The eighth argument, 3, is kept as controlli; the ninth, 1, appears as bMainTable in the
    // trace.
    EXPECT_EQ(t->controlli, 3);
    EXPECT_EQ(b->connectionUses, 1);
    // The open's use passes only the host part, as acquireConnection does.
    EXPECT_EQ(script.initialized, std::vector<std::string>{"sqlhost|ditta|abal|secret"});
    EXPECT_EQ(script.commands, std::vector<std::string>{"DESCRIBE ANAGRA"});
    const TraceLine* first = trace.find("MySqlForAbal::opentable", "OPEN");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->message,
              "creationOptions=-1, campi='  CODICE $ 6 1,RAGSOC $ 40 0^ ', indici='K1(CODICE)' indice='K1', "
              "bMainTable=1");

    // The same number opened again gives 5103; number 2 with creationOptions 0 gives 5110 and is
    // not registered.
    EXPECT_EQ(b->opentable(-1, "ANAGRA", 1, structure, "K1(CODICE)", "K1", 0, 3, 1, nullptr), 5103);
    EXPECT_EQ(b->opentable(0, "ANAGRA", 2, structure, "K1(CODICE)", "K1", 0, 3, 1, nullptr), 5110);
    EXPECT_EQ(b->findTable(2), nullptr);

    struct Case {
        const char *name, *structure, *index;
        long rows;
        int32_t result;
    };
    // A null name, a null structure and a structure ending in '.' give 5559; an index name missing
    // from the list gives 5116; rows 0 makes DESCRIBE report the table missing, 5105.
    const Case failures[] = {
        {nullptr, "A $ 1 1;", "K1", 1, 5559},        {"T", nullptr, "K1", 1, 5559},
        {"T", "CODICE $ 6 1.", "K1", 1, 5559},       {"T", "CODICE $ 6 1;", "NOPE", 1, 5116},
        {"MISSING", "CODICE $ 6 1;", "K1", 0, 5105},
    };
    for (const Case& c : failures) {
        script.rows = c.rows;
        EXPECT_EQ(b->opentable(-1, c.name, 5, c.structure, "K1(CODICE)", c.index, 0, 3, 1, nullptr), c.result)
            << c.result;
        EXPECT_EQ(b->findTable(5), nullptr) << c.result;
        // Each failure gives its use back, so the count stays at the one use table 1 holds.
        EXPECT_EQ(b->connectionUses, 1) << c.result;
    }
    // uninitialize runs only when the count reaches zero, which table 1's use prevents.
    EXPECT_EQ(script.uninitialized, 0);  // number 1 still holds its use

    b->provider.reset();
    script.rows = 1;
    // With no provider the open cannot take a use, so it returns 5107 and registers nothing.
    EXPECT_EQ(b->opentable(-1, "T", 6, "CODICE $ 6 1;", "K1(CODICE)", "K1", 0, 3, 1, nullptr), 5107);
    EXPECT_EQ(b->findTable(6), nullptr);

    // With stato forced to 1, even a valid open returns 5104.
    b->stato = 1;
    EXPECT_EQ(b->opentable(-1, "T", 1, "CODICE $ 6 1;", "K1(CODICE)", "K1", 0, 3, 1, nullptr), 5104);
    EXPECT_EQ(b->findTable(1), nullptr);  // a back-end that is not initialised drops the entry
}

// What the caller sees through the exports with dbType 2.
TEST_F(SqlServer, ExportsOverTheSqlServerBackEnd) {
    // release hands the ready back-end to gBackend, so the fixture's unique_ptr no longer deletes
    // it and the exports act on it.
    gBackend = ready().release();
    EXPECT_EQ(Sql_get_stato(), 0);
    int16_t dbType = -5;
    char text[4] = "xyz";
    const char* serverVersion = nullptr;
    const char* clientVersion = nullptr;
    // Sql_DbInfo returns 0, reports dbType 1 and writes an empty string into text.
    EXPECT_EQ(Sql_DbInfo(&dbType, text, sizeof text, &serverVersion, &clientVersion), 0);
    EXPECT_EQ(dbType, 1);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(Sql_TestConnection(), -1);

    EXPECT_EQ(Sql_MiniOpen(2, "ANAGRA"), 0);
    EXPECT_EQ(Sql_MiniOpen(2, "ANAGRA"), 5110);
    EXPECT_EQ(Sql_GetLastErrorNumber(2), 0);
    EXPECT_EQ(Sql_GetLastErrorDesc(), nullptr);
    EXPECT_EQ(Sql_MiniClose(9), 5112);
    EXPECT_EQ(Sql_MiniClose(2), 0);

    // Sql_Query succeeds but leaves no rows, so the first Sql_Fetch returns 5006.
    EXPECT_EQ(Sql_Query(8, "SELECT 1"), 0);
    EXPECT_EQ(Sql_Fetch(8), 5006);
    EXPECT_EQ(Sql_QueryNoResult("UPDATE x SET a=1"), 0);
    int32_t scalar = 5;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT COUNT(*) FROM x", &scalar), 0);
    // The scalar keeps the 5 it had before the call.
    EXPECT_EQ(scalar, 5);
    char when[20] = "unchanged";
    EXPECT_EQ(Sql_GetServerDateTime(when, sizeof when), 0);
    // The export empties the caller's buffer, while the member serverDateTime leaves its string
    // alone.
    EXPECT_STREQ(when, "");
    EXPECT_EQ(Sql_QueryCacheStatus(3), 0);

    char message[16] = "untouched";
    // Sql_CreateDb returns 5556 without writing message, and afterwards Sql_get_stato reads 1.
    EXPECT_EQ(Sql_CreateDb(2, "h", "s", "u", "p", message, sizeof message), 5556);
    EXPECT_STREQ(message, "untouched");
    EXPECT_EQ(Sql_get_stato(), 1);  // Sql_CreateDb installed a fresh instance
}

// Sql_Init end to end: the instance, its caches, the trace log and the back-end's init.
TEST_F(SqlServer, SqlInitWithDbType2) {
    // Starts with no Log directory and with registry values for the log level and flags, so the
    // files read below come from this Sql_Init.
    testsupport::removeTree("Log");
    testsupport::writeRegistry({"\"SqlLogLevel\"=dword:00000000", "\"SqlLogFlags\"=dword:0003000f"});
    // dbType 2 selects this back-end, yet Sql_DbInfo below reports dbType 1.
    EXPECT_EQ(Sql_Init(2, "sqlhost:1433", "ditta", "abal", "secret", nullptr), 0);
    // The conversion tables are listed once they are built.
    int listed = 0;
    for (const auto& file : testsupport::filesIn("Log"))
        for (const std::string& line : testsupport::readLines(file)) {
            // Each search text is the start of one conversion table line at level 500, one for
            // each direction; the matches must total 2 across all log files.
            if (line.find(";500;CODEPAGECVT_Dos-Win.INIT;SqlForAbal::logTabConversioneCaratteri;-1;;0=>1,1=>2,") !=
                std::string::npos)
                ++listed;
            if (line.find(";500;CODEPAGECVT_Win-Dos.INIT;SqlForAbal::logTabConversioneCaratteri;-1;;1<=0,") !=
                std::string::npos)
                ++listed;
        }
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(Sql_get_stato(), 0);
    int16_t dbType = -5;
    char text[4];
    const char *sv = nullptr, *cv = nullptr;
    EXPECT_EQ(Sql_DbInfo(&dbType, text, sizeof text, &sv, &cv), 0);
    EXPECT_EQ(dbType, 1);
    EXPECT_EQ(Sql_TestConnection(), -1);
    EXPECT_EQ(Sql_QueryCacheStatus(3), 0);
    // Status 3 returns 0 and status 7 returns -1.
    EXPECT_EQ(Sql_QueryCacheStatus(7), -1);
    Sql_Close();

    // Without a provider the instance stays, not initialised.
    setSqlServerProviderFactory(nullptr);
    EXPECT_EQ(Sql_Init(2, "sqlhost", "ditta", "abal", "secret", nullptr), 0);
    EXPECT_EQ(Sql_get_stato(), 1);
    // On this instance, which is not initialised, Sql_DbInfo returns -1.
    EXPECT_EQ(Sql_DbInfo(&dbType, text, sizeof text, &sv, &cv), -1);
    // The caller's usual fetch loop ends at once behind a query that could not run.
    EXPECT_EQ(Sql_Query(3, "SELECT * FROM anagra"), 5104);
    int fetched = 0;
    while (Sql_Fetch(3) == 0 && fetched < 5) ++fetched;
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(Sql_Fetch(3), 5006);
    Sql_Close();
    // Removes the log directory and the registry values so later tests do not see this test's
    // files or settings.
    testsupport::removeTree("Log");
    testsupport::resetRegistry();
}

}  // namespace
