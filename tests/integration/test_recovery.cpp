// A connection the server drops during work: another session KILLs the library's server
// thread, the server is stopped and started again, a statement is too large for the server.
// A statement that meets "lost connection" (2013) pings once, then reconnects as soon as the
// server takes a connection (a try about once a second, 500 seconds in all) and runs again.
// "Gone away" (2006): the statement never reached the server; it runs once more on a new
// connection, and fails with its mapped code when that fails too.
// A statement that only waits long for the server is never given up and never run twice.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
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

    // Tries about once a second until 500 seconds are spent; the time of the connect attempts
    // themselves counts too, so a few waits may be left out.
    void expectTriesFor500Seconds() {
        EXPECT_GE(waits.size(), 450u);
        EXPECT_LE(waits.size(), 500u);
        EXPECT_EQ(std::count(waits.begin(), waits.end(), 1000u), static_cast<long>(waits.size()));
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
        EXPECT_TRUE(waits.empty()) << "the server takes a new connection at once: no wait";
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
        EXPECT_TRUE(waits.empty());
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
    ASSERT_EQ(backend().connectionUses > 0 && libraryThread() != 0, true);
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

// The reconnect keeps failing (the server refuses the stored password): about one try a second
// for 500 seconds, then the mapped code; no crash, and the next statements reconnect on their
// own once the server takes the connection again.
TEST_F(Recovery, FailedReconnectGivesUpAfter500SecondsAndTheLibraryRecoversLater) {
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
        backend().password = "refused-now";
        killLibraryThread();
        EXPECT_EQ(c.run(), c.result);
        expectTriesFor500Seconds();
        EXPECT_EQ(countLines(traceLinesSince(mark),
                             std::string("500;QUERY;") + kRecover + ";-1;;Connection recover attempt#2: failed"),
                  1);
        // While the server refuses, statements cannot get a connection, and do not wait for one.
        size_t tries = waits.size();
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 5107);
        backend().password = goodPassword;
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
        int32_t v = 0;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT 7", &v), 0);
        EXPECT_EQ(v, 7);
        EXPECT_EQ(waits.size(), tries);
        // A handle whose connect failed once still connects with the library's character set.
        std::string charset;
        EXPECT_EQ(gBackend->dbQueryStringResult(-1, "SELECT @@character_set_client", charset), 0);
        EXPECT_EQ(charset, "utf8mb4");
    }
}

// The server comes back during the tries: the statement goes on at the next one.
TEST_F(Recovery, ReconnectGoesOnAsSoonAsTheServerTakesTheConnection) {
    std::string goodPassword = backend().password;
    backend().password = "refused-now";
    onWait = [&] {
        if (waits.size() == 3) backend().password = goodPassword;
    };
    killLibraryThread();
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
    EXPECT_EQ(waits, (std::vector<uint32_t>{1000, 1000, 1000}));
}

