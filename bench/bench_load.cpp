// Throughput of many client processes on one table through the library, by number of clients,
// on the private single server and on the private three-node cluster: each client runs the load
// run's mixed keyed workload (locked increments of a few shared records, appends, updates,
// deletes, browsing) for PIRASQL_BENCH_LOAD_SECONDS seconds (default 5), and the run's invariants
// are checked afterwards and reported with the figures (overlaps and lost increments must be 0).
// scripts/bench-cluster.sh starts both servers and runs this after bench_cluster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "bench_support.h"
#include "loadrun.h"

namespace {

void ClientsAtOnce(benchmark::State& state, bool cluster) {
    auto env = cluster ? benchsupport::readEnvFile("PIRASQL_BENCH_CLUSTER_DIR", "cluster.env")
                       : benchsupport::readEnvFile("PIRASQL_BENCH_SERVER_DIR", "connection.env");
    if (env["PIRASQL_TEST_PORT"].empty()) {
        state.SkipWithError("server not started: run scripts/bench-cluster.sh");
        return;
    }
    loadrun::Config c;
    c.workerPath = LOAD_WORKER_PATH;
    if (cluster) {
        const std::string n1 = env["PIRASQL_CLUSTER_NODE1"], n2 = env["PIRASQL_CLUSTER_NODE2"],
                          n3 = env["PIRASQL_CLUSTER_NODE3"];
        c.serverArgs = {n1 + "," + n2 + "," + n3, n2 + "," + n3 + "," + n1, n3 + "," + n1 + "," + n2};
    } else {
        c.serverArgs = {env["PIRASQL_TEST_HOST"] + ":" + env["PIRASQL_TEST_PORT"]};
    }
    c.schema = env["PIRASQL_TEST_SCHEMA"];
    c.user = env["PIRASQL_TEST_USER"];
    c.password = env["PIRASQL_TEST_PASSWORD"];
    c.logDir = ".";
    c.workers = static_cast<int>(state.range(0));
    const char* seconds = std::getenv("PIRASQL_BENCH_LOAD_SECONDS");
    c.seconds = seconds && *seconds ? std::atof(seconds) : 5;
    if (loadrun::prepare(c) != 0) {
        state.SkipWithError("the shared table could not be made");
        return;
    }
    loadrun::Report report;
    for (auto _ : state) {
        loadrun::Run run(c);
        if (!run.start()) {
            state.SkipWithError("a client could not be started");
            return;
        }
        run.wait();
        const std::string server = c.serverArgs.front().substr(0, c.serverArgs.front().find(','));
        MYSQL* conn = mysql_init(nullptr);
        mysql_options(conn, MYSQL_SET_CHARSET_NAME, "latin1");
        const std::string host = server.substr(0, server.find(':'));
        const unsigned port = static_cast<unsigned>(std::atoi(server.substr(server.find(':') + 1).c_str()));
        if (!mysql_real_connect(conn, host.c_str(), c.user.c_str(), c.password.c_str(), c.schema.c_str(), port, nullptr,
                                0)) {
            mysql_close(conn);
            state.SkipWithError("no connection for the checks");
            return;
        }
        if (cluster) mysql_query(conn, "SET SESSION wsrep_sync_wait = 3");
        report = run.check(conn);
        mysql_close(conn);
    }
    state.counters["calls_per_s"] = report.callsPerSecond();
    state.counters["locks"] = static_cast<double>(report.locksTaken);
    state.counters["increments"] = static_cast<double>(report.increments);
    state.counters["overlaps"] = static_cast<double>(report.overlaps);
    state.counters["lost"] = static_cast<double>(report.lostIncrements);
    state.counters["refused"] = static_cast<double>(report.refusedWrites);
    state.counters["slowest_ms"] = static_cast<double>(report.slowestNs) / 1e6;
    state.counters["problems"] = static_cast<double>(report.problems.size());
    std::fprintf(stderr, "%s, %d clients: %s\n", cluster ? "cluster" : "single server", c.workers,
                 report.summary().c_str());
}

}  // namespace

BENCHMARK_CAPTURE(ClientsAtOnce, single_server, false)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(32)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ClientsAtOnce, cluster, true)
    ->Arg(3)
    ->Arg(12)
    ->Arg(24)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
