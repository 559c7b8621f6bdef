// The two caches against a real server: the table-existence cache filled at Sql_Init (from the
// netTables view, or from SHOW TABLES with only 6- and 8-character names), existence questions
// that the cache answers before the server, and the statement FIFO with the size read from the
// registry.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "pirasql.h"
#include "testsupport.h"

namespace {

constexpr const char* kSchema = "pirasql_lib_caches";

struct Direct {
    MYSQL* m;
    explicit Direct(const std::string& schema) : m(testsupport::connectDirect(schema, true)) {}
    ~Direct() {
        if (m) mysql_close(m);
    }
    std::string exec(const std::string& sql) { return testsupport::exec(m, sql); }
};

std::vector<std::string> traceLines() {
    std::vector<std::string> all;
    for (const auto& f : testsupport::filesIn("Log", "")) {
        auto lines = testsupport::readLines(f);
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

bool hasLineEndingWith(const std::string& tail) {
    std::string t = ";" + tail;
    for (const auto& l : traceLines())
        if (l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0) return true;
    return false;
}

class Caches : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        testsupport::removeTree("Log");
        ASSERT_TRUE(testsupport::serverData(sd)) << "no private server: start it with scripts/server-start.sh";
        Direct root("");
        ASSERT_NE(root.m, nullptr);
        ASSERT_EQ(root.exec(std::string("DROP DATABASE IF EXISTS ") + kSchema), "");
        ASSERT_EQ(root.exec(std::string("CREATE DATABASE ") + kSchema), "");
        Direct db(kSchema);
        // Names of 2, 6, 7 and 8 characters.
        for (const char* t : {"t1", "abcdef", "abcdefg", "abcdefgh"})
            ASSERT_EQ(db.exec(std::string("CREATE TABLE ") + t + " (a INT)"), "");
    }
    void TearDown() override {
        Sql_Close();
        Direct root("");
        if (root.m) root.exec(std::string("DROP DATABASE IF EXISTS ") + kSchema);
    }

    void registry(int cacheSize) {
        char size[64];
        std::snprintf(size, sizeof size, "\"SqlCacheSize\"=dword:%08x", static_cast<unsigned>(cacheSize));
        testsupport::writeRegistry({"\"SqlLogFlags\"=dword:0003000f", "\"SqlLogLevel\"=dword:00000000", size});
    }
    int32_t init() {
        std::string server = sd.serverArg();
        return Sql_Init(1, server.c_str(), kSchema, sd.user.c_str(), sd.password.c_str(), nullptr);
    }

    testsupport::ServerData sd;
};

TEST_F(Caches, WithoutNetTablesOnlySixAndEightCharacterNamesAreCached) {
    registry(100);
    ASSERT_EQ(init(), 0);
    struct Case {
        const char* name;
        int32_t status;
    };
    for (Case c : {Case{"abcdef", 1}, Case{"ABCDEFGH", 1}, Case{"abcdefg", 2}, Case{"t1", 2}, Case{"zzzzzz", 2}})
        EXPECT_EQ(gBackend->bTableExistCacheOnly(c.name), c.status) << c.name;
    EXPECT_TRUE(
        hasLineEndingWith("701;Table.Exists Completed;MySqlForAbal::TableExistsCacheFill;-1;;"
                          "Found 2 Tables with SHOW TABLES"));
}

TEST_F(Caches, NetTablesViewDecidesWhatIsCached) {
    {
        Direct db(kSchema);
        ASSERT_EQ(db.exec(std::string("CREATE VIEW netTables AS SELECT table_name FROM information_schema.tables "
                                      "WHERE table_schema = '") +
                          kSchema + "' AND table_name IN ('t1', 'abcdefg')"),
                  "");
    }
    registry(100);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(gBackend->bTableExistCacheOnly("T1"), 1);
    EXPECT_EQ(gBackend->bTableExistCacheOnly("abcdefg"), 1);
    EXPECT_EQ(gBackend->bTableExistCacheOnly("abcdef"), 2);
    EXPECT_TRUE(
        hasLineEndingWith("701;Table.Exists Completed;MySqlForAbal::TableExistsCacheFill;-1;;"
                          "Found 2 Tables in 'netTables' (VIEW)"));
}

// The cache answers first; only names it does not know go to the server, and the server's
// answer is not kept.
TEST_F(Caches, ExistenceQuestionsAskTheCacheFirst) {
    registry(100);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(gBackend->tableExists("abcdef"), 1);
    // What dropping through the library records: the cache now says no, and nobody asks the
    // server, where the table is still there.
    EXPECT_EQ(gBackend->TableExistsCacheUpdate("abcdef", 0, true), 0);
    EXPECT_EQ(gBackend->tableExists("abcdef"), 0);

    EXPECT_EQ(gBackend->tableExists("abcdefg"), 1);  // unknown to the cache, found on the server
    EXPECT_EQ(gBackend->bTableExistCacheOnly("abcdefg"), 2);
    EXPECT_EQ(gBackend->tableExists("nothere"), 0);
    EXPECT_TRUE(
        hasLineEndingWith("500;Table.Exists;MySqlForAbal::bTableExist;-1;;"
                          "bTableExist='abcdefg' -> Query='SHOW TABLES LIKE 'abcdefg''"));
}

TEST_F(Caches, QueryCacheThroughTheExports) {
    registry(100);
    EXPECT_EQ(Sql_QueryCacheRead(-1), nullptr);  // no instance yet
    EXPECT_EQ(Sql_QueryCacheStatus(3), 5104);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(Sql_QueryCacheStatus(3), 0);
    EXPECT_EQ(Sql_QueryCacheStatus(7), -1);
    EXPECT_EQ(Sql_QueryCacheStatus(1), 1);

    // Table creation and trigger management write here while the cache is on.
    const char* create = "CREATE TABLE abc (a INT)";
    ASSERT_EQ(gBackend->SqlQueryCacheWrite(-1, create), 0);
    const char* peek = Sql_QueryCacheRead(0);
    ASSERT_NE(peek, nullptr);
    EXPECT_STREQ(peek, create);
    EXPECT_EQ(Sql_QueryCacheStatus(3), 1);
    const char* popped = Sql_QueryCacheRead(-1);
    ASSERT_NE(popped, nullptr);
    EXPECT_STREQ(popped, create);
    EXPECT_EQ(Sql_QueryCacheStatus(3), 0);
    EXPECT_EQ(Sql_QueryCacheRead(-1), nullptr);

    ASSERT_EQ(gBackend->SqlQueryCacheWrite(-1, "x"), 0);
    EXPECT_EQ(Sql_QueryCacheStatus(2), 0);
    EXPECT_TRUE(gBackend->queryCacheOn);  // clearing keeps it on
    EXPECT_EQ(Sql_QueryCacheStatus(3), 0);

    EXPECT_TRUE(hasLineEndingWith("901;ZEMOK;bSql_QueryCacheStatus;-1;;Query Cache Status Command = 7"));
    EXPECT_TRUE(hasLineEndingWith("900;ZEMOK;eSql_QueryCacheStatus;-1;;returned = (-1)"));
    EXPECT_TRUE(hasLineEndingWith("900;ZEMOK;eSql_QueryCacheRead;-1;;Cache[0] = 'CREATE TABLE abc (a INT)'"));
    EXPECT_TRUE(hasLineEndingWith("900;ZEMOK;eSql_QueryCacheRead;-1;;Cache[-1] = '(null)'"));
    EXPECT_TRUE(hasLineEndingWith("500;SQLCACHE;SqlForAbal::SqlQueryCacheStatus;-1;;Cache ->On"));
}

TEST_F(Caches, CacheSizeComesFromTheRegistry) {
    registry(2);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(gBackend->SqlQueryCacheWrite(-1, "one"), 0);
    EXPECT_EQ(gBackend->SqlQueryCacheWrite(-1, "two"), 0);
    EXPECT_EQ(gBackend->SqlQueryCacheWrite(-1, "three"), 5557);
    EXPECT_EQ(Sql_QueryCacheStatus(3), 2);
    EXPECT_TRUE(
        hasLineEndingWith("900;SQLCACHE;SqlForAbal::SqlQueryCacheWrite;-1;(null);"
                          "Sql-Cache is full. Actual cache size = 2. You need to recompile"));
    Sql_Close();

    // A size the library refuses leaves no instance behind.
    registry(1);
    EXPECT_EQ(init(), 5559);
    EXPECT_EQ(Sql_get_stato(), 5104);
}

}  // namespace
