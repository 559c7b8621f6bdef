// Free SQL through the exports: queries bound to logical numbers and walked with Sql_Fetch,
// statements without result and their mapped error codes in the statement history, scalar
// results, the server's date and time, and the per-statement plan trace.
#include <mysql.h>

#include <cstring>
#include <regex>
#include <string>

#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

// Each "T@" in the test SQL is replaced by this name through sql().
constexpr const char* kTable = "pirasql_lib_fs";

class FreeSql : public ::testing::Test {
protected:
    // Recreates a three-row table in which only row 1 has a NULL note, then inits the library with
    // trace level 0 so every line is written.
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
        Direct d;
        ASSERT_NE(d.m, nullptr);
        ASSERT_EQ(d.exec(std::string("DROP TABLE IF EXISTS ") + kTable), "");
        ASSERT_EQ(d.exec(std::string("CREATE TABLE ") + kTable +
                         " (id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20)) CHARACTER SET utf8"),
                  "");
        ASSERT_EQ(d.exec(std::string("INSERT INTO ") + kTable + " VALUES (1,'uno',NULL),(2,'due','x'),(3,'tre','y')"),
                  "");
        ASSERT_EQ(initLibrary(), 0);
    }
    void TearDown() override {
        Sql_Close();
        Direct d;
        d.exec(std::string("DROP TABLE IF EXISTS ") + kTable);
    }
    static std::string sql(const std::string& text) {
        std::string s = text;
        // Searches from the start again after each replacement, which ends because the table name
        // contains no "T@".
        for (size_t p = s.find("T@"); p != std::string::npos; p = s.find("T@")) s.replace(p, 2, kTable);
        return s;
    }
};

TEST_F(FreeSql, QueryThenFetchWalksTheRowsUntil5006) {
    const int32_t n = 7;  // never opened: Sql_Query registers it without a table name
    ASSERT_EQ(Sql_Query(n, sql("SELECT id, name, note FROM T@ ORDER BY id").c_str()), 0);
    // The column count is known as soon as the query runs, but there is no current row until the
    // first Sql_Fetch.
    EXPECT_EQ(gBackend->resultColumnCount(n), 3);
    EXPECT_EQ(gBackend->hasCurrentRow(n), false);
    const char* names[] = {"uno", "due", "tre"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Sql_Fetch(n), 0);
        EXPECT_TRUE(gBackend->hasCurrentRow(n));
        EXPECT_STREQ(gBackend->resultColumnValue(n, 0), std::to_string(i + 1).c_str());
        EXPECT_STREQ(gBackend->resultColumnValue(n, 1), names[i]);
        EXPECT_STREQ(gBackend->resultColumnName(n, 1), "name");
        if (i == 0) {
            EXPECT_EQ(gBackend->resultColumnValue(n, 2), nullptr) << "SQL NULL gives no text";
        }
    }
    // Column indexes outside 0..2 give nullptr for the value, and 0 for the type.
    EXPECT_EQ(gBackend->resultColumnValue(n, 3), nullptr);
    EXPECT_EQ(gBackend->resultColumnValue(n, -1), nullptr);
    EXPECT_EQ(gBackend->resultColumnType(n, 0), static_cast<int32_t>(MYSQL_TYPE_LONG));
    EXPECT_EQ(gBackend->resultColumnType(n, 9), 0);
    // After the third row, Sql_Fetch gives 5006 and clears the current row; a repeated Sql_Fetch
    // stays at 5006.
    EXPECT_EQ(Sql_Fetch(n), 5006);
    EXPECT_FALSE(gBackend->hasCurrentRow(n));
    EXPECT_EQ(gBackend->resultColumnName(n, 0), nullptr);
    EXPECT_EQ(Sql_Fetch(n), 5006);

    // A new query on the number replaces the result.
    ASSERT_EQ(Sql_Query(n, sql("SELECT name FROM T@ WHERE id = 2").c_str()), 0);
    ASSERT_EQ(Sql_Fetch(n), 0);
    EXPECT_STREQ(gBackend->resultColumnValue(n, 0), "due");
    EXPECT_EQ(Sql_Fetch(n), 5006);
    // Number 99 was never queried or opened, so it gives 5104 rather than 5006.
    EXPECT_EQ(Sql_Fetch(99), 5104);

    Sql_Close();
    auto lines = traceLines();
    // Number 7 was fetched 7 times: 3 rows plus 2 at end for the first query, then 1 row plus 1 at
    // end. That gives 4 data lines, 3 no-data lines and 3 EOF lines. The fetch on 99 does not
    // count here.
    EXPECT_EQ(countLines(lines, "901;ZEMOK;bSql_Fetch;7;;numLogico=7"), 7);
    EXPECT_EQ(countLines(lines, "500;QUERY.ESITO;MySqlForAbal::dbFetch;7;;esito = ci sono dati"), 4);
    EXPECT_EQ(countLines(lines, "500;QUERY.ESITO;MySqlForAbal::dbFetch;7;;esito = NON ci sono dati"), 3);
    EXPECT_EQ(countLines(lines, "100;FETCH.ESITO;MySqlForAbal::fetch;7;;EOF FETCH"), 3);
}

