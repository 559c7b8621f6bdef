// Sql_Init, Sql_TestConnection, Sql_DbInfo and Sql_Close against the private server: the
// persistent connection and its session settings, the texts of refused and incomplete
// connection data, the forms of the server argument, and a clean close.
#include <mysql.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "backend/MySqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

// A user of its own, so that the server's process list shows only this library's connections.
constexpr const char* kOwnUser = "pirasql_libconn";
constexpr const char* kOwnPassword = "lib-conn-pw";

class Connection : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
    }
    void TearDown() override { Sql_Close(); }

    MySqlForAbal* backend() { return dynamic_cast<MySqlForAbal*>(gBackend); }

    // Sessions of kOwnUser on the server, waiting a little for closed ones to go away.
    static int ownSessions(int expected) {
        Direct root("", true);
        int n = -1;
        for (int i = 0; i < 100; ++i) {
            n = std::atoi(
                root.scalar(std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '") +
                            kOwnUser + "'")
                    .c_str());
            if (n == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return n;
    }
};

TEST_F(Connection, InitConnectsOnceAndCloseLeavesNoSession) {
    testsupport::ServerData sd = server();
    {
        Direct root("", true);
        ASSERT_NE(root.m, nullptr);
        ASSERT_EQ(root.exec(std::string("CREATE OR REPLACE USER '") + kOwnUser + "'@'%' IDENTIFIED BY '" +
                            kOwnPassword + "'"),
                  "");
        ASSERT_EQ(root.exec("GRANT ALL PRIVILEGES ON `" + sd.schema + "`.* TO '" + kOwnUser + "'@'%'"), "");
    }
    EXPECT_EQ(Sql_TestConnection(), -3);
    std::string arg = sd.serverArg();

    // Twice in one process: a closed library initialises again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Sql_Init(1, arg.c_str(), sd.schema.c_str(), kOwnUser, kOwnPassword, nullptr), 0);
        EXPECT_EQ(Sql_get_stato(), 0);
        EXPECT_EQ(Sql_TestConnection(), 1);
        // The temporary handle of init is gone; only the persistent connection stays.
        EXPECT_EQ(ownSessions(1), 1);
        // The existence-cache fill connected it; it may have needed two listings.
        int32_t uses = backend()->connectionUses;
        EXPECT_GE(uses, 1);

        int32_t value = 0;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT @@SESSION.net_read_timeout", &value), 0);
        EXPECT_EQ(value, 90);
        EXPECT_EQ(Sql_QueryScalarResult("SELECT @@SESSION.net_write_timeout", &value), 0);
        EXPECT_EQ(value, 180);
        EXPECT_EQ(backend()->connectionUses, uses + 2);  // one use per statement
        // A process that runs for months never wraps the counter into "not connected".
        backend()->connectionUses = INT32_MAX;
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
        EXPECT_EQ(backend()->connectionUses, INT32_MAX);
        EXPECT_EQ(ownSessions(1), 1);

        Sql_Close();
        EXPECT_EQ(ownSessions(0), 0);
    }
    Direct root("", true);
    root.exec(std::string("DROP USER IF EXISTS '") + kOwnUser + "'@'%'");
}