// A statement larger than the server's max_allowed_packet: the server drops the connection and
// the client reports "gone away" (2006). The statement goes once more over a new connection,
// where the same happens: it fails with its mapped code, without a wait; the next statement
// makes a new connection and works.
TEST_F(Recovery, GoneAwayFailsTheStatementAndTheNextOneReconnects) {
    if (testsupport::underWine())
        GTEST_SKIP() << "under Wine a send blocked on the huge statement does not always return when the server "
                        "drops the connection";
    Sql_Close();
    traceRegistry(900);  // the trace would otherwise hold the huge statements
    ASSERT_EQ(initLibrary(), 0);
    ASSERT_EQ(Sql_MiniOpen(1, "recovery"), 0);
    const std::string huge = "SELECT '" + std::string(64u << 20, 'x') + "'";
    struct Case {
        const char* name;
        std::function<int32_t(const char*)> run;
        int32_t result;
    } cases[] = {
        {"Sql_QueryNoResult", [](const char* sql) { return Sql_QueryNoResult(sql); }, 5119},
        {"Sql_QueryScalarResult",
         [](const char* sql) {
             int32_t v = 3;
             int32_t rc = Sql_QueryScalarResult(sql, &v);
             return rc == 0 || v == 3 ? rc : -1;  // a failure leaves the output alone
         },
         5099},
        {"Sql_Query", [](const char* sql) { return Sql_Query(1, sql); }, 5119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long before = libraryThread();
        EXPECT_EQ(c.run(huge.c_str()), c.result);
        EXPECT_EQ(Sql_GetLastErrorNumber(1), 2006);
        EXPECT_EQ(gBackend->lastStatement(0).rfind(std::to_string(c.result) + " <- SELECT 'xx", 0), 0u);
        EXPECT_EQ(c.run("SELECT 1"), 0);
        EXPECT_NE(libraryThread(), before);
        EXPECT_TRUE(waits.empty());
        int32_t timeout = 0;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT @@SESSION.net_read_timeout", &timeout), 0);
        EXPECT_EQ(timeout, 90);
    }
}

// A statement a little larger than max_allowed_packet reaches the server whole: the server
// refuses it and closes the connection, while the client still holds its end. That statement
// fails; the next one, which the client cannot even send on the closed connection, makes a new
// connection and runs, every time.
TEST_F(Recovery, AStatementJustTooLargeFailsAloneAndTheNextOneRuns) {
    Sql_Close();
    traceRegistry(900);  // the trace would otherwise hold the large statements
    ASSERT_EQ(initLibrary(), 0);
    int32_t limit = 0;
    ASSERT_EQ(Sql_QueryScalarResult("SELECT @@max_allowed_packet", &limit), 0);
    const std::string large = "SELECT '" + std::string(static_cast<size_t>(limit) + 1024, 'x') + "'";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NE(Sql_QueryNoResult(large.c_str()), 0);
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
        int32_t one = 0;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &one), 0);
        EXPECT_EQ(one, 1);
    }
    EXPECT_TRUE(waits.empty());
}

// After a KILL the client still holds its socket; the ping finds the connection gone and the
// test makes a new one: the answer is whether the session can go on.
TEST_F(Recovery, TestConnectionAfterAKillReconnects) {
    unsigned long before = libraryThread();
    killLibraryThread();
    EXPECT_EQ(Sql_TestConnection(), 1);
    EXPECT_NE(libraryThread(), before);
    EXPECT_EQ(Sql_QueryNoResult("DO 1"), 0);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(countContaining(traceLines(), "trying to recover"), 0);
}

