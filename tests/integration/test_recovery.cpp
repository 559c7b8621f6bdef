// A connection the server drops during work: another session KILLs the library's server
// thread. The next statement sees "lost connection" (2013), pings once, waits, reconnects once
// and runs again. When the reconnect fails too, or the client reports "gone away" (2006), the
// statement fails with its mapped code and the library stays usable.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "backend_helpers.h"
#include "frame/state.h"
#include "platform/platform.h"

using namespace backendtest;

namespace {

constexpr const char* kRecover = "MySqlForAbal::RecoverErrorQuery";

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        traceRegistry(0);
        waits.clear();
        onWait = nullptr;
        platform::setSleepHook([this](uint32_t ms) {
            waits.push_back(ms);
            if (onWait) onWait();
        });
        ASSERT_EQ(initLibrary(), 0);
        ASSERT_EQ(Sql_MiniOpen(1, "recovery"), 0);
    }
    void TearDown() override {
        Sql_Close();
        platform::setSleepHook(nullptr);
    }

    MySqlForAbal& backend() { return *dynamic_cast<MySqlForAbal*>(gBackend); }

    unsigned long libraryThread() {
        ServerInfo info;
        gBackend->serverInfo(info);
        return info.threadId;
    }
    void killLibraryThread() {
        Direct other;
        ASSERT_NE(other.m, nullptr);
        ASSERT_EQ(other.exec("KILL " + std::to_string(libraryThread())), "");
    }

    std::vector<uint32_t> waits;
    std::function<void()> onWait;
};

// One statement of each kind of execution path; each must succeed once more after the KILL.
struct Statement {
    const char* name;
    const char* location;  // of the "re-QUERY OK" line
    std::function<int32_t()> run;
};

std::vector<Statement> statements() {
    return {
        {"Sql_QueryNoResult", "MySqlForAbal::dbQueryNoResult", [] { return Sql_QueryNoResult("DO 1"); }},
        {"Sql_QueryScalarResult", "MySqlForAbal::dbQueryStringResult",
         [] {
             int32_t v = 0;
             int32_t rc = Sql_QueryScalarResult("SELECT 41 + 1", &v);
             return rc == 0 && v != 42 ? -1 : rc;
         }},
        {"Sql_Query", "MySqlForAbal::dbQuery",
         [] {
             int32_t rc = Sql_Query(1, "SELECT 'back'");
             if (rc != 0) return rc;
             rc = Sql_Fetch(1);
             return rc == 0 && std::string(gBackend->resultColumnValue(1, 0)) != "back" ? -1 : rc;
         }},
    };
}

TEST_F(Recovery, StatementRunsAgainAfterTheServerKilledTheConnection) {
    for (const Statement& s : statements()) {
        SCOPED_TRACE(s.name);
        size_t mark = traceLines().size();
        waits.clear();
        unsigned long before = libraryThread();
        int32_t usesBefore = backend().connectionUses;
        killLibraryThread();

        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(waits, std::vector<uint32_t>{500000}) << "one wait of 500 seconds";
        EXPECT_NE(libraryThread(), before);
        // The counter goes on from where it was; the session settings hold on the new connection.
        EXPECT_EQ(backend().connectionUses, usesBefore + 1);
        int32_t timeout = 0;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT @@SESSION.net_read_timeout", &timeout), 0);
        EXPECT_EQ(timeout, 90);

        auto lines = traceLinesSince(mark);
        EXPECT_EQ(
            countLines(lines, std::string("500;QUERY;") + kRecover +
                                  ";-1;;trying to recover mySql Error 2013: Lost connection to server during query"),
            1);
        EXPECT_EQ(countLines(lines, std::string("500;QUERY;") + kRecover + ";-1;;Connection recover attempt#1: failed"),
                  1);
        EXPECT_EQ(
            countLines(lines, std::string("501;QUERY;") + kRecover + ";-1;;Connection recover attempt#2: successful"),
            1);
        EXPECT_EQ(countContaining(lines, std::string(";500;re-QUERY.ESITO;") + s.location + ";"), 1);
        EXPECT_EQ(countContaining(lines, ";re-QUERY OK"), 1);
    }
}