TEST_F(Connection, DbInfoReportsTypeAndVersions) {
    ASSERT_EQ(initLibrary(), 0);
    Direct direct;
    int16_t type = -5;
    char text[8] = "xxxxxxx";
    const char* serverVersion = nullptr;
    const char* clientVersion = nullptr;
    ASSERT_EQ(Sql_DbInfo(&type, text, sizeof text, &serverVersion, &clientVersion), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(text[0], '\0');
    ASSERT_NE(serverVersion, nullptr);
    ASSERT_NE(clientVersion, nullptr);
    EXPECT_EQ(std::string(serverVersion), direct.scalar("SELECT VERSION()"));
    EXPECT_EQ(std::string(clientVersion), std::string(mysql_get_client_info()));
    char untouched[2] = "u";
    ASSERT_EQ(Sql_DbInfo(&type, untouched, 0, nullptr, nullptr), 0);
    EXPECT_EQ(untouched[0], 'u');

    ServerInfo info;
    gBackend->serverInfo(info);
    EXPECT_EQ(std::to_string(info.threadId), direct.scalar("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " +
                                                           std::to_string(info.threadId)));
    EXPECT_NE(info.hostInfo.find("127.0.0.1"), std::string::npos) << info.hostInfo;
}

TEST_F(Connection, InitTracesTheConnectionButNeverThePassword) {
    testsupport::ServerData sd = server();
    ASSERT_EQ(initLibrary(), 0);
    Direct direct;
    std::string version = direct.scalar("SELECT VERSION()");
    Sql_Close();

    auto lines = traceLines();
    std::string port = std::to_string(sd.port);
    EXPECT_EQ(countLines(lines, "0;INIT.START;MySqlForAbal::init;-1;;checkpoint 1"), 1);
    EXPECT_EQ(countLines(lines, "100;INIT.START;MySqlForAbal::init;-1;;server = '127.0.0.1', schema = '" + sd.schema +
                                    "', utente = '" + sd.user + "', password=<non mostrata>"),
              1);
    EXPECT_EQ(countContaining(
                  lines, ";900;INIT.END;MySqlForAbal::init;-1;;Connection: 127.0.0.1 via TCP/IP, Port: " + port +
                             ". Server Version: " + version + ". Client Version: " + mysql_get_client_info() + "."),
              1);
    EXPECT_EQ(countLines(lines, "0;DEBUG;MySqlForAbal::init;" + port + ";;Ok, stato=0 (0->Init, 1->NON Init)"), 1);
    EXPECT_EQ(countContaining(lines, sd.password), 0);
}

// At level 400 or below init lists the server variables; above it, only a hint. Same result.
TEST_F(Connection, ServerVariablesOnlyAtLevel400OrBelow) {
    testsupport::ServerData sd = server();
    std::string port = std::to_string(sd.port);
    const std::string hint =
        "501;DEBUG;MySqlForAbal::init;" + port + ";;Impostando il livello a 400 si ottengono tutte le variabili mySql";
    const std::string header =
        "400;DEBUG;MySqlForAbal::init;" + port +
        ";;Segue la lista delle variabili mySql, comando SHOW VARIABLES^";  // the log cleans its separator
    struct Case {
        int level;
        bool listed;
    } cases[] = {{400, true}, {0, true}, {401, false}, {501, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        clearTraceFiles();
        traceRegistry(c.level);
        ASSERT_EQ(initLibrary(), 0);
        Direct direct;
        std::string version = direct.scalar("SELECT VERSION()");
        Sql_Close();
        auto lines = traceLines();
        EXPECT_EQ(countLines(lines, header), c.listed ? 1 : 0);
        EXPECT_EQ(countLines(lines, hint), c.listed ? 0 : 1);
        EXPECT_EQ(countLines(lines, "400;DEBUG;MySqlForAbal::init;" + port + ";mySql variables;version = " + version),
                  c.listed ? 1 : 0);
        int variables = countContaining(lines, ";400;DEBUG;MySqlForAbal::init;" + port + ";mySql variables;");
        if (c.listed) {
            EXPECT_GT(variables, 100);
        } else {
            EXPECT_EQ(variables, 0);
        }
    }
}

TEST_F(Connection, IncompleteConnectionDataGives5559WithItsText) {
    testsupport::ServerData sd = server();
    std::string arg = sd.serverArg();
    const char* s = arg.c_str();
    const char* db = sd.schema.c_str();
    const char* u = sd.user.c_str();
    const char* p = sd.password.c_str();
    struct Case {
        const char *server, *schema, *user, *password;
        const char* text;
    } cases[] = {
        {nullptr, db, u, p, "One or more variables are null: server : null / schema : ok / user : ok / password : ok"},
        {s, nullptr, u, nullptr,
         "One or more variables are null: server : ok / schema : null / user : ok / password : null"},
        {s, db, nullptr, p, "One or more variables are null: server : ok / schema : ok / user : null / password : ok"},
        {"", db, u, p, "One or more connection data is missing: server : empty / schema : ok / user : ok"},
        {s, "", "", p, "One or more connection data is missing: server : ok / schema : empty / user : empty"},
        {s, db, "", "", "One or more connection data is missing: server : ok / schema : ok / user : empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clearTraceFiles();
        EXPECT_EQ(Sql_Init(1, c.server, c.schema, c.user, c.password, nullptr), 5559);
        EXPECT_EQ(Sql_get_stato(), 1);
        EXPECT_EQ(Sql_DbInfo(nullptr, nullptr, 0, nullptr, nullptr), -1);
        EXPECT_EQ(Sql_Query(1, "SELECT 1"), 5104);
        Sql_Close();
        EXPECT_EQ(countLines(traceLines(), std::string("900;INIT.START;MySqlForAbal::init;-1;;") + c.text), 1);

        char message[200];
        std::memset(message, 'Z', sizeof message);
        EXPECT_EQ(Sql_CreateDb(1, c.server, c.schema, c.user, c.password, message, sizeof message), 5559);
        EXPECT_STREQ(message, c.text);
        Sql_Close();
    }
}

TEST_F(Connection, RefusedConnectionGives5107AndLeavesTheLibraryUninitialised) {
    testsupport::ServerData sd = server();
    std::string arg = sd.serverArg();
    // An empty password passes the checks; the server then refuses it, like a wrong one.
    for (const char* password : {"wrong-password", ""}) {
        SCOPED_TRACE(password);
        clearTraceFiles();
        ASSERT_EQ(Sql_Init(1, arg.c_str(), sd.schema.c_str(), sd.user.c_str(), password, nullptr), 5107);
        EXPECT_EQ(Sql_get_stato(), 1);
        EXPECT_EQ(Sql_DbInfo(nullptr, nullptr, 0, nullptr, nullptr), -1);
        EXPECT_EQ(Sql_GetLastErrorDesc(), nullptr);
        EXPECT_EQ(Sql_Query(1, "SELECT 1"), 5104);
        // Statements try the stored connection data and fail without a crash.
        EXPECT_EQ(Sql_QueryNoResult("SELECT 1"), 5107);
        int32_t value = 17;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &value), 5107);
        EXPECT_EQ(value, 17);
        Sql_Close();
        auto lines = traceLines();
        EXPECT_EQ(countContaining(lines, ";900;INIT.ERRORE;MySqlForAbal::init;" + std::to_string(sd.port) +
                                             ";;Impossibile connettersi. MySql Error(1045): Access denied for user '" +
                                             sd.user + "'"),
                  1);
    }
}

// A refused connect leaves nothing behind: init's temporary client handle is closed on that
// way out too, however often the caller retries.
TEST_F(Connection, RefusedInitLeavesNoClientHandle) {
    testsupport::ServerData sd = server();
    std::string arg = sd.serverArg();
    MySqlForAbal b;
    ASSERT_EQ(b.init(arg.c_str(), sd.schema.c_str(), sd.user.c_str(), "wrong-password"), 5107);
    size_t before = heapInUse();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(b.init(arg.c_str(), sd.schema.c_str(), sd.user.c_str(), "wrong-password"), 5107);
    EXPECT_LT(heapInUse() - std::min(before, heapInUse()), 2000u);
}

// "host:port" takes the port, "host:" gives port 0 (the client library's default, 3306), a
// host without colon gives 3306. The private server listens elsewhere, so those two fail
// unless something answers on 3306 with the same account.
TEST_F(Connection, ServerArgumentForms) {
    testsupport::ServerData sd = server();
    bool defaultPortServes = false;
    {
        MYSQL* m = mysql_init(nullptr);
        defaultPortServes = mysql_real_connect(m, "127.0.0.1", sd.user.c_str(), sd.password.c_str(), sd.schema.c_str(),
                                               3306, nullptr, 0) != nullptr;
        mysql_close(m);
    }
    std::string port = std::to_string(sd.port);
    int32_t onDefault = defaultPortServes ? 0 : 5107;
    struct Case {
        std::string server;
        int32_t result;
        std::string tracedPort;  // int value of the init lines after the split
    } cases[] = {
        {"127.0.0.1:" + port, 0, port}, {"127.0.0.1:" + port + "/ignored", 0, port},  // digits only
        {"127.0.0.1:", onDefault, "0"}, {"127.0.0.1:abc", onDefault, "0"},           {"127.0.0.1", onDefault, "3306"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        clearTraceFiles();
        EXPECT_EQ(Sql_Init(1, c.server.c_str(), sd.schema.c_str(), sd.user.c_str(), sd.password.c_str(), nullptr),
                  c.result);
        if (c.result == 0) {
            EXPECT_EQ(Sql_TestConnection(), 1);
        }
        EXPECT_EQ(gBackend->port, std::stoi(c.tracedPort));
        EXPECT_EQ(gBackend->server, "127.0.0.1");
        Sql_Close();
        auto lines = traceLines();
        if (c.result == 0) {
            EXPECT_EQ(countLines(lines,
                                 "0;DEBUG;MySqlForAbal::init;" + c.tracedPort + ";;Ok, stato=0 (0->Init, 1->NON Init)"),
                      1);
        } else {
            EXPECT_EQ(countContaining(lines, ";900;INIT.ERRORE;MySqlForAbal::init;" + c.tracedPort +
                                                 ";;Impossibile connettersi. MySql Error("),
                      1);
        }
    }
}

}  // namespace

namespace {

// "localhost:PORT" reaches the server on that port over TCP, not whatever listens on the
// client library's local socket; so do database creation and the reconnect after a lost
// connection. A port where nothing listens is refused.
TEST_F(Connection, LocalhostWithAPortConnectsOverTcpToThatPort) {
    testsupport::ServerData sd = server();
    std::string arg = "localhost:" + std::to_string(sd.port);
    ASSERT_EQ(Sql_Init(1, arg.c_str(), sd.schema.c_str(), sd.user.c_str(), sd.password.c_str(), nullptr), 0);
    EXPECT_EQ(std::string(mysql_get_host_info(backend()->handle)), "localhost via TCP/IP");
    int32_t port = 0;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT @@port", &port), 0);
    EXPECT_EQ(port, sd.port);

    // The reconnect after the server dropped the connection goes to the same port.
    ServerInfo info;
    gBackend->serverInfo(info);
    {
        Direct other;
        ASSERT_EQ(other.exec("KILL " + std::to_string(info.threadId)), "");
    }
    port = 0;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT @@port", &port), 0);
    EXPECT_EQ(port, sd.port);
    EXPECT_EQ(std::string(mysql_get_host_info(backend()->handle)), "localhost via TCP/IP");
    Sql_Close();
    EXPECT_EQ(countContaining(traceLines(), "Connection: localhost via TCP/IP, Port: " + std::to_string(sd.port) + "."),
              1);

    char message[300];
    EXPECT_EQ(Sql_CreateDb(1, arg.c_str(), "pirasql_lib_tcpdb", "pirasql_libtcp", sd.rootPassword.c_str(), message,
                           sizeof message),
              0)
        << message;
    Sql_Close();
    {
        Direct root("", true);
        root.exec("DROP DATABASE IF EXISTS pirasql_lib_tcpdb");
        root.exec("DROP USER IF EXISTS 'pirasql_libtcp'@'%'");
    }

    int closed = testsupport::closedPort();
    ASSERT_GT(closed, 0);
    std::string refused = "localhost:" + std::to_string(closed);
    clearTraceFiles();
    EXPECT_EQ(Sql_Init(1, refused.c_str(), sd.schema.c_str(), sd.user.c_str(), sd.password.c_str(), nullptr), 5107);
    Sql_Close();
    EXPECT_EQ(countContaining(traceLines(),
                              ";;Impossibile connettersi. MySql Error(2002): Can't connect to server on "
                              "'localhost'"),
              1);
    EXPECT_EQ(Sql_CreateDb(1, refused.c_str(), "pirasql_lib_tcpdb", "pirasql_libtcp", sd.rootPassword.c_str(), message,
                           sizeof message),
              5107);
    EXPECT_EQ(std::string(message).rfind("Impossibile connettersi. MySql Error(2002): ", 0), 0u) << message;
}

}  // namespace
