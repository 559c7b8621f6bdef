// Many client processes on one table through all three nodes of the private cluster, each
// client with the server list starting at another node: one holder per lock across nodes, no
// lost increment, true write outcomes, no lock rows left, no stalled call.
// PIRASQL_LOAD_WORKERS and PIRASQL_LOAD_SECONDS change the size of the run;
// PIRASQL_LOAD_WORKER names another client program; PIRASQL_LOAD_TRACE=LEVEL gives each client a
// trace file.
#include <cstdlib>
#include <string>

#include "cluster_helpers.h"
#include "loadexpect.h"

using namespace clustertest;

namespace {

constexpr const char* kDb = "pirasql_cluster_load";

TEST(ClusterLoad, TwelveClientsOverThreeNodesKeepEveryInvariant) {
    loadrun::clientSettings();
    {
        NodeConnection root(1, true, "");
        ASSERT_NE(root.m, nullptr);
        ASSERT_EQ(root.exec(std::string("DROP DATABASE IF EXISTS ") + kDb), "");
        ASSERT_EQ(root.exec(std::string("CREATE DATABASE ") + kDb), "");
    }
    auto sd = server();
    loadrun::Config c;
    const char* worker = std::getenv("PIRASQL_LOAD_WORKER");
    c.workerPath = worker && *worker ? worker : LOAD_WORKER_PATH;
    // Each client starts at its own node and has the other two to go on with.
    c.serverArgs = {node(1) + "," + node(2) + "," + node(3), node(2) + "," + node(3) + "," + node(1),
                    node(3) + "," + node(1) + "," + node(2)};
    c.schema = kDb;
    c.user = sd.user;
    c.password = sd.password;
    c.logDir = ".";
    c.workers = loadrun::envInt("PIRASQL_LOAD_WORKERS", 12);
    c.seconds = loadrun::envInt("PIRASQL_LOAD_SECONDS", 20);
    c.hotRecords = 4;
    ASSERT_EQ(loadrun::prepare(c), 0);
    loadrun::Run run(c);
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(run.wait());
    NodeConnection check(2, false, kDb);
    loadrun::expectClean(run.check(check.m), "cluster load", true);
}

}  // namespace
