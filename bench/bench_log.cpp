// Cost of the trace log: a call that the level check rejects, a written line with the default
// columns and with every column, against a plain fprintf of a line of the same length.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "log/log2File.h"

namespace fs = std::filesystem;

namespace {

// Files rotate every kRotateLines lines, so a long run stays within a few megabytes.
constexpr int32_t kRotateLines = 100000;

std::string benchDir() {
    std::string dir = (fs::temp_directory_path() / ("pirasql_bench_log_" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    return dir;
}

// gTraceLog opened in a fresh directory with the given flags and minimum level.
struct TraceLogScope {
    explicit TraceLogScope(int32_t flags, int32_t minLevel = 0) : dir(benchDir()) {
        gTraceLog = new log2File();
        if (gTraceLog->Open(dir.c_str(), "PiraSqlLog", minLevel, 200, flags, 21, kRotateLines, 50, ';') != 0)
            ok = false;
    }
    ~TraceLogScope() {
        delete gTraceLog;
        gTraceLog = nullptr;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
    bool ok = true;
};

void BM_RejectedLogF(benchmark::State& state) {
    TraceLogScope scope(0x30077, 500);
    if (!scope.ok) state.SkipWithError("cannot open the trace log");
    int32_t n = 0;
    for (auto _ : state) {
        int r = gTraceLog->LogF(100, 1, "QUERY.ESITO", "MySqlForAbal::dbQuery", n, "clienti", "rows=%d", n);
        ++n;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RejectedLogF);

void BM_RejectedTraceF(benchmark::State& state) {
    TraceLogScope scope(0x30077, 500);
    if (!scope.ok) state.SkipWithError("cannot open the trace log");
    int32_t n = 0;
    for (auto _ : state) {
        SqlForAbal::TraceF(100, "QUERY.ESITO", "MySqlForAbal::dbQuery", n, "clienti", "rows=%d", n);
        ++n;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RejectedTraceF);

void writtenLine(benchmark::State& state, int32_t flags) {
    TraceLogScope scope(flags, 0);
    if (!scope.ok) state.SkipWithError("cannot open the trace log");
    int32_t n = 0;
    for (auto _ : state) {
        int r = gTraceLog->LogF(900, 1, "ZEMOK", "eSql_Fetch", 3, "clienti", "returned=(%d)'%s'", n++, "");
        benchmark::DoNotOptimize(r);
    }
}

// The default flags with logging on.
void BM_LineDefaultColumns(benchmark::State& state) { writtenLine(state, 0x30077); }
BENCHMARK(BM_LineDefaultColumns);

// Every column (logID, Date, gCounter, Profiler), dumps off.
void BM_LineAllColumns(benchmark::State& state) { writtenLine(state, 0x3F0077 & ~log2File::kDumps); }
BENCHMARK(BM_LineAllColumns);

// The floor: fprintf of a line of the same length and shape, without any clock reading.
void fprintfFloor(benchmark::State& state, bool allColumns) {
    std::string dir = benchDir();
    std::string path = dir + "/floor.csv";
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        state.SkipWithError("cannot open the file");
        return;
    }
    int32_t n = 0;
    int32_t lines = 0;
    for (auto _ : state) {
        int r;
        if (allColumns)
            r = std::fprintf(f,
                             "%d;%04d/%02d/%02d %02d:%02d:%02d.%03d;%d:%02d:%02d.%03d'%03d;(%d) %d:%02d:%02d.%03d'%03d;"
                             "%d;%s;%s;%d;%s;returned=(%d)'%s'\r\n",
                             n, 2009, 10, 5, 14, 3, 7, 123, 0, 2, 17, 44, 912, 1, 0, 0, 0, 12, 345, 900, "ZEMOK",
                             "eSql_Fetch", 3, "clienti", n, "");
        else
            r = std::fprintf(f, "%04d/%02d/%02d %02d:%02d:%02d.%03d;%d;%s;%s;%d;%s;returned=(%d)'%s'\r\n", 2009, 10, 5,
                             14, 3, 7, 123, 900, "ZEMOK", "eSql_Fetch", 3, "clienti", n, "");
        ++n;
        benchmark::DoNotOptimize(r);
        if (++lines == kRotateLines) {  // keep the file small, as the rotating log does
            lines = 0;
            std::fclose(f);
            f = std::fopen(path.c_str(), "wb");
        }
    }
    std::fclose(f);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_FprintfFloorDefaultColumns(benchmark::State& state) { fprintfFloor(state, false); }
BENCHMARK(BM_FprintfFloorDefaultColumns);

void BM_FprintfFloorAllColumns(benchmark::State& state) { fprintfFloor(state, true); }
BENCHMARK(BM_FprintfFloorAllColumns);

}  // namespace
