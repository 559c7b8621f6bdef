// Cost of the export frame against the private server, next to the raw client in the same run:
// a framed export that does no I/O (Sql_get_stato); a 10,000-row result read with Sql_Query and
// Sql_Fetch against mysql_query, mysql_store_result, mysql_fetch_row and a copy of the fields;
// and the same rows of 20 columns read through 20 Sql_readfield calls each against the raw copy
// of the 20 fields. Each runs with the default settings (logging off, error level 200) and with
// logging on at level 0. The Paired benchmarks run the raw client and the library alternately in
// every iteration and report both per row, with their ratio, as wall and as CPU time, so that a
// busy machine slows both sides alike. The server comes from PIRASQL_TEST_HOST, _PORT, _USER,
// _PASSWORD and _SCHEMA, as scripts/bench.sh sets them.
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "pirasql.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;
constexpr int kMaxColumns = 20;
constexpr int32_t kNumLogico = 7;

// A result read by the row benchmarks: 10,000 rows of 4 or of 20 columns.
struct Shape {
    const char* table;
    int columns;
    std::string select() const { return std::string("SELECT * FROM ") + table + " ORDER BY id"; }
};
const Shape kNarrow{"bench_rows", 4};
const Shape kWide{"bench_wide", 20};

using benchsupport::connectRaw;
using benchsupport::Server;
using benchsupport::server;

// The column definitions and the values of row i: an id, then names, codes and amounts in turn.
std::string columnsOf(const Shape& shape) {
    std::string cols = "id INT PRIMARY KEY";
    for (int c = 1; c < shape.columns; ++c) {
        const char* type = c % 3 == 1 ? "CHAR(10)" : c % 3 == 2 ? "VARCHAR(40)" : "DECIMAL(12,2)";
        cols += ", c" + std::to_string(c) + " " + type;
    }
    return cols;
}

// The tables read by the row benchmarks, filled once per run.
bool prepareTable(const Shape& shape) {
    static int state[2] = {0, 0};  // per shape: 0 not tried, 1 ready, 2 failed
    int& st = state[&shape == &kWide];
    if (st) return st == 1;
    st = 2;
    if (!server().known) return false;
    MYSQL* m = connectRaw();
    if (!m) return false;
    bool ok = mysql_query(m, (std::string("DROP TABLE IF EXISTS ") + shape.table).c_str()) == 0 &&
              mysql_query(m, ("CREATE TABLE " + std::string(shape.table) + " (" + columnsOf(shape) + ")").c_str()) == 0;
    for (int first = 0; ok && first < kRows; first += 500) {
        std::string sql = std::string("INSERT INTO ") + shape.table + " VALUES ";
        for (int i = first; i < first + 500; ++i)
            sql += (i == first ? "" : ",") + benchsupport::rowValues(shape.columns, i);
        ok = mysql_query(m, sql.c_str()) == 0;
    }
    mysql_close(m);
    if (ok) st = 1;
    return ok;
}

// The library initialised against the private server under registry settings of its own:
// the defaults, or logging on at level 0 into a scratch directory.
class Library {
public:
    explicit Library(bool logging) {
        home_ = (fs::temp_directory_path() / ("pirasql_bench_frame_" + std::to_string(::getpid()))).string();
        fs::remove_all(home_);
        fs::create_directories(home_ + "/pirasql");
        std::ofstream reg(home_ + "/pirasql/HKCU.reg");
        reg << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]\r\n";
        if (logging) {
            // Stamp, process id, purge, rotation, title line and date; no auto-off date.
            reg << "\"SqlLogFlags\"=dword:00030037\r\n\"SqlLogLevel\"=dword:00000000\r\n";
            reg << "\"SqlLogPath\"=\"" << home_ << "/Log\"\r\n";
        }
        reg.close();
        ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
        const Server& s = server();
        ok_ = s.known &&
              Sql_Init(1, s.serverArg().c_str(), s.schema.c_str(), s.user.c_str(), s.password.c_str(), nullptr) == 0;
    }
    ~Library() {
        Sql_Close();
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    bool ok() const { return ok_; }

private:
    std::string home_;
    bool ok_ = false;
};

// Where the fields of a row are copied, as a caller's record area would hold them.
struct RowCopy {
    char name[64];
    char value[kMaxColumns][128];
};

// One pass over the result with the raw client: query, store, fetch and, when copyFields, copy
// every field, as the library's pass does with Sql_readfield; without, each row is fetched and
// its lengths read, as Sql_Fetch alone does. Returns the number of rows read, -1 on a failed
// query.
int rawPass(MYSQL* m, const std::string& select, int columns, bool copyFields, RowCopy& copy) {
    if (mysql_query(m, select.c_str()) != 0) return -1;
    MYSQL_RES* r = mysql_store_result(m);
    if (!r) return -1;
    int rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        unsigned long* lengths = mysql_fetch_lengths(r);
        benchmark::DoNotOptimize(lengths);
        for (int c = 0; copyFields && c < columns; ++c) {
            size_t n = row[c] ? lengths[c] : 0;
            if (n >= sizeof copy.value[c]) n = sizeof copy.value[c] - 1;
            std::memcpy(copy.value[c], row[c] ? row[c] : "", n);
            copy.value[c][n] = 0;
        }
        benchmark::DoNotOptimize(copy);
        ++rows;
    }
    mysql_free_result(r);
    return rows;
}

// One pass through the library: Sql_Query, then Sql_Fetch per row and, when readFields, one
// Sql_readfield per column.
int libraryPass(const std::string& select, int columns, bool readFields, RowCopy& copy) {
    if (Sql_Query(kNumLogico, select.c_str()) != 0) return -1;
    int rows = 0;
    while (Sql_Fetch(kNumLogico) == 0) {
        if (readFields) {
            for (int c = 0; c < columns; ++c)
                Sql_readfield(kNumLogico, c, copy.name, sizeof copy.name, copy.value[c], sizeof copy.value[c]);
            benchmark::DoNotOptimize(copy);
        }
        ++rows;
    }
    return rows;
}

