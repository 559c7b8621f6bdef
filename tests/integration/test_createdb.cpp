// Sql_CreateDb: as root it drops and recreates the database and grants it to the user; its
// message buffer is never overrun and never shows the password.
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "backend/connection_texts.h"
#include "backend_helpers.h"
#include "frame/state.h"
#include "util/strutil.h"

using namespace backendtest;

namespace {

constexpr const char* kDb = "pirasql_lib_cdb";
constexpr const char* kUser = "pirasql_libcdb";

class CreateDb : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        testsupport::resetRegistry();
        sd = server();
        arg = sd.serverArg();
    }
    void TearDown() override {
        Sql_Close();
        Direct root("", true);
        root.exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
        for (const char* schema : {"pirasql_a-b", "FUNCTION", "select"})
            root.exec(std::string("DROP DATABASE IF EXISTS ") + quotedName(schema));
        root.exec(std::string("DROP USER IF EXISTS '") + kUser + "'@'%'");
    }
    testsupport::ServerData sd;
    std::string arg;
};

TEST_F(CreateDb, DropsAnExistingDatabaseAndGrantsItToTheUser) {
    {
        Direct root("", true);
        ASSERT_NE(root.m, nullptr);
        ASSERT_EQ(root.exec(std::string("CREATE DATABASE IF NOT EXISTS ") + kDb), "");
        ASSERT_EQ(root.exec(std::string("CREATE TABLE ") + kDb + ".oldtab (a INT)"), "");
    }
    char message[300];
    ASSERT_EQ(Sql_CreateDb(1, arg.c_str(), kDb, kUser, sd.rootPassword.c_str(), message, sizeof message), 0) << message;
    EXPECT_EQ(std::string(message),
              "server = '" + arg + "', schema = '" + kDb + "', utente = '" + kUser + "', password=<non mostrata>");
    // The instance is created but not initialised, and keeps no server.
    EXPECT_EQ(Sql_get_stato(), 1);
    EXPECT_EQ(gBackend->port, -1);
    EXPECT_TRUE(gBackend->server.empty());

    Direct root("", true);
    EXPECT_EQ(
        root.scalar(std::string("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '") + kDb + "'"),
        "0");
    std::string charset = root.scalar(
        std::string("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '") + kDb +
        "'");
    std::string collation = root.scalar(
        std::string("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '") + kDb +
        "'");
    EXPECT_EQ(charset.rfind("utf8", 0), 0u) << charset;  // utf8 is utf8mb3 on MariaDB
    EXPECT_EQ(collation.size() > 4 ? collation.substr(collation.size() - 4) : collation, "_bin") << collation;

    // The user reaches the new database with the password given (root's), through the library too.
    EXPECT_EQ(Sql_Init(1, arg.c_str(), kDb, kUser, sd.rootPassword.c_str(), nullptr), 0);
    EXPECT_EQ(Sql_QueryNoResult("CREATE TABLE newtab (a INT)"), 0);
    int32_t count = -1;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT COUNT(*) FROM newtab", &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(CreateDb, MessageBufferGetsSizeMinusOneBytesAndAZero) {
    struct Case {
        const char* password;
        int32_t result;
        const char* start;  // of the full message
    } cases[] = {
        {sd.rootPassword.c_str(), 0, "server = '"},
        {"wrong-root-password", 5107, "Impossibile connettersi. MySql Error(1045): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        char full[400];
        ASSERT_EQ(Sql_CreateDb(1, arg.c_str(), kDb, kUser, c.password, full, sizeof full), c.result);
        EXPECT_EQ(std::string(full).rfind(c.start, 0), 0u) << full;

        char small[16];
        std::memset(small, 'Z', sizeof small);
        ASSERT_EQ(Sql_CreateDb(1, arg.c_str(), kDb, kUser, c.password, small, 10), c.result);
        EXPECT_EQ(std::string(small, 9), std::string(full, 9));
        EXPECT_EQ(small[9], '\0');
        EXPECT_EQ(std::string(small + 10, 6), "ZZZZZZ");
        Sql_Close();
    }
    // Without a buffer nothing is written and the result is the same.
    EXPECT_EQ(Sql_CreateDb(1, arg.c_str(), kDb, kUser, sd.rootPassword.c_str(), nullptr, 0), 0);
}

TEST_F(CreateDb, FailingStatementIsShownWithThePasswordMasked) {
    std::string longUser(129, 'v');  // longer than the server takes for a user name
    char message[1000];
    ASSERT_EQ(Sql_CreateDb(1, arg.c_str(), kDb, longUser.c_str(), sd.rootPassword.c_str(), message, sizeof message),
              5099);
    std::string m = message;
    EXPECT_EQ(m.rfind("GRANT SELECT ON mysql.* TO '" + longUser +
                          "'@'%' IDENTIFIED BY '********' WITH GRANT OPTION; error 1470 = String ",
                      0),
              0u)
        << m;
    EXPECT_EQ(m.find(sd.rootPassword), std::string::npos);
    // The steps before the failing one ran: the database is there.
    Direct root("", true);
    EXPECT_EQ(
        root.scalar(std::string("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '") + kDb + "'"),
        "1");
}

// Schema names that are not plain identifiers, or are words of the language, are names in
// every statement: database creation, the grants, init's table listing, free SQL.
TEST_F(CreateDb, SchemaNamesWithADashOrAReservedWordWorkEndToEnd) {
    for (const char* schema : {"pirasql_a-b", "FUNCTION", "select"}) {
        SCOPED_TRACE(schema);
        clearTraceFiles();
        traceRegistry(0);
        char message[400];
        ASSERT_EQ(Sql_CreateDb(1, arg.c_str(), schema, kUser, sd.rootPassword.c_str(), message, sizeof message), 0)
            << message;
        ASSERT_EQ(Sql_Init(1, arg.c_str(), schema, kUser, sd.rootPassword.c_str(), nullptr), 0);
        std::string name;
        EXPECT_EQ(gBackend->dbQueryStringResult(-1, "SELECT DATABASE()", name), 0);
        EXPECT_EQ(name, schema);
        EXPECT_EQ(Sql_QueryNoResult("CREATE TABLE tabsix (a INT)"), 0);
        EXPECT_EQ(Sql_QueryNoResult("INSERT INTO tabsix VALUES (7)"), 0);
        ASSERT_EQ(Sql_Query(1, "SELECT a FROM tabsix"), 0);
        ASSERT_EQ(Sql_Fetch(1), 0);
        EXPECT_STREQ(gBackend->resultColumnValue(1, 0), "7");
        Sql_Close();

        // The next init lists the table (the schema has no netTables view).
        ASSERT_EQ(Sql_Init(1, arg.c_str(), schema, kUser, sd.rootPassword.c_str(), nullptr), 0);
        EXPECT_EQ(gBackend->bTableExistCacheOnly("tabsix"), 1);
        Sql_Close();
        EXPECT_EQ(countContaining(traceLines(), "Found 1 Tables with SHOW TABLES"), 1);

        Direct root("", true);
        EXPECT_EQ(root.exec(std::string("DROP DATABASE ") + quotedName(schema)), "");
    }
}

// The root password never shows in a message or a trace line, not even where the server quotes
// a statement near an error.
TEST_F(CreateDb, NoMessageOrTraceLineShowsThePassword) {
    clearTraceFiles();
    traceRegistry(0);
    ASSERT_EQ(initLibrary(), 0);  // a trace log is open while the databases are created
    std::string longUser(129, 'v');
    std::string longSchema(70, 's');
    struct Case {
        const char* schema;
        const char* user;
        int32_t result;
    } cases[] = {
        {kDb, kUser, 0},
        {kDb, longUser.c_str(), 5099},
        {longSchema.c_str(), kUser, 5099},
    };
    for (const Case& c : cases) {
        char message[1000];
        EXPECT_EQ(Sql_CreateDb(1, arg.c_str(), c.schema, c.user, sd.rootPassword.c_str(), message, sizeof message),
                  c.result);
        EXPECT_EQ(std::string(message).find(sd.rootPassword), std::string::npos) << message;
    }
    Sql_Close();
    EXPECT_EQ(countContaining(traceLines(), sd.rootPassword), 0);

    // The server's own text of a failing grant quotes the statement near the error, cut after
    // some dozens of characters: the password is masked whole, and where the cut falls inside it.
    Direct root("", true);
    const std::string longPassword = "long-password-" + std::string(60, 'p');
    for (const std::string& password : {sd.rootPassword, longPassword}) {
        SCOPED_TRACE(password);
        const std::string grant = "GRANT ALL PRIVILEGES ON FUNCTION.* TO '" + std::string(kUser) +
                                  "'@'%' IDENTIFIED BY '" + password + "' WITH GRANT OPTION;";
        ASSERT_NE(mysql_query(root.m, grant.c_str()), 0);
        const std::string serverText = mysql_error(root.m);
        ASSERT_NE(serverText.find("IDENTIFIED BY '" + password.substr(0, 8)), std::string::npos) << serverText;
        std::string masked = backendtexts::maskPassword(serverText, password, password, "********");
        EXPECT_EQ(masked.find(password.substr(0, 4)), std::string::npos) << masked;
        EXPECT_NE(masked.find("IDENTIFIED BY '********"), std::string::npos) << masked;
    }
}

TEST_F(CreateDb, UnknownDbmsTypeIsRefused) {
    char message[64];
    EXPECT_EQ(Sql_CreateDb(3, arg.c_str(), kDb, kUser, sd.rootPassword.c_str(), message, sizeof message), 5560);
    EXPECT_STREQ(message, "Invalid Dbms type: 3");
}

}  // namespace
