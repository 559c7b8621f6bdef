// The base back-end's caches and free-SQL bookkeeping, on a back-end that needs no server:
// cache set-up at initialisation, the statement FIFO, the table-existence cache, the statement
// history and the registration of unknown numbers by Sql_Query.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backend/SqlServerForAbal.h"
#include "backend/SqlServerProvider.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "testsupport.h"
#include "tracecapture.h"

namespace {

// Answers every DESCRIBE with a fixed row count and counts the questions.
class CountingProvider : public SqlServerProvider {
public:
    // The row count each execute reports is fixed at construction. The counter belongs to the test
    // and must outlive the provider; each execute adds one to it, so the test can count how often
    // the server was asked.
    explicit CountingProvider(long rows, int* calls) : rows_(rows), calls_(calls) {}
    bool initialize(const std::string&, const std::string&, const std::string&, const std::string&,
                    std::string&) override {
        return true;
    }
    void uninitialize() override {}
    // The statement text is ignored. The answer is only in rows: in the existence test, 3 rows
    // make tableExists give 1 and 0 rows make it give 0.
    bool execute(const std::string&, long& rows) override {
        ++*calls_;
        rows = rows_;
        return true;
    }

private:
    long rows_;
    int* calls_;
};

// A back-end whose statement results the test decides.
class ScriptedBackend : public SqlServerForAbal {
public:
    int32_t executeResult = 0;
    bool recordsFailures = false;  // as the MySQL back-end does with the failures it maps
    bool connected = true;
    std::vector<std::pair<int32_t, std::string>> queries;

    // A failure is recorded here only when recordsFailures is set. This lets the free-SQL test
    // check that queryNoResult records a failure the back-end left unrecorded, and does not record
    // one the back-end already did.
    int32_t dbExecute(int32_t, const char* statement) override {
        if (executeResult != 0 && recordsFailures) recordStatement(statement, executeResult);
        return executeResult;
    }
    // Keeps each number and statement that reached the back-end and reports success, so no server
    // is needed.
    int32_t dbQuery(int32_t numLogico, const char* statement) override {
        queries.emplace_back(numLogico, statement);
        return 0;
    }
    // When this is false, dbQueryFromCaller stops with 5107 before dbQuery is reached.
    bool hasConnection() override { return connected; }
};

using testsupport::TraceCapture;
using testsupport::TraceLine;

// Collects every history slot, index 0 first. StatementHistory shows index 0 is the newest and
// unused slots read as "".
std::vector<std::string> history(const SqlForAbal& b) {
    std::vector<std::string> out;
    for (int i = 0; i < SqlForAbal::kLastStatements; ++i) out.push_back(b.lastStatement(i));
    return out;
}

// Only sizes 2 to 10000 are accepted; 1, 0, -3 and 10001 give 5559. An accepted size allocates
// that many slots, starts with no entries and leaves the cache switched off.
TEST(InitCaches, CacheSizeOutsideTwoToTenThousandIsRefused) {
    struct Case {
        int32_t size, result;
    };
    for (Case c : {Case{1, 5559}, Case{0, 5559}, Case{-3, 5559}, Case{10001, 5559}, Case{2, 0}, Case{10000, 0}}) {
        SqlServerForAbal b;
        EXPECT_EQ(b.initCaches(c.size, false), c.result) << c.size;
        if (c.result != 0) continue;
        EXPECT_EQ(b.queryCacheSize, c.size);
        EXPECT_EQ(b.queryCache.size(), static_cast<size_t>(c.size));
        EXPECT_EQ(b.queryCacheCount, 0);
        EXPECT_FALSE(b.queryCacheOn);
    }
}

// initCaches also builds the code-page tables. Before it, toWin(0) is 0; after it, toWin(0) is the
// shifted 1 and DOS 0x85 maps to 0xE0.
TEST(InitCaches, SetsFlagTablesAndEmptyExistenceCache) {
    SqlServerForAbal b;
    EXPECT_EQ(b.charConv.toWin(0), 0);  // not built yet
    ASSERT_EQ(b.initCaches(5, true), 0);
    EXPECT_TRUE(b.describeQueries);
    EXPECT_EQ(b.charConv.toWin(0), 1);
    EXPECT_EQ(b.charConv.toWin(0x85), 0xE0);
    ASSERT_NE(b.tableExistsCache, nullptr);
    EXPECT_TRUE(b.tableExistsCache->empty());
    for (const std::string& s : history(b)) EXPECT_EQ(s, "");

    // Running it again starts from empty caches.
    b.TableExistsCacheUpdate("ANAGRA", 1, false);
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, "CREATE TABLE x"), 0);
    // A second initCaches empties what the first run filled: the written statement and the ANAGRA
    // entry.
    ASSERT_EQ(b.initCaches(3, false), 0);
    EXPECT_FALSE(b.describeQueries);
    EXPECT_EQ(b.queryCacheCount, 0);
    // The value 2 means the cache knows nothing of the table.
    EXPECT_EQ(b.bTableExistCacheOnly("ANAGRA"), 2);
}