void perRow(benchmark::State& state) {
    state.counters["per_row"] =
        benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void rawRows(benchmark::State& state, const Shape& shape, bool copyFields) {
    MYSQL* m = prepareTable(shape) ? connectRaw() : nullptr;
    if (!m) {
        state.SkipWithError("no server: run through scripts/bench.sh");
        return;
    }
    const std::string select = shape.select();
    RowCopy copy;
    for (auto _ : state) {
        if (rawPass(m, select, shape.columns, copyFields, copy) != kRows) {
            state.SkipWithError("raw read failed");
            break;
        }
    }
    mysql_close(m);
    perRow(state);
}

void libraryRows(benchmark::State& state, const Shape& shape, bool readFields, bool logging) {
    if (!prepareTable(shape)) {
        state.SkipWithError("no server: run through scripts/bench.sh");
        return;
    }
    Library lib(logging);
    if (!lib.ok()) {
        state.SkipWithError("Sql_Init failed");
        return;
    }
    const std::string select = shape.select();
    RowCopy copy;
    for (auto _ : state) {
        if (libraryPass(select, shape.columns, readFields, copy) != kRows) {
            state.SkipWithError("library read failed");
            break;
        }
    }
    perRow(state);
}

using benchsupport::Clocks;

// The raw client and the library alternately in every iteration; counters per row and ratios.
void pairedRows(benchmark::State& state, const Shape& shape, bool readFields, bool logging) {
    MYSQL* m = prepareTable(shape) ? connectRaw() : nullptr;
    if (!m) {
        state.SkipWithError("no server: run through scripts/bench.sh");
        return;
    }
    {
        Library lib(logging);
        if (!lib.ok()) {
            state.SkipWithError("Sql_Init failed");
        } else {
            const std::string select = shape.select();
            RowCopy copy;
            Clocks raw, library;
            double rows = 0;
            for (auto _ : state) {
                if (raw.time([&] { return rawPass(m, select, shape.columns, readFields, copy); }) != kRows ||
                    library.time([&] { return libraryPass(select, shape.columns, readFields, copy); }) != kRows) {
                    state.SkipWithError("read failed");
                    break;
                }
                rows += kRows;
            }
            if (rows > 0) {
                state.counters["raw_wall_ns_row"] = raw.wallNs / rows;
                state.counters["lib_wall_ns_row"] = library.wallNs / rows;
                state.counters["wall_ratio"] = library.wallNs / raw.wallNs;
                state.counters["raw_cpu_ns_row"] = raw.cpuNs / rows;
                state.counters["lib_cpu_ns_row"] = library.cpuNs / rows;
                state.counters["cpu_ratio"] = raw.cpuNs > 0 ? library.cpuNs / raw.cpuNs : 0;
            }
        }
    }
    mysql_close(m);
}

void frameNoIo(benchmark::State& state, bool logging) {
    Library lib(logging);
    if (!lib.ok()) {
        state.SkipWithError("Sql_Init failed: is the private server running (scripts/bench.sh)?");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Sql_get_stato());
}

void BM_Frame_Sql_get_stato_Defaults(benchmark::State& state) { frameNoIo(state, false); }
void BM_Frame_Sql_get_stato_LogLevel0(benchmark::State& state) { frameNoIo(state, true); }
BENCHMARK(BM_Frame_Sql_get_stato_Defaults);
BENCHMARK(BM_Frame_Sql_get_stato_LogLevel0);

// Sql_Query and Sql_Fetch over 10,000 rows of 4 columns against the raw fetch (no field is
// copied by either).
void BM_Rows_Fetch_RawClient(benchmark::State& state) { rawRows(state, kNarrow, false); }
void BM_Rows_Fetch_Library_Defaults(benchmark::State& state) { libraryRows(state, kNarrow, false, false); }
void BM_Rows_Fetch_Library_LogLevel0(benchmark::State& state) { libraryRows(state, kNarrow, false, true); }
void BM_Rows_Fetch_Paired_Defaults(benchmark::State& state) { pairedRows(state, kNarrow, false, false); }
void BM_Rows_Fetch_Paired_LogLevel0(benchmark::State& state) { pairedRows(state, kNarrow, false, true); }
BENCHMARK(BM_Rows_Fetch_RawClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Fetch_Library_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Fetch_Library_LogLevel0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Fetch_Paired_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Fetch_Paired_LogLevel0)->Unit(benchmark::kMillisecond);

// Rows of 20 columns, each row read with Sql_Fetch and 20 Sql_readfield calls, against the raw
// fetch and copy of the 20 fields.
void BM_Rows_Readfield20_RawClient(benchmark::State& state) { rawRows(state, kWide, true); }
void BM_Rows_Readfield20_Library_Defaults(benchmark::State& state) { libraryRows(state, kWide, true, false); }
void BM_Rows_Readfield20_Library_LogLevel0(benchmark::State& state) { libraryRows(state, kWide, true, true); }
void BM_Rows_Readfield20_Paired_Defaults(benchmark::State& state) { pairedRows(state, kWide, true, false); }
void BM_Rows_Readfield20_Paired_LogLevel0(benchmark::State& state) { pairedRows(state, kWide, true, true); }
BENCHMARK(BM_Rows_Readfield20_RawClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Readfield20_Library_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Readfield20_Library_LogLevel0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Readfield20_Paired_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Readfield20_Paired_LogLevel0)->Unit(benchmark::kMillisecond);

}  // namespace
