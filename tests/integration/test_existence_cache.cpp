// The table-existence cache that init fills from the server: from the netTables view when the
// database has one, else from SHOW TABLES limited to 6- and 8-character names; and the
// server-side existence test, whose name never changes what its statement does.
#include <set>
#include <string>

#include "backend/MySqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

constexpr const char* kDb = "pirasql_lib_ec";

class ExistenceCache : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
        Direct d;
        ASSERT_NE(d.m, nullptr);
        ASSERT_EQ(d.exec(std::string("DROP DATABASE IF EXISTS ") + kDb), "");
        ASSERT_EQ(d.exec(std::string("CREATE DATABASE ") + kDb), "");
        // Seven tables: four six-character names (abcdef, it's!!, a\bcde, LOCKRE) and one
        // eight-character name (abcdefgh) pass the SHOW TABLES length filter, while abcdefg (7)
        // and ab (2) do not, so 5 names are expected in the cache.
        for (const char* t : {"abcdef", "abcdefgh", "abcdefg", "ab", "it's!!", "a\\bcde", "LOCKRE"})
            ASSERT_EQ(d.exec(std::string("CREATE TABLE `") + kDb + "`.`" + t + "` (a INT)"), "") << t;
    }
    // Both drops use IF EXISTS: the dashed database exists only after SchemaNameWithADashIsListed,
    // and the other may already be gone.
    void TearDown() override {
        Sql_Close();
        Direct d;
        d.exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
        d.exec("DROP DATABASE IF EXISTS `pirasql_lib-ec`");
    }

    // Walks the backend's list from first() through next() and collects each entry's name. A
    // multiset makes a duplicate entry fail the comparison. A null list, meaning no fill happened,
    // gives an empty set. Every entry is expected to carry status 1.
    static std::multiset<std::string> cached() {
        std::multiset<std::string> names;
        sDynaList* list = gBackend->tableExistsCache;
        if (!list) return names;
        for (bool more = list->first(); more; more = list->next()) {
            auto* e = static_cast<TableExistsEntry*>(list->getPayload());
            EXPECT_EQ(e->status, 1) << e->name;
            names.insert(e->name);
        }
        return names;
    }
};

// With no netTables view the first listing fails and is logged once at 501. Init then falls back
// to SHOW TABLES, with one LIKE of six underscores and one of eight.
TEST_F(ExistenceCache, WithoutTheViewOnlySixAndEightCharacterNamesAreCached) {
    ASSERT_EQ(initLibrary(kDb), 0);
    EXPECT_EQ(cached(), (std::multiset<std::string>{"LOCKRE", "a\\bcde", "abcdef", "abcdefgh", "it's!!"}));
    Sql_Close();
    auto lines = traceLines();
    EXPECT_EQ(countContaining(lines, ";501;Fill.List Error;MySqlForAbal::listOfTablesFromDb;-1;;Error 1 = 'Table '" +
                                         std::string(kDb) + ".netTables' doesn't exist'"),
              1);
    EXPECT_EQ(countLines(lines, std::string("100;Fill.List;MySqlForAbal::listOfTablesFromDb;-1;;SHOW TABLES FROM `") +
                                    kDb + "` WHERE Tables_in_" + kDb + " LIKE '______' OR Tables_in_" + kDb +
                                    " LIKE '________'^"),  // the log cleans its separator
              1);
    // Level 10 lines name each record found; abcdefgh is checked as the eight-character case.
    EXPECT_EQ(countLines(lines, "10;Table.Exists;MySqlForAbal::listOfTablesFromDb;-1;;Record found: Tables_in_" +
                                    std::string(kDb) + " = 'abcdefgh'"),
              1);
    EXPECT_EQ(countLines(lines, "101;Fill.List Completed;MySqlForAbal::listOfTablesFromDb;-1;;Found 5 Records"), 1);
    EXPECT_EQ(countLines(lines,
                         "701;Table.Exists Completed;MySqlForAbal::TableExistsCacheFill;-1;;Found 5 Tables "
                         "with SHOW TABLES"),
              1);
}

// The view's three rows, one of them NULL, become three entries, and the trace reports the view as
// the source.
TEST_F(ExistenceCache, TheViewListsTheApplicationTables) {
    Direct d(kDb);
    ASSERT_EQ(d.exec("CREATE VIEW netTables AS SELECT 'ANAGRAFICA' AS table_name UNION ALL SELECT 'ab' UNION ALL "
                     "SELECT NULL"),
              "");
    ASSERT_EQ(initLibrary(kDb), 0);
    // A NULL name is kept as an empty one, as the listing gives it.
    EXPECT_EQ(cached(), (std::multiset<std::string>{"ANAGRAFICA", "ab", ""}));
    Sql_Close();
    EXPECT_EQ(countLines(traceLines(),
                         "701;Table.Exists Completed;MySqlForAbal::TableExistsCacheFill;-1;;Found 3 "
                         "Tables in 'netTables' (VIEW)"),
              1);
}