// Command codes as checked here: 0 switches off, 1 switches on and returns 1, 2 clears but keeps
// the cache on, 3 returns the number of entries. 7 and -1 give -1.
TEST(QueryCache, Commands) {
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(100, false), 0);
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 0);
    EXPECT_EQ(b.SqlQueryCacheStatus(7), -1);
    EXPECT_EQ(b.SqlQueryCacheStatus(-1), -1);
    EXPECT_EQ(b.SqlQueryCacheStatus(1), 1);
    EXPECT_TRUE(b.queryCacheOn);
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, "a"), 0);
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, "b"), 0);
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 2);
    EXPECT_EQ(b.SqlQueryCacheStatus(2), 0);  // clear keeps the cache on
    EXPECT_TRUE(b.queryCacheOn);
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 0);
    // Reading an index with no entry gives nullptr rather than an empty string.
    EXPECT_EQ(b.SqlQueryCacheRead(0), nullptr);
    EXPECT_EQ(b.SqlQueryCacheStatus(0), 0);
    EXPECT_FALSE(b.queryCacheOn);
}

// An index of 0 or more reads that slot without removing it; only valid slots succeed, so 2 fails
// on a two-slot cache. -1 pops the oldest entry.
TEST(QueryCache, IndexedReadsKeepFifoReadsTakeTheOldest) {
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(2, false), 0);
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, "first"), 0);
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, nullptr), 0);  // an absent statement is cached as ""
    EXPECT_STREQ(b.SqlQueryCacheRead(0), "first");
    EXPECT_STREQ(b.SqlQueryCacheRead(1), "");
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 2);
    for (int32_t bad : {2, 3, -2, -100}) EXPECT_EQ(b.SqlQueryCacheRead(bad), nullptr) << bad;

    // After the pop the other entry moves to index 0, as the next reads show.
    const char* popped = b.SqlQueryCacheRead(-1);
    ASSERT_NE(popped, nullptr);
    EXPECT_STREQ(popped, "first");
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 1);
    EXPECT_STREQ(b.SqlQueryCacheRead(0), "");
    EXPECT_STREQ(b.SqlQueryCacheRead(-1), "");
    EXPECT_STREQ(popped, "first");  // still valid: no write since
    // Popping an empty FIFO gives nullptr and leaves the count at 0.
    EXPECT_EQ(b.SqlQueryCacheRead(-1), nullptr);
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 0);

    // Writes go on in order after the slots were recycled.
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, "x"), 0);
    ASSERT_EQ(b.SqlQueryCacheWrite(-1, "y"), 0);
    EXPECT_STREQ(b.SqlQueryCacheRead(-1), "x");
    EXPECT_STREQ(b.SqlQueryCacheRead(-1), "y");
}

