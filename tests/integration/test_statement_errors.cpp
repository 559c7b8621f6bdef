// Errors that come after a statement has started to answer: a stored procedure that returns a
// row and then breaks a unique key, a SELECT whose rows fail while they are sent. Every
// statement path reports them with the mapped code, traces them and records them once in the
// statement history, and the connection stays usable.
#include <functional>
#include <string>

#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

constexpr const char* kCall = "CALL pirasql_lib_late_p()";
constexpr const char* kBadSelect =
    "SELECT a, (SELECT a FROM pirasql_lib_late_s s2 WHERE s2.a >= s1.a) FROM pirasql_lib_late_s s1";

class StatementErrors : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
        Direct d;
        ASSERT_NE(d.m, nullptr);
        ASSERT_EQ(d.exec("CREATE OR REPLACE TABLE pirasql_lib_late_u (a INT PRIMARY KEY)"), "");
        ASSERT_EQ(d.exec("CREATE OR REPLACE TABLE pirasql_lib_late_s (a INT)"), "");
        ASSERT_EQ(d.exec("INSERT INTO pirasql_lib_late_s VALUES (1), (2)"), "");
        ASSERT_EQ(d.exec("CREATE OR REPLACE PROCEDURE pirasql_lib_late_p() BEGIN SELECT 41 + 1; INSERT INTO "
                         "pirasql_lib_late_u VALUES (1), (1); END"),
                  "");
        ASSERT_EQ(initLibrary(), 0);
        ASSERT_EQ(Sql_MiniOpen(1, "probe"), 0);
    }
    void TearDown() override {
        Sql_Close();
        Direct d;
        d.exec("DROP PROCEDURE IF EXISTS pirasql_lib_late_p");
        d.exec("DROP TABLE IF EXISTS pirasql_lib_late_u, pirasql_lib_late_s");
    }
};

TEST_F(StatementErrors, ErrorsAfterTheFirstResultAreReportedOnEveryPath) {
    struct Path {
        const char* name;
        const char* location;  // of the error line
        const char* intValue;  // int value and str value of the error line
        std::function<int32_t(const char*)> run;
    } paths[] = {
        {"Sql_QueryNoResult", "MySqlForAbal::dbQueryNoResult", "-1;(null)",
         [](const char* sql) { return Sql_QueryNoResult(sql); }},
        {"Sql_QueryScalarResult", "MySqlForAbal::dbQueryStringResult", "-1;(null)",
         [](const char* sql) {
             int32_t v = 55;
             int32_t rc = Sql_QueryScalarResult(sql, &v);
             return rc == 0 || v == 55 ? rc : -1;  // a failure leaves the output alone
         }},
        {"Sql_Query", "MySqlForAbal::dbQuery", "2;",
         [](const char* sql) {
             int32_t rc = Sql_Query(2, sql);
             // No half result is left to walk.
             if (rc != 0 && (gBackend->resultColumnCount(2) != 0 || Sql_Fetch(2) != 5006)) return -1;
             return rc;
         }},
        {"dbQueryNoResult with info", "MySqlForAbal::dbQueryNoResult", "-1;(null)",
         [](const char* sql) {
             std::string info = "untouched";
             int32_t rc = gBackend->dbQueryNoResult(-1, sql, &info);
             return rc == 0 || info == "untouched" ? rc : -1;
         }},
    };
    struct Statement {
        const char* sql;
        int32_t result;
        int32_t clientError;
        const char* errorText;
    } statements[] = {
        {kCall, 5008, 1062, "Duplicate entry '1' for key 'PRIMARY'"},
        {kBadSelect, 5099, 1242, "Subquery returns more than 1 row"},
    };
    for (const Path& p : paths) {
        for (const Statement& s : statements) {
            SCOPED_TRACE(std::string(p.name) + ": " + s.sql);
            size_t mark = traceLines().size();
            ASSERT_EQ(Sql_QueryNoResult("DO 0"), 0);
            EXPECT_EQ(p.run(s.sql), s.result);
            EXPECT_EQ(Sql_GetLastErrorNumber(1), s.clientError);
            // Recorded once, with its code: the entry before it is the DO.
            EXPECT_EQ(gBackend->lastStatement(0), std::to_string(s.result) + " <- " + s.sql);
            EXPECT_EQ(gBackend->lastStatement(1), "0 <- DO 0");
            auto lines = traceLinesSince(mark);
            EXPECT_EQ(
                countLines(lines, std::string("500;QUERY.ESITO;") + p.location + ";" + p.intValue +
                                      ";ERROR ON SQL QUERY (" + std::to_string(s.clientError) + "): " + s.errorText),
                1);
            EXPECT_EQ(countContaining(lines, "QUERY OK"), 1) << "only the DO succeeded";
            EXPECT_EQ(countContaining(lines, "trying to recover"), 0) << "a statement that ran is not run again";
            // The connection is in step for the next statement.
            int32_t v = 0;
            EXPECT_EQ(Sql_QueryScalarResult("SELECT 7", &v), 0);
            EXPECT_EQ(v, 7);
        }
    }
    Direct d;
    EXPECT_EQ(d.scalar("SELECT COUNT(*) FROM pirasql_lib_late_u"), "0");
}

// The same statements without their fault still give their first result.
TEST_F(StatementErrors, TheProcedureWithoutItsFaultGivesItsRow) {
    Direct d;
    ASSERT_EQ(d.exec("CREATE OR REPLACE PROCEDURE pirasql_lib_late_p() BEGIN SELECT 41 + 1; INSERT INTO "
                     "pirasql_lib_late_u VALUES (1); END"),
              "");
    int32_t v = 0;
    EXPECT_EQ(Sql_QueryScalarResult(kCall, &v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(Sql_Query(2, kCall), 5008) << "the second run breaks the key";
    ASSERT_EQ(d.exec("DELETE FROM pirasql_lib_late_u"), "");
    EXPECT_EQ(Sql_Query(2, kCall), 0);
    EXPECT_EQ(Sql_Fetch(2), 0);
    EXPECT_STREQ(gBackend->resultColumnValue(2, 0), "42");
    EXPECT_EQ(Sql_Fetch(2), 5006);
    ASSERT_EQ(d.exec("DELETE FROM pirasql_lib_late_u"), "");
    EXPECT_EQ(Sql_QueryNoResult(kCall), 0);
    EXPECT_EQ(gBackend->lastStatement(0), std::string("0 <- ") + kCall);
}

}  // namespace