// When neither listing works, init still connects: stato 0, the listing's code as result. Here
// the server refuses the persistent connection while init's own is open (one connection per
// user), so both listings fail; later statements connect.
TEST_F(ExistenceCache, FailedFillStillConnects) {
    testsupport::ServerData sd = server();
    {
        // With MAX_USER_CONNECTIONS 1, the library's second connection is refused while init's
        // first is still open.
        Direct root("", true);
        ASSERT_EQ(root.exec("CREATE OR REPLACE USER 'pirasql_lib_one'@'%' IDENTIFIED BY 'one-pw' WITH "
                            "MAX_USER_CONNECTIONS 1"),
                  "");
        ASSERT_EQ(root.exec(std::string("GRANT ALL PRIVILEGES ON ") + kDb + ".* TO 'pirasql_lib_one'@'%'"), "");
    }
    std::string arg = sd.serverArg();
    // 5099 is the listing's error code, passed on as init's result even though stato stays 0.
    ASSERT_EQ(Sql_Init(1, arg.c_str(), kDb, "pirasql_lib_one", "one-pw", nullptr), 5099);
    EXPECT_EQ(Sql_get_stato(), 0);
    EXPECT_TRUE(cached().empty());
    int32_t one = 0;
    // After init, a statement can connect again, so the session is usable despite the empty cache.
    EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &one), 0);
    EXPECT_EQ(one, 1);
    Sql_Close();
    EXPECT_EQ(countContaining(traceLines(), ";0;DEBUG;MySqlForAbal::init;"), 1);
    EXPECT_EQ(countContaining(traceLines(), ";;CacheFill error 5099"), 1);
    Direct root("", true);
    root.exec("DROP USER IF EXISTS 'pirasql_lib_one'@'%'");
}

// A schema name that needs quoting is listed like any other.
TEST_F(ExistenceCache, SchemaNameWithADashIsListed) {
    Direct d;
    ASSERT_EQ(d.exec("CREATE DATABASE IF NOT EXISTS `pirasql_lib-ec`"), "");
    ASSERT_EQ(d.exec("CREATE TABLE `pirasql_lib-ec`.tabsix (a INT)"), "");
    ASSERT_EQ(initLibrary("pirasql_lib-ec"), 0);
    EXPECT_EQ(cached(), (std::multiset<std::string>{"tabsix"}));
    Sql_Close();
    // The schema name is backquoted both in FROM and in the Tables_in_ column, because of the
    // dash.
    EXPECT_EQ(countContaining(traceLines(),
                              ";;SHOW TABLES FROM `pirasql_lib-ec` WHERE `Tables_in_pirasql_lib-ec` "
                              "LIKE '______' OR `Tables_in_pirasql_lib-ec` LIKE '________'"),
              1);
}

// bTableExist gives 0 when the exact name exists and 5105 otherwise. The cases cover LIKE
// wildcards, quotes, backslashes and injected SQL.
TEST_F(ExistenceCache, ServerTestLooksForTheNameItself) {
    ASSERT_EQ(initLibrary(kDb), 0);
    struct Case {
        const char* name;
        int32_t result;
    } cases[] = {
        {"abcdef", 0},
        {"abcde_", 5105},  // "_" and "%" are the name's own characters, not wildcards
        {"abc%", 5105},
        {"nosuch", 5105},
        {"it's!!", 0},   // a quote is part of the name
        {"a\\bcde", 0},  // so is a backslash, which matches only itself
        {"a\\xcde", 5105},
        {"x' OR 'a'='a", 5105},
        {"abcdef'; DROP TABLE abcdef; -- ", 5105},
        {"\\", 5105},
        {"'", 5105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gBackend->bTableExist(c.name), c.result);
    }
    // Still 7 tables after the injection cases: none of the names ran as a separate statement.
    Direct d(kDb);
    EXPECT_EQ(
        d.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + std::string(kDb) + "'"),
        "7");
    // A 2000-character name gives 5557 and a null name gives 5559, both without reaching the
    // server test.
    EXPECT_EQ(gBackend->bTableExist(std::string(2000, 'a').c_str()), 5557);
    EXPECT_EQ(gBackend->bTableExist(nullptr), 5559);

    // listOfTablesFromDb appends the chosen column of each row plus a comma to the list. Column 3
    // of a one-column result is missing, so the list stays as it was and the result is still 0.
    // Column 1 over two rows gives "" for NULL and "z", making "kept,,z,".
    std::string list = "kept,";
    EXPECT_EQ(gBackend->listOfTablesFromDb("SELECT 'x'", 3, list), 0);
    EXPECT_EQ(list, "kept,");
    EXPECT_EQ(gBackend->listOfTablesFromDb("SELECT 'x', NULL UNION ALL SELECT 'y', 'z'", 1, list), 0);
    EXPECT_EQ(list, "kept,,z,");
    EXPECT_EQ(gBackend->listOfTablesFromDb("SELEC 1", 0, list), 5099);
    Sql_Close();
    auto lines = traceLines();
    // The trace shows the single quotes of the name doubled inside the generated SHOW TABLES LIKE.
    EXPECT_EQ(countLines(lines,
                         "500;Table.Exists;MySqlForAbal::bTableExist;-1;;bTableExist='x' OR 'a'='a' -> "
                         "Query='SHOW TABLES LIKE 'x'' OR ''a''=''a''"),
              1);
    EXPECT_EQ(countLines(lines, "501;Table.Exists;MySqlForAbal::bTableExist;-1;;Table='abcdef'  exists"), 1);
    EXPECT_EQ(countLines(lines, "501;Table.Exists;MySqlForAbal::bTableExist;-1;;Table='nosuch' does not exists"), 1);
    EXPECT_EQ(countLines(lines,
                         "900;Table.Exists;MySqlForAbal::listOfTablesFromDb;-1;;The requested field (3) does "
                         "not exists, table has 1 fields"),
              1);
}

}  // namespace