TEST(QueryCache, FullCacheRefusesTheWriteAndSaysSo) {
    TraceCapture trace(0);
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(2, false), 0);
    // stato 0 is the initialised state; FreeSql shows 5104 while it is not. The open of number 4
    // needs it, so the full-cache line can report that number.
    b.stato = 0;
    ASSERT_EQ(b.miniOpen(4, nullptr), 0);
    EXPECT_EQ(b.SqlQueryCacheWrite(-1, "one"), 0);
    EXPECT_EQ(b.SqlQueryCacheWrite(-1, "two"), 0);
    // The third write into two slots returns 5557 and leaves both stored statements in place.
    EXPECT_EQ(b.SqlQueryCacheWrite(4, "three"), 5557);
    EXPECT_EQ(b.SqlQueryCacheStatus(3), 2);
    EXPECT_STREQ(b.SqlQueryCacheRead(1), "two");

    bool fullLine = false;
    for (const TraceLine& l : trace.lines()) {
        if (l.location == "SqlForAbal::SqlQueryCacheWrite" && l.level == "900") {
            fullLine = true;
            EXPECT_EQ(l.argument, "SQLCACHE");
            EXPECT_EQ(l.intValue, "4");
            // The strValue column carries the table name of the number. miniOpen got nullptr, so
            // it is empty.
            EXPECT_EQ(l.strValue, "");  // number 4 is open without a name
            EXPECT_EQ(l.message, "Sql-Cache is full. Actual cache size = 2. You need to recompile");
        }
    }
    EXPECT_TRUE(fullLine);
    EXPECT_TRUE(trace.hasAt("500", "SqlForAbal::SqlQueryCacheWrite", "Cache Written: Cache[1] <- 'two'"));
    EXPECT_TRUE(trace.hasAt("500", "SqlForAbal::SqlQueryCacheRead", "Read Cache[1]: 'two'"));
    EXPECT_EQ(b.SqlQueryCacheStatus(2), 0);
    EXPECT_EQ(b.SqlQueryCacheWrite(-1, "three"), 0);
    EXPECT_STREQ(b.SqlQueryCacheRead(-1), "three");
    EXPECT_TRUE(trace.hasAt("500", "SqlForAbal::SqlQueryCacheRead",
                            "Cache FIFO-pop (after this read 0 elements in cache): 'three'"));
    EXPECT_TRUE(trace.hasAt("500", "SqlForAbal::SqlQueryCacheStatus", "Cache has 2 elements"));
    EXPECT_TRUE(trace.hasAt("500", "SqlForAbal::SqlQueryCacheStatus", "Cache Cleared"));
}

TEST(QueryCache, InvalidCommandIsTracedAtLevel900) {
    // With minimum level 900, the 500-level lines of the successful command are dropped. Only the
    // invalid-command line remains.
    TraceCapture trace(900);
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(10, false), 0);
    EXPECT_EQ(b.SqlQueryCacheStatus(1), 1);
    EXPECT_EQ(b.SqlQueryCacheStatus(4), -1);
    auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].argument, "SQLCACHE");
    EXPECT_EQ(lines[0].message, "Invalid input parameter: 4");
}

