// The library on a private three-node Galera cluster: records appended through one node found
// at once through the others, locks that hold across nodes, tables and their key-column
// triggers created through one node working through another, engines the cluster does not
// replicate, the stale-lock tool judging each lock by its own node, and the library's node
// killed in the middle of a session.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../integration/backend_helpers.h"
#include "cluster_helpers.h"
#include "peerprocess.h"

using namespace backendtest;
using namespace clustertest;
using testsupport::PeerProcess;
using testsupport::ToolRun;

namespace {

constexpr const char* kDb = kClusterDb;
constexpr const char* kStructure = "CODICE $ 6 1,NOME $ 20 0;";
constexpr const char* kIndexes = "K1(CODICE)";

class Peer : public PeerProcess {
public:
    Peer() : PeerProcess(LOCK_PEER_PATH, server().password) {}
    long init(const std::string& servers) { return ask("init|" + servers + "|" + kDb + "|" + server().user); }
    long open(int n, const std::string& table) {
        return ask("open|" + std::to_string(n) + "|" + table + "|" + kStructure + "|" + kIndexes + "|K1");
    }
};

std::string padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

int countIn(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += contains(l, part);
    return n;
}

class Cluster : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        clearTraceFiles();
        testsupport::removeTree("peer/Log");
        traceRegistry(0);
        NodeConnection root(1, true, "");
        ASSERT_NE(root.m, nullptr);
        ASSERT_EQ(root.exec(std::string("DROP DATABASE IF EXISTS ") + kDb), "");
        ASSERT_EQ(root.exec(std::string("CREATE DATABASE ") + kDb), "");
    }
    void TearDown() override { Sql_Close(); }

    static std::string all() { return node(1) + "," + node(2) + "," + node(3); }

    // The library on node 1 with its lock tables, and table created under number 1.
    static void startOnNode1WithTable(const char* table) {
        ASSERT_EQ(Sql_Init(1, node(1).c_str(), kDb, server().user.c_str(), server().password.c_str(), nullptr), 0);
        ASSERT_EQ(Sql_createLockTables("~~~"), 0);
        char noText[] = "";
        ASSERT_EQ(Sql_Create_Table(table, 1, kStructure, kIndexes, "K1", 1, noText, 110), 0);
    }
};

TEST_F(Cluster, SessionOnANodeAsksForCausalReadsAndNamesItsNode) {
    // A list whose first server does not answer: the library goes on to the next, in order.
    const std::string list = "127.0.0.1:1," + node(2) + "," + node(3);
    ASSERT_EQ(Sql_Init(1, list.c_str(), kDb, server().user.c_str(), server().password.c_str(), nullptr), 0);
    int32_t wait = -1;
    EXPECT_EQ(Sql_QueryScalarResult("SELECT @@SESSION.wsrep_sync_wait", &wait), 0);
    EXPECT_EQ(wait, 3);
    char name[32] = {};
    ASSERT_EQ(Sql_Query(5, "SELECT @@wsrep_node_name AS n"), 0);
    ASSERT_EQ(Sql_Fetch(5), 0);
    ASSERT_EQ(Sql_readfield_str(5, "n", name, sizeof name), 0);
    EXPECT_STREQ(name, "node2");
    auto lines = traceLines();
    EXPECT_GE(countIn(lines, "server 127.0.0.1:1 did not answer"), 1);
    EXPECT_GE(countIn(lines, "connected to server " + node(2)), 1);
    EXPECT_GE(countIn(lines, "cluster node 'node2' at " + node(2) + " (wsrep_on): causal reads on"), 1);

    // A lock row names the node that holds its owner's connection.
    ASSERT_EQ(Sql_createLockTables("~~~"), 0);
    ASSERT_EQ(Sql_LockTables("NAMED"), 0);
    NodeConnection n1(1, false);
    EXPECT_EQ(n1.scalar("SELECT ServerInfo FROM LockTable"), "127.0.0.1 via TCP/IP; node " + node(2));
}

