// A server argument naming several servers, against the private single server: the first that
// answers is used, the trace names the server each connection reaches, a lost connection tries
// the other servers first, and a server that is no cluster node is left as it is.
#include <string>

#include "backend/SqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"

using namespace backendtest;

namespace {

constexpr const char* kDb = "pirasql_srvlist";

class ServerList : public ::testing::Test {
protected:
    void SetUp() override { cleanStart(kDb); }
    void TearDown() override { Sql_Close(); }
    static int32_t init(const std::string& servers) {
        auto sd = server();
        return Sql_Init(1, servers.c_str(), kDb, sd.user.c_str(), sd.password.c_str(), nullptr);
    }
};

// Port 1 on the loopback address: nobody answers there.
constexpr const char* kDead = "127.0.0.1:1";

TEST_F(ServerList, FirstServerThatAnswersInOrderAndTheTraceNamesIt) {
    const std::string real = server().serverArg();
    ASSERT_EQ(init(std::string(" ") + kDead + " , " + real + " ,,"), 0);
    auto lines = traceLines();
    EXPECT_GE(countContaining(lines, std::string("server ") + kDead + " did not answer: MySql Error("), 1);
    EXPECT_GE(countContaining(lines, "connected to server " + real + " ("), 1);
    EXPECT_EQ(countContaining(lines, "cluster node"), 0) << "a single server is no cluster node";
    int32_t wait = -1;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT @@SESSION.wsrep_sync_wait", &wait), 0);
    EXPECT_EQ(wait, 0);
    // Lock rows carry the connection's host information as ever.
    ASSERT_EQ(Sql_createLockTables("~~~"), 0);
    ASSERT_EQ(Sql_LockTables("PLAIN"), 0);
    Direct d(kDb);
    EXPECT_EQ(d.scalar("SELECT ServerInfo FROM LockTable"), "127.0.0.1 via TCP/IP");
}

TEST_F(ServerList, SingleServerWritesNoConnectLines) {
    ASSERT_EQ(init(server().serverArg()), 0);
    EXPECT_EQ(countContaining(traceLines(), ";CONNECT;"), 0);
}

TEST_F(ServerList, NoServerAnswersIsCouldNotConnect) {
    ASSERT_EQ(init(std::string(kDead) + ",127.0.0.1:2"), 5107);
    auto lines = traceLines();
    EXPECT_EQ(countContaining(lines, "server 127.0.0.1:2 did not answer"), 1);
    EXPECT_EQ(countContaining(lines, ";900;INIT.ERRORE;MySqlForAbal::init;"), 1);
}

TEST_F(ServerList, LostConnectionTriesTheOtherServersFirstThenTheOneItHad) {
    const std::string real = server().serverArg();
    ASSERT_EQ(init(real + "," + kDead), 0);
    ASSERT_EQ(Sql_MiniOpen(9, "probe"), 0);
    ASSERT_EQ(Sql_Query(9, "SELECT CONNECTION_ID()"), 0);
    ASSERT_EQ(Sql_Fetch(9), 0);
    const std::string thread = gBackend->resultColumnValue(9, 0);
    ASSERT_EQ(Sql_MiniClose(9), 0);
    const size_t mark = traceLines().size();
    Direct root("", true);
    ASSERT_EQ(root.exec("KILL CONNECTION " + thread), "");

    int32_t one = 0;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &one), 0);
    EXPECT_EQ(one, 1);
    auto lines = traceLinesSince(mark);
    std::string order;
    for (const auto& l : lines) {
        if (l.find(std::string("server ") + kDead + " did not answer") != std::string::npos) order += "dead ";
        if (l.find("connected to server " + real) != std::string::npos) order += "real ";
    }
    EXPECT_EQ(order, "dead real ");
}

TEST_F(ServerList, CreateDbTakesTheFirstServerThatAnswers) {
    auto sd = server();
    char message[256] = {};
    const std::string list = std::string(kDead) + "," + sd.serverArg();
    // A user of its own: creation gives the user root's password.
    EXPECT_EQ(Sql_CreateDb(1, list.c_str(), "pirasql_srvlist_db", "pirasql_srvl", sd.rootPassword.c_str(), message,
                           sizeof message),
              0)
        << message;
    Direct root("", true);
    EXPECT_EQ(root.scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'pirasql_srvlist_db'"),
              "1");
    root.exec("DROP DATABASE IF EXISTS pirasql_srvlist_db");
    root.exec("DROP USER IF EXISTS 'pirasql_srvl'@'%'");
}

}  // namespace