// With the per-statement plan trace on, the DESCRIBE is the first to meet the lost connection;
// the statement must still get its one recovery.
TEST_F(Recovery, DescribedStatementStillRecovers) {
    gBackend->describeQueries = true;
    for (const Statement& s : statements()) {
        SCOPED_TRACE(s.name);
        size_t mark = traceLines().size();
        waits.clear();
        killLibraryThread();
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(waits.size(), 1u);
        auto lines = traceLinesSince(mark);
        EXPECT_EQ(
            countLines(lines, std::string("501;QUERY;") + kRecover + ";-1;;Connection recover attempt#2: successful"),
            1);
        EXPECT_EQ(countContaining(lines,
                                  ";500;DESCRIBE QUERY;MySqlForAbal::dbDescribeQuery;-1;;ERRORE 1 = 'Lost "
                                  "connection"),
                  1);
    }
}

// A result stored before the connection was lost belongs to the caller's number, not to the
// connection: it stays readable across the reconnect and is freed later without harm.
TEST_F(Recovery, StoredResultOutlivesTheReconnect) {
    ASSERT_EQ(Sql_MiniOpen(2, "kept"), 0);
    ASSERT_EQ(Sql_Query(2, "SELECT 'a' UNION ALL SELECT 'b'"), 0);
    ASSERT_EQ(Sql_Fetch(2), 0);
    killLibraryThread();
    ASSERT_EQ(Sql_QueryNoResult("DO 1"), 0);  // reconnects: the old handle is closed
    ASSERT_EQ(waits.size(), 1u);
    ASSERT_EQ(Sql_Fetch(2), 0);
    EXPECT_STREQ(gBackend->resultColumnValue(2, 0), "b");
    EXPECT_EQ(Sql_Fetch(2), 5006);
    ASSERT_EQ(Sql_Query(2, "SELECT 'c'"), 0);  // frees the old result
    ASSERT_EQ(Sql_Fetch(2), 0);
    EXPECT_STREQ(gBackend->resultColumnValue(2, 0), "c");
    ASSERT_EQ(Sql_Query(3, "SELECT 'd'"), 0);
    killLibraryThread();
    ASSERT_EQ(Sql_QueryNoResult("DO 1"), 0);
    EXPECT_EQ(Sql_MiniClose(3), 0);  // and the same for a close
}

// The reconnect fails (the server refuses the stored password): mapped codes, no crash, and the
// next statements reconnect on their own once the server takes the connection again.
TEST_F(Recovery, FailedReconnectGivesTheMappedCodeAndTheLibraryRecoversLater) {
    std::string goodPassword = backend().password;
    struct Case {
        const char* name;
        std::function<int32_t()> run;
        int32_t result;
    } cases[] = {
        {"Sql_QueryNoResult", [] { return Sql_QueryNoResult("DO 1"); }, 5119},
        {"Sql_QueryScalarResult",
         [] {
             int32_t v = 0;
             return Sql_QueryScalarResult("SELECT 1", &v);
         },
         5099},
        {"Sql_Query", [] { return Sql_Query(1, "SELECT 1"); }, 5119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t mark = traceLines().size();
        waits.clear();
        onWait = [&] { backend().password = "refused-now"; };
        killLibraryThread();
        EXPECT_EQ(c.run(), c.result);
        EXPECT_EQ(waits.size(), 1u);
        EXPECT_EQ(countLines(traceLinesSince(mark),
                             std::string("500;QUERY;") + kRecover + ";-1;;Connection recover attempt#2: failed"),
                  1);
        // While the server refuses, statements cannot get a connection.
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 5107);
        onWait = nullptr;
        backend().password = goodPassword;
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
        int32_t v = 0;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT 7", &v), 0);
        EXPECT_EQ(v, 7);
        EXPECT_EQ(waits.size(), 1u);
        // A handle whose connect failed once still connects with the library's character set.
        std::string charset;
        EXPECT_EQ(gBackend->dbQueryStringResult(-1, "SELECT @@character_set_client", charset), 0);
        EXPECT_EQ(charset, "latin1");
    }
}