TEST_F(Cluster, RecordAppendedThroughNode1IsFoundAtOnceThroughNodes2And3) {
    Peer writer, reader2, reader3;
    ASSERT_EQ(writer.init(node(1)), 0);
    ASSERT_EQ(writer.ask(std::string("create|1|SEENRC|") + kStructure + "|" + kIndexes + "|K1|110"), 0);
    ASSERT_EQ(reader2.init(node(2)), 0);
    ASSERT_EQ(reader3.init(node(3)), 0);
    ASSERT_EQ(reader2.open(1, "SEENRC"), 0);
    ASSERT_EQ(reader3.open(1, "SEENRC"), 0);
    for (int i = 0; i < 50; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "A%05d", i);
        const std::string name = padded("name " + std::string(key), 20);
        ASSERT_EQ(writer.ask(std::string("append|1|") + key + "|" + name), 0) << key;
        // No pause: the search is sent as soon as the append has returned.
        for (Peer* reader : {&reader2, &reader3}) {
            ASSERT_EQ(reader->ask(std::string("search|1|") + key), 0) << key;
            reader->send("record|1");
            const std::string rec = reader->line();
            EXPECT_EQ(rec.substr(0, 2), "0|") << rec;
            EXPECT_TRUE(contains(rec, key) && contains(rec, name)) << key << ": " << rec;
        }
    }
}

TEST_F(Cluster, TableAndKeyColumnTriggersCreatedThroughNode1WorkThroughNode3) {
    ASSERT_EQ(Sql_Init(1, node(1).c_str(), kDb, server().user.c_str(), server().password.c_str(), nullptr), 0);
    char noText[] = "";
    ASSERT_EQ(Sql_Create_Table("TRIGGS", 1, kStructure, kIndexes, "K1", 1, noText, 110), 0);
    NodeConnection n3(3, false);
    EXPECT_EQ(n3.scalar("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = '" +
                        std::string(kDb) + "' AND EVENT_OBJECT_TABLE = 'TRIGGS'"),
              "2");
    Peer third;
    ASSERT_EQ(third.init(node(3)), 0);
    ASSERT_EQ(third.open(1, "TRIGGS"), 0);
    ASSERT_EQ(third.ask("append|1|T00001|" + padded("through three", 20)), 0);
    ASSERT_EQ(third.ask("append|1|T00002|" + padded("also three", 20)), 0);
    // The triggers filled the key column on node 3, and node 1 finds the rows by it.
    EXPECT_EQ(n3.scalar("SELECT K1 FROM TRIGGS WHERE CODICE = 'T00002'"), "T00002");
    char key[] = "T00001";
    ASSERT_EQ(Sql_Search(1, key, 0), 0);
    EXPECT_EQ(Sql_Down(1), 0);
    char rec[64] = {};
    ASSERT_EQ(Sql_get_record(1, 1, rec, sizeof rec), 0);
    EXPECT_EQ(std::string(rec, 6), "T00002");
}

TEST_F(Cluster, UnreplicatedEnginesAreRefusedAndExistingOnesWarned) {
    ASSERT_EQ(Sql_Init(1, all().c_str(), kDb, server().user.c_str(), server().password.c_str(), nullptr), 0);
    char noText[] = "";
    const struct {
        int32_t options;
        const char* engine;
    } refused[] = {{1, "MyISAM"}, {100, "MyISAM"}, {120, "Memory"}, {121, "Memory"}};
    NodeConnection n2(2, false);
    for (const auto& c : refused) {
        const std::string table = "ENG" + std::to_string(c.options);
        EXPECT_EQ(Sql_Create_Table(table.c_str(), 1, kStructure, kIndexes, "K1", 1, noText, c.options), 5560);
        EXPECT_EQ(countIn(traceLines(), std::string("engine ") + c.engine +
                                            " is not replicated by the cluster: table not created (creationOptions=" +
                                            std::to_string(c.options) + ")"),
                  1);
        EXPECT_EQ(Sql_IsOpenTable(1, nullptr, 0), 0);
        EXPECT_EQ(n2.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                            "TABLE_NAME = '" +
                            table + "'"),
                  "0");
    }
    EXPECT_EQ(Sql_Create_Table("ENGINNO", 1, kStructure, kIndexes, "K1", 1, noText, 110), 0);

    // A table made some other way opens, with a warning that its rows stay on one node.
    NodeConnection root(1, true);
    ASSERT_EQ(root.exec("CREATE TABLE OLDMY (pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, CODICE "
                        "CHAR(6), NOME CHAR(20), K1 CHAR(6) UNIQUE) ENGINE=MyISAM"),
              "");
    EXPECT_EQ(Sql_OpenTable("OLDMY", 2, kStructure, kIndexes, "K1", 0, 3, 1), 0);
    // Two warnings: its engine, and its key column that no trigger fills.
    EXPECT_EQ(countIn(traceLines(), ";100;OPEN.WARNING;"), 2);
    EXPECT_EQ(countIn(traceLines(),
                      "engine MyISAM is not replicated by the cluster: the rows of this table stay on "
                      "node 'node1'"),
              1);
    EXPECT_EQ(Sql_OpenTable("ENGINNO", 3, kStructure, kIndexes, "K1", 0, 3, 1), 0);
    EXPECT_EQ(countIn(traceLines(), ";100;OPEN.WARNING;"), 2) << "InnoDB opens without it";
}