TEST_F(FreeSql, MiniOpenNamesTheNumberAndMiniCloseFreesIt) {
    // A second MiniOpen on an open number gives 5110 and keeps the first name.
    EXPECT_EQ(Sql_MiniOpen(4, "ANAGRAFICA"), 0);
    EXPECT_EQ(Sql_MiniOpen(4, "OTHER"), 5110);
    EXPECT_STREQ(gBackend->tableNameOf(4), "ANAGRAFICA");
    ASSERT_EQ(Sql_Query(4, sql("SELECT id FROM T@").c_str()), 0);
    ASSERT_EQ(Sql_Fetch(4), 0);
    EXPECT_EQ(Sql_MiniClose(4), 0);  // frees the result that was still open
    EXPECT_EQ(Sql_MiniClose(4), 5112);
    EXPECT_EQ(Sql_Fetch(4), 5104);
    // With a null name, the number is registered under "miniOpen".
    EXPECT_EQ(Sql_MiniOpen(5, nullptr), 0);
    EXPECT_STREQ(gBackend->tableNameOf(5), "miniOpen");
    Sql_Close();
    auto lines = traceLines();
    EXPECT_EQ(countLines(lines,
                         "201;OPEN.CHECK;MySqlForAbal::miniOpen;4;-;Il numero logico 4 risulta già aperto. "
                         "Non viene fatto alcun controllo sul nome eventualmente passato"),
              1);
    EXPECT_EQ(countLines(lines, "100;CLOSE.CHECK;MySqlForAbal::miniClose;4;-;Table not Open"), 1);
}

// Whoever removes a number's entry (close, a failed open, mini close) gives back the client
// result still bound to it, not only the definition.
TEST_F(FreeSql, RemovingAnEntryFreesItsResult) {
    // A 4 MB column makes the freed result visible in the heap counter above other noise.
    constexpr size_t kBig = 4000000;
    // Checked both with the result untouched and with one row already fetched.
    for (bool fetched : {false, true}) {
        SCOPED_TRACE(fetched);
        ASSERT_EQ(Sql_Query(6, ("SELECT REPEAT('x', " + std::to_string(kBig) + ")").c_str()), 0);
        if (fetched) {
            ASSERT_EQ(Sql_Fetch(6), 0);
        }
        size_t before = heapInUse();
        gBackend->removeTable(6);  // as a close or a failed open does
        EXPECT_EQ(gBackend->findTable(6), nullptr);
        // min keeps the subtraction from wrapping if the heap grew instead of shrinking.
        EXPECT_GT(before - std::min(before, heapInUse()), kBig);
    }
}

