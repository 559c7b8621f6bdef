// Many client processes on one table at once, against the private server: locks that hold under
// contention (one holder per lock, no lost increment), appends, updates and deletes whose
// outcomes are true, no lock left behind, no call that stalls; and a client killed while it
// holds a lock, whose lock the stale-lock tool frees for the others.
// PIRASQL_LOAD_WORKERS and PIRASQL_LOAD_SECONDS change the size of the first run;
// PIRASQL_LOAD_WORKER names another client program (one built against another library);
// PIRASQL_LOAD_TRACE=LEVEL gives each client a trace file.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "backend_helpers.h"
#include "loadexpect.h"
#include "peerprocess.h"

using namespace backendtest;

namespace {

constexpr const char* kDb = "pirasql_load";

loadrun::Config config(int workers, double seconds) {
    auto sd = server();
    loadrun::Config c;
    const char* worker = std::getenv("PIRASQL_LOAD_WORKER");
    c.workerPath = worker && *worker ? worker : LOAD_WORKER_PATH;
    c.serverArgs = {sd.serverArg()};
    c.schema = kDb;
    c.user = sd.user;
    c.password = sd.password;
    c.logDir = ".";
    c.workers = workers;
    c.seconds = seconds;
    c.hotRecords = 4;
    return c;
}

class Load : public ::testing::Test {
protected:
    void SetUp() override {
        loadrun::clientSettings();
        freshSchema(kDb);
    }
};

TEST_F(Load, SixteenClientsOnOneServerKeepEveryInvariant) {
    const loadrun::Config c =
        config(loadrun::envInt("PIRASQL_LOAD_WORKERS", 16), loadrun::envInt("PIRASQL_LOAD_SECONDS", 20));
    ASSERT_EQ(loadrun::prepare(c), 0);
    loadrun::Run run(c);
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(run.wait());
    Direct d(kDb);
    loadrun::expectClean(run.check(d.m), "load");
}

TEST_F(Load, ALockOfAKilledClientIsFreedByTheToolAndTheOthersGoOn) {
    const loadrun::Config c = config(6, 8);
    ASSERT_EQ(loadrun::prepare(c), 0);
    loadrun::Run run(c);
    ASSERT_TRUE(run.startVictim());
    const std::string thread = Direct(kDb).scalar("SELECT ServerThreadId FROM LockRecord");
    ASSERT_TRUE(run.start());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run.killVictim();
    ASSERT_TRUE(threadGone(kDb, thread));
    EXPECT_EQ(Direct(kDb).scalar("SELECT chiave_record FROM LockRecord WHERE ServerThreadId = " + thread), "HOT00001")
        << "the dead client's lock stays until somebody removes it";
    run.victimLockRemovedFrom(loadrun::Run::now());
    auto sd = server();
    const testsupport::ToolRun tool =
        testsupport::runLockTool(LOCK_TOOL_PATH, sd.serverArg(), kDb, sd.user, sd.password, "--remove-stale");
    EXPECT_EQ(tool.status, 0) << tool.output;
    EXPECT_TRUE(contains(tool.output, "removed\trecord\tLOADT\tHOT00001\t")) << tool.output;
    EXPECT_EQ(Direct(kDb).scalar("SELECT COUNT(*) FROM LockRecord WHERE ServerThreadId = " + thread), "0");
    EXPECT_TRUE(run.wait());
    Direct d(kDb);
    const loadrun::Report report = run.check(d.m);
    loadrun::expectClean(report, "load with a killed client");
    EXPECT_GT(Direct(kDb).scalar("SELECT CONTA FROM LOADT WHERE CODICE = 'HOT00001'"), "0000000000")
        << "the others took the freed record";
}

}  // namespace