TEST_F(Cluster, TwoProcessesOnDifferentNodesNeverBothHoldALock) {
    ASSERT_NO_FATAL_FAILURE(startOnNode1WithTable("RACERS"));

    // Half the rounds as the cluster is set up by default, half without the server's own retry of
    // a conflicting statement, where the losing insert may meet the certification conflict
    // itself. Sessions take that setting when they connect: each half has its own pair.
    NodeConnection root1(1, true), root2(2, true);
    int winsA = 0, winsB = 0, tableWins = 0;
    for (int half = 0; half < 2; ++half) {
        if (half == 1) {
            ASSERT_EQ(root1.exec("SET GLOBAL wsrep_retry_autocommit = 0"), "");
            ASSERT_EQ(root2.exec("SET GLOBAL wsrep_retry_autocommit = 0"), "");
        }
        Peer a, b;
        ASSERT_EQ(a.init(node(1)), 0);
        ASSERT_EQ(b.init(node(2)), 0);
        ASSERT_EQ(a.open(1, "RACERS"), 0);
        ASSERT_EQ(b.open(1, "RACERS"), 0);
        for (int round = half * 100; round < half * 100 + 100; ++round) {
            char key[16];
            std::snprintf(key, sizeof key, "R%05d", round);
            const auto won = testsupport::race(a, b, std::string("lock|1|") + key, 5115);
            winsA += won.aWon;
            winsB += won.bWon;
            if (round % 4 == 0) {
                const auto tables = testsupport::race(a, b, "locktables|TBL" + std::to_string(round), 5008);
                tableWins += tables.aWon + tables.bWon;
            }
        }
        // Their record locks stay when they end: nobody releases them.
        a.kill();
        b.kill();
    }
    root1.exec("SET GLOBAL wsrep_retry_autocommit = DEFAULT");
    root2.exec("SET GLOBAL wsrep_retry_autocommit = DEFAULT");
    EXPECT_EQ(winsA + winsB, 200);
    EXPECT_EQ(tableWins, 50);
    NodeConnection n3(3, false);
    EXPECT_EQ(n3.scalar("SELECT COUNT(*) FROM LockRecord"), "200");
    EXPECT_EQ(n3.scalar("SELECT COUNT(DISTINCT chiave_record) FROM LockRecord"), "200");
    EXPECT_EQ(n3.scalar("SELECT COUNT(*) FROM LockTable"), "50");
    const auto lines = traceLines("peer/Log");
    std::printf("conflicts met in the race (1213): %d on record locks, %d on table locks\n",
                countIn(lines, "Lock record : conflict with a lock taken at the same time (1213)"),
                countIn(lines, "LOCK.TABLES;SqlForAbal::LockTables;-1;;conflict with another session (1213)"));
}