// Each failing statement maps its client error, and the history shows it once, newest first.
TEST_F(FreeSql, QueryNoResultMapsErrorsAndTheHistoryShowsThem) {
    struct Case {
        std::string statement;
        int32_t result;
        unsigned int clientError;
    } cases[] = {
        {sql("INSERT INTO T@ VALUES (4,'quattro',NULL)"), 0, 0},
        {"SELEC 1", 5099, 1064},
        {sql("INSERT INTO T@ VALUES (1,'again',NULL)"), 5008, 1062},
        {sql("CREATE TABLE T@ (a INT)"), 5110, 1050},
        {"DROP TABLE pirasql_lib_missing", 5111, 1051},
        {sql("ALTER TABLE T@ ADD INDEX ix_name (name)"), 0, 0},
        {sql("ALTER TABLE T@ ADD INDEX ix_name (name)"), 5009, 1061},
        {"DROP TRIGGER pirasql_lib_notrigger", 5011, 1360},
        {sql("SELECT * FROM T@"), 0, 0},  // a result nobody reads must not block what follows
        {"", 5099, 1065},
        {sql("UPDATE T@ SET note = 'z' WHERE id = 4"), 0, 0},
    };
    // Number 1 is opened so that Sql_GetLastErrorNumber(1) reports the client error; number 2
    // stays unopened and gives 5104.
    ASSERT_EQ(Sql_MiniOpen(1, "probe"), 0);
    std::string previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(Sql_QueryNoResult(c.statement.c_str()), c.result);
        // History entries read "code <- statement"; Sql_LogSqlRead(0) is the newest and 1 the one
        // before.
        std::string entry = std::to_string(c.result) + " <- " + c.statement;
        EXPECT_STREQ(Sql_LogSqlRead(0), entry.c_str());
        if (!previous.empty()) {
            EXPECT_STREQ(Sql_LogSqlRead(1), previous.c_str());
        }
        previous = entry;
        if (c.result != 0) {
            EXPECT_EQ(Sql_GetLastErrorNumber(1), static_cast<int32_t>(c.clientError));
            EXPECT_NE(Sql_GetLastErrorDesc(), nullptr);
            EXPECT_EQ(Sql_GetLastErrorNumber(2), 5104) << "only an open number gives the error";
        }
    }
    Direct d;
    // The final UPDATE ran even though an earlier SELECT left a result unread.
    EXPECT_EQ(d.scalar(sql("SELECT note FROM T@ WHERE id = 4")), "z");

    std::string info;
    // With number -1 the server's info text comes back: 4 rows after the insert of id 4. A
    // statement with no info, such as DO 1, gives an empty string.
    EXPECT_EQ(gBackend->dbQueryNoResult(-1, sql("UPDATE T@ SET note = 'w'").c_str(), &info), 0);
    EXPECT_EQ(info, "Rows matched: 4  Changed: 4  Warnings: 0");
    EXPECT_EQ(gBackend->dbQueryNoResult(-1, "DO 1", &info), 0);
    EXPECT_EQ(info, "");

    Sql_Close();
    auto lines = traceLines();
    EXPECT_EQ(countContaining(lines,
                              ";500;QUERY.ESITO;MySqlForAbal::dbQueryNoResult;-1;(null);ERROR ON SQL QUERY "
                              "(1062): Duplicate entry '1' for key 'PRIMARY'"),
              1);
    EXPECT_EQ(countLines(lines,
                         "500;QUERY.ESITO;MySqlForAbal::dbQueryNoResult;-1;;QUERY OK - Rows matched: 4  "
                         "Changed: 4  Warnings: 0"),
              1);
    EXPECT_EQ(countLines(lines, "501;QUERY;MySqlForAbal::dbQueryNoResult;-1;;SELEC 1"), 1);
}

TEST_F(FreeSql, QueryErrorsAreMappedAndLeaveNoResult) {
    // The failed query leaves no columns, so Sql_Fetch on number 3 gives 5006 rather than 5104.
    EXPECT_EQ(Sql_Query(3, "SELECT nothing FROM nowhere"), 5099);
    EXPECT_EQ(gBackend->resultColumnCount(3), 0);
    EXPECT_EQ(Sql_Fetch(3), 5006);
    EXPECT_STREQ(Sql_LogSqlRead(0), "5099 <- SELECT nothing FROM nowhere");
    EXPECT_EQ(Sql_Query(3, sql("SELECT id FROM T@").c_str()), 0);
    EXPECT_STREQ(Sql_LogSqlRead(0), sql("0 <- SELECT id FROM T@").c_str());
    // A statement without rows leaves no result to walk.
    EXPECT_EQ(Sql_Query(3, sql("UPDATE T@ SET note = NULL WHERE id = 1").c_str()), 0);
    EXPECT_EQ(Sql_Fetch(3), 5006);
}