// A statement waiting behind another session's table lock longer than any short client
// time-out would allow: it is not given up, not recovered, not run a second time.
TEST_F(Recovery, StatementWaitingForALockRunsOnce) {
    Direct locker;
    ASSERT_NE(locker.m, nullptr);
    ASSERT_EQ(locker.exec("CREATE OR REPLACE TABLE pirasql_lib_lockwait (n INT)"), "");
    ASSERT_EQ(locker.exec("INSERT INTO pirasql_lib_lockwait VALUES (0)"), "");
    ASSERT_EQ(locker.exec("LOCK TABLES pirasql_lib_lockwait WRITE"), "");

    // Released once the server shows the UPDATE waiting for at least kWaitSeconds.
    constexpr int kWaitSeconds = 5;
    bool sawWait = false;
    std::thread releaser([&] {
        Direct watcher;
        for (int i = 0; i < 1200 && !sawWait; ++i) {
            sawWait = watcher.scalar(
                          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                          "'UPDATE pirasql_lib_lockwait%' AND TIME >= " +
                          std::to_string(kWaitSeconds)) == "1";
            if (!sawWait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        locker.exec("UNLOCK TABLES");
    });
    int32_t rc = Sql_QueryNoResult("UPDATE pirasql_lib_lockwait SET n = n + 1");
    releaser.join();

    EXPECT_TRUE(sawWait);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(locker.scalar("SELECT n FROM pirasql_lib_lockwait"), "1");
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(countContaining(traceLines(), "trying to recover"), 0);
    locker.exec("DROP TABLE pirasql_lib_lockwait");
}

// The scripts of the test fixture, on a server directory.
struct ServerScripts {
    std::string dir;
    const std::string scripts = std::string(PIRASQL_SOURCE_DIR) + "/scripts/";
    bool run(const std::string& script, const std::string& option) const {
        return std::system(("bash " + scripts + script + " '" + dir + "' " + option + " > /dev/null").c_str()) == 0;
    }
};

// The shared server of the fixture, really stopped and started again on its data and port.
// Whatever happens in the test, it is running again afterwards.
struct FixtureServer : ServerScripts {
    FixtureServer() {
        const char* d = std::getenv("PIRASQL_TEST_SERVER_DIR");
        dir = d ? d : "";
    }
    bool stop() const { return !dir.empty() && run("server-stop.sh", "--keep-data"); }
    bool start() const { return !dir.empty() && run("server-start.sh", "--restart"); }
    ~FixtureServer() { start(); }
};

TEST_F(Recovery, RestartedServerIsUsedAgainWithinASecond) {
#if defined(_WIN32)
    GTEST_SKIP()
        << "stops and starts the fixture's server through the bash scripts, which a Windows program cannot run";
#endif
    FixtureServer fixture;
    ASSERT_FALSE(fixture.dir.empty()) << "needs the fixture's server directory";
    {
        Direct d;
        ASSERT_EQ(d.exec("CREATE OR REPLACE TABLE pirasql_lib_restart (n INT)"), "");
        ASSERT_EQ(d.exec("INSERT INTO pirasql_lib_restart VALUES (0)"), "");
    }

    // Stopped under a working session: the statement meets the lost connection, and the server
    // is back after the third try.
    ASSERT_TRUE(fixture.stop());
    bool restarted = false;
    onWait = [&] {
        if (waits.size() == 3) restarted = fixture.start();
    };
    EXPECT_EQ(Sql_QueryNoResult("UPDATE pirasql_lib_restart SET n = n + 1"), 0);
    EXPECT_TRUE(restarted);
    EXPECT_EQ(waits.size(), 3u) << "the first try after the server came back succeeds";
    onWait = nullptr;
    {
        Direct d;
        EXPECT_EQ(d.scalar("SELECT n FROM pirasql_lib_restart"), "1") << "the statement ran once";
    }

    // Sql_TestConnection tells whether the session can go on: not while the server is down,
    // yes once it is back, without a statement in between.
    ASSERT_TRUE(fixture.stop());
    EXPECT_EQ(Sql_TestConnection(), 0);
    int32_t v = 0;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &v), 5107);
    ASSERT_TRUE(fixture.start());
    EXPECT_EQ(Sql_TestConnection(), 1);
    EXPECT_EQ(Sql_QueryScalarResult("SELECT n FROM pirasql_lib_restart", &v), 0);
    EXPECT_EQ(v, 1);

    // Restarted while the session was idle: the next statement goes on over a new connection.
    ASSERT_TRUE(fixture.stop());
    ASSERT_TRUE(fixture.start());
    EXPECT_EQ(Sql_Query(1, "SELECT n FROM pirasql_lib_restart"), 0);
    EXPECT_EQ(Sql_Fetch(1), 0);
    EXPECT_STREQ(gBackend->resultColumnValue(1, 0), "1");
    EXPECT_EQ(Sql_TestConnection(), 1);

    EXPECT_EQ(waits.size(), 3u);
    Direct d;
    d.exec("DROP TABLE pirasql_lib_restart");
}

// A server that dies during work: the statement that meets it tries for 500 seconds and fails
// with its mapped code; later statements fail at once while nothing answers; nothing crashes.
// A server of its own, stopped and removed on every way out of the test.
struct OwnServer : ServerScripts {
    int port = 0;
    OwnServer() { dir = "dying-server"; }
    bool start() {
        if (!run("server-start.sh", "")) return false;
        std::ifstream env(dir + "/connection.env");
        for (std::string line; std::getline(env, line);)
            if (line.rfind("PIRASQL_TEST_PORT=", 0) == 0) port = std::atoi(line.c_str() + 18);
        return port > 0;
    }
    bool stop() { return run("server-stop.sh", ""); }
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
    expectTriesFor500Seconds();
    size_t tries = waits.size();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Sql_QueryNoResult("DO 1"), 5107);
        EXPECT_EQ(Sql_Query(1, "SELECT 1"), 5107);
        int32_t v = 5;
        EXPECT_EQ(Sql_QueryScalarResult("SELECT 1", &v), 5107);
        EXPECT_EQ(v, 5);
        EXPECT_EQ(Sql_Fetch(1), 5006);
    }
    EXPECT_EQ(Sql_TestConnection(), 0);
    EXPECT_EQ(waits.size(), tries);
}

}  // namespace