// The conflict provoked: node 2 is kept busy applying a large transaction from node 1 when a's
// lock row, committed through node 1 after it, is ordered; b's insert on node 2 does not see
// that row yet, runs, and fails certification against it (1213). By default the node runs such
// a statement once more on its own, which then meets the duplicate key; without that retry the
// conflict reaches the library. The attempt is repeated should the node have caught up too
// soon; every attempt must end the same way.
TEST_F(Cluster, LockAttemptAbortedByAnotherNodesLockIsHeldByAnother) {
    ASSERT_NO_FATAL_FAILURE(startOnNode1WithTable("CONFLT"));
    NodeConnection n1(1, false), n3(3, false);
    ASSERT_EQ(n1.exec("CREATE TABLE filler (id INT AUTO_INCREMENT PRIMARY KEY, pad CHAR(200)) ENGINE=InnoDB"), "");
    // Sessions take the setting when they connect.
    NodeConnection root2(2, true);
    ASSERT_EQ(root2.exec("SET GLOBAL wsrep_retry_autocommit = 0"), "");
    Peer a, b;
    ASSERT_EQ(a.init(node(1)), 0);
    ASSERT_EQ(b.init(node(2)), 0);
    ASSERT_EQ(a.open(1, "CONFLT"), 0);
    ASSERT_EQ(b.open(1, "CONFLT"), 0);
    ASSERT_EQ(b.ask("lock|1|WARMUP"), 0);  // the lock column widths are read before the race
    const std::string pidA = std::to_string(a.ask("pid"));
    const struct {
        bool record;
        const char* conflictLine;
        long held;
    } kinds[] = {
        {true, "Lock record : conflict with a lock taken at the same time (1213)", 5115},
        {false, "LOCK.TABLES;SqlForAbal::LockTables;-1;;conflict with another session (1213), attempt 1", 5008}};
    for (const auto& kind : kinds) {
        bool met = false;
        for (int attempt = 0; attempt < 5 && !met; ++attempt) {
            char name[16];
            std::snprintf(name, sizeof name, "C%05d", attempt);
            const std::string command = kind.record ? std::string("lock|1|") + name : std::string("locktables|") + name;
            ASSERT_EQ(n1.exec("INSERT INTO filler (pad) SELECT REPEAT('x', 200) FROM seq_1_to_60000"), "");
            EXPECT_EQ(a.ask(command), 0) << name;
            EXPECT_EQ(b.ask(command), kind.held) << name;
            const std::string owner =
                kind.record
                    ? n3.scalar("SELECT ClientPid FROM LockRecord WHERE chiave_record = '" + std::string(name) + "'")
                    : n3.scalar("SELECT ClientPid FROM LockTable WHERE PiraTable = '" + std::string(name) + "'");
            EXPECT_EQ(owner, pidA) << name;
            met = countIn(traceLines("peer/Log"), kind.conflictLine) > 0;
        }
        EXPECT_TRUE(met) << kind.conflictLine;
    }
    root2.exec("SET GLOBAL wsrep_retry_autocommit = DEFAULT");
}