// value starts at 55 each time, so 55 in a case means the output was never written.
TEST_F(FreeSql, ScalarResults) {
    struct Case {
        std::string statement;
        int32_t result;
        int32_t value;     // expected in the output; 55 means "left as the caller had it"
        int32_t recorded;  // code in the statement history
    } cases[] = {
        {sql("SELECT COUNT(*) FROM T@"), 0, 3, 0},
        {"SELECT NULL", 5006, 55, 0},                             // the statement itself ran fine
        {sql("SELECT id FROM T@ WHERE id < 0"), 5006, 55, 5006},  // columns, but no row
        {"DO 1", 5006, 55, 5006},                                 // no result at all
        {"SELECT '  -42abc'", 0, -42, 0},
        {"SELECT 99999999999", 0, 2147483647, 0},
        {"SELEC 1", 5099, 55, 5099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        int32_t value = 55;
        EXPECT_EQ(Sql_QueryScalarResult(c.statement.c_str(), &value), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_STREQ(Sql_LogSqlRead(0), (std::to_string(c.recorded) + " <- " + c.statement).c_str());
    }
    Sql_Close();
    auto lines = traceLines();
    EXPECT_EQ(countLines(lines, "900;ZEMOK;eSql_QueryScalarResult;-1;;Scalar Result=3. Function returned=(0)''"), 1);
}

TEST_F(FreeSql, ServerDateTimeFitsTheBuffer) {
    Direct d;
    char full[40];
    // 40 bytes hold the full "YYYY-MM-DD HH:MM:SS" text, which is 19 characters.
    ASSERT_EQ(Sql_GetServerDateTime(full, sizeof full), 0);
    EXPECT_TRUE(std::regex_match(full, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << full;
    char date[11 + 4];
    std::memset(date, 'Z', sizeof date);
    // A size of 11 leaves room for the 10-character date and its terminator. The four 'Z' bytes
    // beyond it show nothing is written past the given size.
    ASSERT_EQ(Sql_GetServerDateTime(date, 11), 0);
    EXPECT_EQ(std::string(date), d.scalar("SELECT CURDATE()"));
    EXPECT_EQ(std::string(date + 11, 4), "ZZZZ");
    // The history records the statement used to read the server time.
    EXPECT_STREQ(Sql_LogSqlRead(0), (std::string("0 <- SELECT NOW()")).c_str());
}

TEST_F(FreeSql, DescribeFlagTracesThePlanBeforeEachStatement) {
    Sql_Close();
    clearTraceFiles();
    // SqlSqlFlags 1 turns on the plan trace at level 0.
    traceRegistry(0, {"\"SqlSqlFlags\"=dword:00000001"});
    ASSERT_EQ(initLibrary(), 0);
    ASSERT_EQ(Sql_Query(2, sql("SELECT id FROM T@ WHERE id = 2").c_str()), 0);
    ASSERT_EQ(Sql_Fetch(2), 0);
    EXPECT_STREQ(gBackend->resultColumnValue(2, 0), "2");
    EXPECT_EQ(Sql_QueryNoResult("SET @a = 1"), 0);  // nothing to explain: an error line, then the statement
    Sql_Close();
    auto lines = traceLines();
    int plan = -1, query = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        // Only the first plan line naming the table is kept. The query's OK line must come after
        // it, showing the plan is traced before the statement runs.
        if (plan < 0 && lines[i].find(";500;DESCRIBE QUERY;MySqlForAbal::dbDescribeQuery;-1;;id=1, select_type=SIMPLE, "
                                      "table=" +
                                      std::string(kTable)) != std::string::npos)
            plan = i;
        if (lines[i].find(";500;QUERY.ESITO;MySqlForAbal::dbQuery;2;;QUERY OK") != std::string::npos) query = i;
    }
    EXPECT_GE(plan, 0);
    EXPECT_GT(query, plan);
    EXPECT_EQ(countContaining(lines,
                              ";500;DESCRIBE QUERY;MySqlForAbal::dbDescribeQuery;-1;;ERRORE 1 = 'You have an "
                              "error in your SQL syntax"),
              1);

    // Above level 500 nothing is described.
    clearTraceFiles();
    // Raising the trace level to 501 hides the level 500 DESCRIBE lines even with the flag set.
    traceRegistry(501, {"\"SqlSqlFlags\"=dword:00000001"});
    ASSERT_EQ(initLibrary(), 0);
    ASSERT_EQ(Sql_Query(2, sql("SELECT id FROM T@").c_str()), 0);
    Sql_Close();
    EXPECT_EQ(countContaining(traceLines(), "DESCRIBE QUERY"), 0);
}

}  // namespace