// After a failed ping the client reports "gone away" (2006), which is not recovered: the
// statement fails at once, without a wait.
TEST_F(Recovery, GoneAwayIsNotRecovered) {
    killLibraryThread();
    EXPECT_EQ(Sql_TestConnection(), 0);
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 5119);
    EXPECT_EQ(Sql_Query(1, "SELECT 1"), 5119);
    int32_t v = 3;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &v), 5099);
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(Sql_GetLastErrorNumber(1), 2006);
    auto lines = traceLines();
    EXPECT_EQ(countLines(lines, std::string("500;QUERY;") + kRecover +
                                    ";-1;;trying to recover mySql Error 2006: Server has gone away"),
              3);
    EXPECT_EQ(countContaining(lines, "Connection recover attempt"), 0);
}

// A server that dies during work: every statement gets its mapped code, at most one wait
// happens, and nothing crashes. A server of its own, so the shared one stays up.
// A private server started and stopped by the scripts of the test fixture; stopped and
// removed on every way out of the test.
struct OwnServer {
    const std::string dir = "dying-server";
    const std::string scripts = std::string(PIRASQL_SOURCE_DIR) + "/scripts/";
    int port = 0;
    bool start() {
        if (std::system(("bash " + scripts + "server-start.sh " + dir + " > /dev/null").c_str()) != 0) return false;
        std::ifstream env(dir + "/connection.env");
        for (std::string line; std::getline(env, line);)
            if (line.rfind("PIRASQL_TEST_PORT=", 0) == 0) port = std::atoi(line.c_str() + 18);
        return port > 0;
    }
    bool stop() { return std::system(("bash " + scripts + "server-stop.sh " + dir + " > /dev/null").c_str()) == 0; }
    ~OwnServer() {
        stop();
        testsupport::removeTree(dir);
    }
};

TEST_F(Recovery, DeadServerGivesMappedCodesWithoutCrash) {
#if defined(_WIN32)
    GTEST_SKIP() << "starts and stops a server of its own through the bash scripts, which a Windows program cannot run";
#endif
    Sql_Close();
    OwnServer own;
    ASSERT_TRUE(own.start());
    testsupport::ServerData sd = server();  // same accounts: the script takes them from the environment
    std::string arg = "127.0.0.1:" + std::to_string(own.port);
    ASSERT_EQ(Sql_Init(1, arg.c_str(), "pirasql_test", sd.user.c_str(), sd.password.c_str(), nullptr), 0);
    ASSERT_EQ(Sql_QueryNoResult("DO 1"), 0);

    ASSERT_TRUE(own.stop());
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 5119);
    EXPECT_LE(waits.size(), 1u);
    for (int i = 0; i < 2; ++i) {
        int32_t rc = Sql_QueryNoResult("DO 1");
        EXPECT_TRUE(rc == 5107 || rc == 5119) << rc;
        rc = Sql_Query(1, "SELECT 1");
        EXPECT_TRUE(rc == 5107 || rc == 5119) << rc;
        int32_t v = 5;
        rc = Sql_QueryScalarResult("SELECT 1", &v);
        EXPECT_TRUE(rc == 5107 || rc == 5099) << rc;
        EXPECT_EQ(v, 5);
        EXPECT_EQ(Sql_Fetch(1), 5006);
    }
    EXPECT_EQ(Sql_TestConnection(), 0);
    EXPECT_LE(waits.size(), 1u);
}

}  // namespace
