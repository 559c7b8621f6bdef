// Keyed search and append through the library on the private single server and on node 1 of the
// private three-node cluster, side by side; on the cluster also search without causal reads, to
// show what they cost. scripts/bench-cluster.sh starts both servers, runs this and stops them.
// Connection data: PIRASQL_BENCH_SERVER_DIR/connection.env and PIRASQL_BENCH_CLUSTER_DIR/cluster.env.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "bench_support.h"
#include "pirasql.h"

namespace {

constexpr int kRecords = 2000;
constexpr const char* kStructure = "CODICE $ 8 1,NOME $ 30 0,CITTA $ 20 0;";

enum Target { kSingle, kCluster, kClusterNoCausal };

// Sql_Init on the target; false (and the benchmark skipped) when its server is not known.
bool start(benchmark::State& state, Target target) {
    auto env = target == kSingle ? benchsupport::readEnvFile("PIRASQL_BENCH_SERVER_DIR", "connection.env")
                                 : benchsupport::readEnvFile("PIRASQL_BENCH_CLUSTER_DIR", "cluster.env");
    if (env["PIRASQL_TEST_PORT"].empty()) {
        state.SkipWithError("server not started: run scripts/bench-cluster.sh");
        return false;
    }
    const std::string server = env["PIRASQL_TEST_HOST"] + ":" + env["PIRASQL_TEST_PORT"];
    if (Sql_Init(1, server.c_str(), env["PIRASQL_TEST_SCHEMA"].c_str(), env["PIRASQL_TEST_USER"].c_str(),
                 env["PIRASQL_TEST_PASSWORD"].c_str(), nullptr) != 0) {
        state.SkipWithError("Sql_Init failed");
        return false;
    }
    if (target == kClusterNoCausal && Sql_QueryNoResult("SET SESSION wsrep_sync_wait = 0") != 0) {
        state.SkipWithError("cannot switch causal reads off");
        return false;
    }
    return true;
}

std::string key(int i) {
    char k[16];
    std::snprintf(k, sizeof k, "K%07d", i);
    return k;
}

int32_t append(const std::string& k) {
    std::string kb = k + std::string(16, '\0');
    std::string data = "name " + k;
    data.resize(50, ' ');
    data += std::string(16, '\0');
    return Sql_Append_Record(1, kb.data(), data.data());
}

// A fresh table of kRecords records under logical number 1.
bool freshTable(benchmark::State& state, const char* table) {
    Sql_QueryNoResult((std::string("DROP TABLE IF EXISTS ") + table).c_str());
    char noText[] = "";
    if (Sql_Create_Table(table, 1, kStructure, "K1(CODICE)", "K1", 1, noText, 110) != 0) {
        state.SkipWithError("table creation failed");
        return false;
    }
    for (int i = 0; i < kRecords; ++i)
        if (append(key(i)) != 0) {
            state.SkipWithError("filling failed");
            return false;
        }
    return true;
}

void KeyedSearch(benchmark::State& state, Target target) {
    if (!start(state, target)) return;
    if (freshTable(state, "BNCHSR")) {
        int i = 0;
        for (auto _ : state) {
            std::string k = key((i++ * 7919) % kRecords) + std::string(8, ' ');
            if (Sql_Search(1, k.data(), 0) != 0) {
                state.SkipWithError("search missed");
                break;
            }
        }
    }
    Sql_Close();
}

void Append(benchmark::State& state, Target target) {
    if (!start(state, target)) return;
    if (freshTable(state, "BNCHAP")) {
        int i = kRecords;
        for (auto _ : state) {
            if (append(key(i++)) != 0) {
                state.SkipWithError("append failed");
                break;
            }
        }
    }
    Sql_Close();
}

}  // namespace

BENCHMARK_CAPTURE(KeyedSearch, single_server, kSingle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(KeyedSearch, cluster_causal_reads, kCluster)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(KeyedSearch, cluster_without_causal_reads, kClusterNoCausal)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Append, single_server, kSingle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Append, cluster, kCluster)->Unit(benchmark::kMicrosecond)->UseRealTime();
