// Every connection of the library speaks UTF-8 and the library converts to and from the Windows
// code page (1252, as MariaDB's latin1 has it): bytes written through it are stored as the
// matching characters and read back as the same bytes. Shown for the persistent connection, the
// temporary one of init and the root connection of Sql_CreateDb.
#include <mysql.h>

#include <string>

#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

constexpr const char* kTable = "pirasql_lib_cs";
const std::string kWindowsText = "\xE8\x80";  // è and € in Windows-1252

class Charset : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        testsupport::resetRegistry();
    }
    void TearDown() override { Sql_Close(); }
};

TEST_F(Charset, WindowsBytesRoundTripAndAreStoredAsUtf8) {
    Direct d;
    ASSERT_NE(d.m, nullptr);
    ASSERT_EQ(d.exec(std::string("DROP TABLE IF EXISTS ") + kTable), "");
    ASSERT_EQ(d.exec(std::string("CREATE TABLE ") + kTable + " (id INT PRIMARY KEY, v VARCHAR(20)) CHARACTER SET utf8"),
              "");
    ASSERT_EQ(initLibrary(), 0);

    std::string charset;
    ASSERT_EQ(
        gBackend->dbQueryStringResult(
            -1, "SELECT CONCAT(@@character_set_client, @@character_set_connection, @@character_set_results)", charset),
        0);
    EXPECT_EQ(charset, "utf8mb4utf8mb4utf8mb4");

    std::string insert = std::string("INSERT INTO ") + kTable + " VALUES (1, '" + kWindowsText + "')";
    ASSERT_EQ(Sql_QueryNoResult(insert.c_str()), 0);
    EXPECT_EQ(d.scalar(std::string("SELECT HEX(v) FROM ") + kTable + " WHERE id = 1"), "C3A8E282AC");
    EXPECT_EQ(d.scalar(std::string("SELECT v FROM ") + kTable + " WHERE id = 1"), kWindowsText);

    ASSERT_EQ(Sql_Query(2, (std::string("SELECT v FROM ") + kTable + " WHERE id = 1").c_str()), 0);
    ASSERT_EQ(Sql_Fetch(2), 0);
    ASSERT_NE(gBackend->resultColumnValue(2, 0), nullptr);
    EXPECT_EQ(std::string(gBackend->resultColumnValue(2, 0)), kWindowsText);

    // And the other way: what another latin1 client wrote reads back the same.
    ASSERT_EQ(d.exec(std::string("INSERT INTO ") + kTable + " VALUES (2, '\xE0\x80\xFF')"), "");
    std::string read;
    ASSERT_EQ(
        gBackend->dbQueryStringResult(-1, (std::string("SELECT v FROM ") + kTable + " WHERE id = 2").c_str(), read), 0);
    EXPECT_EQ(read, "\xE0\x80\xFF");
    Sql_Close();
    d.exec(std::string("DROP TABLE IF EXISTS ") + kTable);
}

// A user name with è authenticates as the server stores it (in UTF-8): init's temporary
// connection and the persistent one both get through.
TEST_F(Charset, InitConnectsWithANonAsciiUserName) {
    testsupport::ServerData sd = server();
    const std::string user = "pirasql_lib\xE8";
    {
        Direct root("", true);
        ASSERT_NE(root.m, nullptr);
        ASSERT_EQ(root.exec("CREATE OR REPLACE USER '" + user + "'@'%' IDENTIFIED BY 'cs-pw'"), "");
        ASSERT_EQ(root.exec("GRANT ALL PRIVILEGES ON `" + sd.schema + "`.* TO '" + user + "'@'%'"), "");
        EXPECT_EQ(root.scalar("SELECT HEX(User) FROM mysql.user WHERE User LIKE 'pirasql\\_lib_'"),
                  "7069726173716C5F6C6962C3A8");
    }
    std::string arg = sd.serverArg();
    ASSERT_EQ(Sql_Init(1, arg.c_str(), sd.schema.c_str(), user.c_str(), "cs-pw", nullptr), 0);
    std::string current;
    ASSERT_EQ(gBackend->dbQueryStringResult(-1, "SELECT CURRENT_USER()", current), 0);
    EXPECT_EQ(current, user + "@%");
    Sql_Close();
    Direct root("", true);
    root.exec("DROP USER IF EXISTS '" + user + "'@'%'");
}

// The database name of Sql_CreateDb travels in the statements of the root connection.
TEST_F(Charset, CreateDbSendsTheNameInWindows1252) {
    testsupport::ServerData sd = server();
    const std::string db = "pirasql_lib\xE8";
    const char* user = "pirasql_libcs";
    std::string arg = sd.serverArg();
    char message[300];
    ASSERT_EQ(Sql_CreateDb(1, arg.c_str(), db.c_str(), user, sd.rootPassword.c_str(), message, sizeof message), 0)
        << message;
    Direct root("", true);
    EXPECT_EQ(root.scalar("SELECT HEX(SCHEMA_NAME) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
                          "'pirasql\\_lib_'"),
              "7069726173716C5F6C6962C3A8");
    root.exec("DROP DATABASE IF EXISTS `" + db + "`");
    root.exec(std::string("DROP USER IF EXISTS '") + user + "'@'%'");
}

}  // namespace