// Lookup compares names ignoring case and gives 1 or 0 as stored. An unknown name or nullptr gives
// 2, and a prefix such as ANAGR does not match.
TEST(ExistenceCache, LookupIgnoresCaseUpdateMatchesExactly) {
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(10, false), 0);
    EXPECT_EQ(b.bTableExistCacheOnly("ANAGRA"), 2);
    EXPECT_EQ(b.TableExistsCacheUpdate("ANAGRA", 1, false), 0);
    EXPECT_EQ(b.bTableExistCacheOnly("anagra"), 1);
    EXPECT_EQ(b.bTableExistCacheOnly("AnAgRa"), 1);
    EXPECT_EQ(b.bTableExistCacheOnly("ANAGR"), 2);
    EXPECT_EQ(b.bTableExistCacheOnly(nullptr), 2);

    // Other letter case: a second entry, which the lookup never reaches.
    EXPECT_EQ(b.TableExistsCacheUpdate("anagra", 0, true), 0);
    EXPECT_EQ(b.bTableExistCacheOnly("anagra"), 1);
    // Same spelling: the entry changes in place.
    EXPECT_EQ(b.TableExistsCacheUpdate("ANAGRA", 0, true), 0);
    EXPECT_EQ(b.bTableExistCacheOnly("anagra"), 0);
    EXPECT_EQ(b.TableExistsCacheUpdate("ANAGRA", 1, true), 0);
    EXPECT_EQ(b.bTableExistCacheOnly("ANAGRA"), 1);
    // Without the check every update appends, behind the older entry.
    EXPECT_EQ(b.TableExistsCacheUpdate("ANAGRA", 0, false), 0);
    EXPECT_EQ(b.bTableExistCacheOnly("ANAGRA"), 1);
}

TEST(ExistenceCache, TraceLines) {
    TraceCapture trace(0);
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(10, false), 0);
    b.TableExistsCacheUpdate("CLIENT", 1, true);
    b.bTableExistCacheOnly("client");
    // The update traces its start and end at level 100, under locations prefixed b and e.
    // bControllaSeVoceEsiste is written as 1 for true.
    EXPECT_TRUE(trace.hasAt("100", "bSqlForAbal::TableExistsCacheUpdate",
                            "tabella=CLIENT, status=1, bControllaSeVoceEsiste=1"));
    EXPECT_TRUE(trace.hasAt("100", "eSqlForAbal::TableExistsCacheUpdate", "tabella=CLIENT, status=1"));
    EXPECT_TRUE(trace.hasAt("100", "SqlForAbal::bTableExistCacheOnly", "tabella=client, status=1"));
}

// A name found in the cache is answered without calling the provider. A miss runs a statement on
// each call and never stores the result.
TEST(ExistenceCache, MissAsksTheServerWithoutRememberingTheAnswer) {
    int calls = 0;
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(10, false), 0);
    b.provider = std::make_unique<CountingProvider>(3, &calls);
    b.TableExistsCacheUpdate("GONE01", 0, true);
    b.TableExistsCacheUpdate("HERE01", 1, true);

    EXPECT_EQ(b.tableExists("gone01"), 0);
    EXPECT_EQ(b.tableExists("here01"), 1);
    EXPECT_EQ(calls, 0);

    // 3 rows on the miss give 1. The second identical call asks the server again, so calls goes to
    // 2.
    EXPECT_EQ(b.tableExists("OTHER1"), 1);
    EXPECT_EQ(b.tableExists("OTHER1"), 1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(b.bTableExistCacheOnly("OTHER1"), 2);

    // The counter is shared, so it continues from 2. Zero rows now make the same table read as
    // absent.
    b.provider = std::make_unique<CountingProvider>(0, &calls);
    EXPECT_EQ(b.tableExists("OTHER1"), 0);
    EXPECT_EQ(calls, 3);
}

TEST(StatementHistory, NewestFirstTenEntries) {
    SqlServerForAbal b;
    ASSERT_EQ(b.initCaches(10, false), 0);
    b.recordStatement("SELECT NOW()", 0);
    EXPECT_EQ(b.lastStatement(0), "0 <- SELECT NOW()");
    EXPECT_EQ(b.lastStatement(1), "");
    // Eleven statements plus the null one overflow the history. Only the newest ten stay: h[9] is
    // s3, and s1, s2 and SELECT NOW() are dropped.
    for (int i = 1; i <= 11; ++i) b.recordStatement(("s" + std::to_string(i)).c_str(), 5000 + i);
    // A null statement is recorded as empty text after "<code> <- ".
    b.recordStatement(nullptr, -1);
    std::vector<std::string> h = history(b);
    EXPECT_EQ(h[0], "-1 <- ");
    EXPECT_EQ(h[1], "5011 <- s11");
    EXPECT_EQ(h[9], "5003 <- s3");
}