// Waits until a node has dropped the thread of a killed client.
bool threadGone(int n, const std::string& thread) {
    for (int i = 0; i < 200; ++i) {
        NodeConnection c(n, false);
        if (c.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + thread) == "0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

ToolRun runTool(const std::string& serverArg, const std::string& extra) {
    return testsupport::runLockTool(LOCK_TOOL_PATH, serverArg, kDb, server().user, server().password, extra);
}

TEST_F(Cluster, StaleLockToolOnNode1JudgesEachLockByItsOwnNode) {
    ASSERT_NO_FATAL_FAILURE(startOnNode1WithTable("TOOLCK"));
    Peer live, killed;
    ASSERT_EQ(live.init(node(2)), 0);
    ASSERT_EQ(killed.init(node(2)), 0);
    ASSERT_EQ(live.open(1, "TOOLCK"), 0);
    ASSERT_EQ(killed.open(1, "TOOLCK"), 0);
    ASSERT_EQ(live.ask("lock|1|LIVE01"), 0);
    ASSERT_EQ(live.ask("locktables|LIVET"), 0);
    ASSERT_EQ(killed.ask("lock|1|DEAD01"), 0);
    NodeConnection n1(1, false);
    const std::string liveThread = n1.scalar("SELECT ServerThreadId FROM LockRecord WHERE chiave_record = 'LIVE01'");
    const std::string deadThread = n1.scalar("SELECT ServerThreadId FROM LockRecord WHERE chiave_record = 'DEAD01'");
    killed.kill();
    ASSERT_TRUE(threadGone(2, deadThread));
    // Node 1's own process list knows nothing of node 2's threads.
    ASSERT_EQ(n1.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + liveThread), "0")
        << "thread ids met by chance; the case shows nothing";

    ToolRun run = runTool(node(1), "--remove-stale");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "removed\trecord\tTOOLCK\tDEAD01\t")) << run.output;
    EXPECT_TRUE(contains(run.output, "removed 1 stale lock(s)\n")) << run.output;
    EXPECT_EQ(n1.scalar("SELECT COUNT(*) FROM LockRecord WHERE chiave_record = 'LIVE01'"), "1");
    EXPECT_EQ(n1.scalar("SELECT COUNT(*) FROM LockTable WHERE PiraTable = 'LIVET'"), "1");
    EXPECT_EQ(live.ask("lock|1|DEAD01"), 0) << "the killed client's record is free again";

    // A lock that names a node outside the cluster is never judged, so never removed.
    ASSERT_EQ(n1.exec("INSERT INTO LockTable (PiraTable, LockDateTime, ClientUserPc, ClientPid, ServerInfo, "
                      "ServerThreadId) VALUES ('ELSEWHERE', NOW(), 'pc', 1, '127.0.0.1 via TCP/IP; node "
                      "127.0.0.1:1', 999999)"),
              "");
    run = runTool(node(1), "--remove-stale");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "\tELSEWHERE\t")) << run.output;
    EXPECT_TRUE(contains(run.output, "\tunknown\n")) << run.output;
    EXPECT_EQ(n1.scalar("SELECT COUNT(*) FROM LockTable WHERE PiraTable = 'ELSEWHERE'"), "1");
}

// Last: the node comes back only after a rejoin.
TEST_F(Cluster, LibrarysNodeKilledMidSessionNextStatementRunsOnAnother) {
    const std::string list = node(3) + "," + node(1) + "," + node(2);
    ASSERT_EQ(Sql_Init(1, list.c_str(), kDb, server().user.c_str(), server().password.c_str(), nullptr), 0);
    char noText[] = "";
    ASSERT_EQ(Sql_Create_Table("FAILOV", 1, kStructure, kIndexes, "K1", 1, noText, 110), 0);
    std::string k = "F00001", d = padded("before", 20);
    ASSERT_EQ(Sql_Append_Record(1, k.data(), d.data()), 0);

    std::ifstream pidFile(clusterDir() + "/node3/mariadbd.pid");
    pid_t pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto started = std::chrono::steady_clock::now();
    k = "F00002";
    d = padded("after", 20);
    EXPECT_EQ(Sql_Append_Record(1, k.data(), d.data()), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("first statement after the kill returned after %.1f s\n", seconds);
    char key[] = "F00001";
    EXPECT_EQ(Sql_Search(1, key, 0), 0);
    EXPECT_EQ(Sql_Down(1), 0);
    char name[32] = {};
    ASSERT_EQ(Sql_Query(5, "SELECT @@wsrep_node_name AS n"), 0);
    ASSERT_EQ(Sql_Fetch(5), 0);
    ASSERT_EQ(Sql_readfield_str(5, "n", name, sizeof name), 0);
    EXPECT_STREQ(name, "node1") << "the next server of the list";
    EXPECT_GE(countIn(traceLines(), "connected to server " + node(1)), 1);
    Sql_Close();

    // The cluster whole again for whatever runs next.
    const std::string restart =
        "bash " + std::string(PIRASQL_SOURCE_DIR) + "/scripts/cluster-start.sh " + clusterDir() + " --node 3";
    EXPECT_EQ(std::system(restart.c_str()), 0);
    NodeConnection n3(3, false);
    EXPECT_EQ(n3.scalar("SELECT COUNT(*) FROM FAILOV"), "2");
}

}  // namespace
