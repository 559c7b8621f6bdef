// Sql_CreateDb: as root it drops and recreates the database and grants it to the user; its
// message buffer is never overrun and never shows the password.
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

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

TEST_F(CreateDb, UnknownDbmsTypeIsRefused) {
    char message[64];
    EXPECT_EQ(Sql_CreateDb(3, arg.c_str(), kDb, kUser, sd.rootPassword.c_str(), message, sizeof message), 5560);
    EXPECT_STREQ(message, "Invalid Dbms type: 3");
}

}  // namespace