// Each call leaves exactly one history entry. A success and an unrecorded failure are recorded by
// queryNoResult; the 5099 failure was recorded by the back-end, so no duplicate appears.
TEST(FreeSql, QueryNoResultRecordsEachStatementOnce) {
    ScriptedBackend b;
    ASSERT_EQ(b.initCaches(10, false), 0);
    EXPECT_EQ(b.queryNoResult(-1, "UPDATE t SET a=1"), 0);
    b.executeResult = 5099;
    b.recordsFailures = true;
    EXPECT_EQ(b.queryNoResult(-1, "UPDATE t SET"), 5099);
    b.recordsFailures = false;
    b.executeResult = 5107;  // a failure the back-end did not record
    EXPECT_EQ(b.queryNoResult(-1, nullptr), 5107);
    std::vector<std::string> h = history(b);
    EXPECT_EQ(h[0], "5107 <- ");
    EXPECT_EQ(h[1], "5099 <- UPDATE t SET");
    EXPECT_EQ(h[2], "0 <- UPDATE t SET a=1");
    EXPECT_EQ(h[3], "");
}

TEST(FreeSql, QueryOnUnknownNumberRegistersItWithoutName) {
    TraceCapture trace(0);
    ScriptedBackend b;
    ASSERT_EQ(b.initCaches(10, false), 0);

    // Before stato is 0 the call fails with 5104 and registers nothing for 7.
    EXPECT_EQ(b.dbQueryFromCaller(7, "SELECT 1"), 5104);  // not initialised
    EXPECT_EQ(b.findTable(7), nullptr);
    EXPECT_TRUE(trace.hasAt("200", "SqlForAbal::dbQuery", "ERRORE, CLASSE NON INIZIALIZZATA"));

    b.stato = 0;
    // Once initialised, an unknown number is registered with an empty name and the statement goes
    // on to dbQuery.
    EXPECT_EQ(b.dbQueryFromCaller(7, "SELECT 1"), 0);
    ASSERT_NE(b.findTable(7), nullptr);
    EXPECT_STREQ(b.tableNameOf(7), "");
    // A null statement reaches dbQuery as "".
    EXPECT_EQ(b.dbQueryFromCaller(7, nullptr), 0);  // now open: runs again on the same entry
    ASSERT_EQ(b.queries.size(), 2u);
    EXPECT_EQ(b.queries[0], std::make_pair(7, std::string("SELECT 1")));
    EXPECT_EQ(b.queries[1], std::make_pair(7, std::string("")));

    bool firstLine = false;
    for (const TraceLine& l : trace.lines())
        if (l.location == "SqlForAbal::dbQuery" && l.argument == "SQL.QUERY" && l.message == "SELECT 1" &&
            l.intValue == "7")
            firstLine = true;
    EXPECT_TRUE(firstLine);

    b.connected = false;
    // The connection is checked before dbQuery: 5107 is returned and no third query is logged.
    EXPECT_EQ(b.dbQueryFromCaller(7, "SELECT 2"), 5107);
    EXPECT_TRUE(trace.hasAt("100", "SqlForAbal::dbQuery", "ERRORE, IMPOSSIBILE CONNETTERSI"));
    EXPECT_EQ(b.queries.size(), 2u);
}

TEST(FreeSql, ScalarResultComesFromTheBackEnd) {
    SqlServerForAbal b;
    // out starts at 42 so that any write to it would show.
    int32_t out = 42;
    EXPECT_EQ(b.queryScalarResult(-1, "SELECT COUNT(*) FROM x", out), 0);
    EXPECT_EQ(out, 42);  // this back-end answers 0 and leaves the value alone
}

}  // namespace
