// Cost of the export frame against the private server, next to the raw client in the same run:
// a framed export that does no I/O (Sql_get_stato), and reading a result set row by row
// (Sql_Query, Sql_Fetch and Sql_readfield of every column against mysql_query, mysql_fetch_row
// and a copy of the same fields). Each runs with the default settings (logging off, error level
// 200) and with logging on at level 0. The server comes from PIRASQL_TEST_HOST, _PORT, _USER,
// _PASSWORD and _SCHEMA, as scripts/bench.sh sets them.
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pirasql.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 4;
constexpr int32_t kNumLogico = 7;
const char* const kSelect = "SELECT id, code, name, amount FROM bench_rows ORDER BY id";

struct Server {
    std::string host, user, password, schema;
    unsigned port = 0;
    bool known = false;
    std::string serverArg() const { return host + ":" + std::to_string(port); }
};

const Server& server() {
    static const Server s = [] {
        Server out;
        auto env = [](const char* name) {
            const char* v = std::getenv(name);
            return std::string(v ? v : "");
        };
        out.host = env("PIRASQL_TEST_HOST");
        out.user = env("PIRASQL_TEST_USER");
        out.password = env("PIRASQL_TEST_PASSWORD");
        out.schema = env("PIRASQL_TEST_SCHEMA");
        std::string port = env("PIRASQL_TEST_PORT");
        out.port = port.empty() ? 0 : static_cast<unsigned>(std::stoul(port));
        out.known = !out.host.empty() && out.port != 0 && !out.schema.empty();
        return out;
    }();
    return s;
}

MYSQL* connectRaw() {
    const Server& s = server();
    MYSQL* m = mysql_init(nullptr);
    if (!m) return nullptr;
    mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "latin1");
    if (!mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), s.schema.c_str(), s.port, nullptr,
                            0)) {
        mysql_close(m);
        return nullptr;
    }
    return m;
}

// The table read by the row benchmarks, filled once per run.
bool prepareTable() {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    MYSQL* m = connectRaw();
    if (!m) return false;
    bool ok = mysql_query(m, "DROP TABLE IF EXISTS bench_rows") == 0 &&
              mysql_query(m,
                          "CREATE TABLE bench_rows (id INT PRIMARY KEY, code CHAR(10), name VARCHAR(40), "
                          "amount DECIMAL(12,2))") == 0;
    for (int first = 0; ok && first < kRows; first += 1000) {
        std::string sql = "INSERT INTO bench_rows VALUES ";
        for (int i = first; i < first + 1000; ++i) {
            char row[128];
            std::snprintf(row, sizeof row, "%s(%d,'C%08d','Customer name number %d',%d.%02d)", i == first ? "" : ",", i,
                          i, i, i * 7, i % 100);
            sql += row;
        }
        ok = mysql_query(m, sql.c_str()) == 0;
    }
    mysql_close(m);
    if (ok) state = 1;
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
    char value[kColumns][128];
};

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

void perRow(benchmark::State& state) {
    state.counters["per_row"] =
        benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Rows_RawClient(benchmark::State& state) {
    MYSQL* m = server().known && prepareTable() ? connectRaw() : nullptr;
    if (!m) {
        state.SkipWithError("no server: run through scripts/bench.sh");
        return;
    }
    RowCopy copy;
    for (auto _ : state) {
        if (mysql_query(m, kSelect) != 0) {
            state.SkipWithError(mysql_error(m));
            break;
        }
        MYSQL_RES* r = mysql_store_result(m);
        int rows = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            unsigned long* lengths = mysql_fetch_lengths(r);
            for (int c = 0; c < kColumns; ++c) {
                size_t n = row[c] ? lengths[c] : 0;
                if (n >= sizeof copy.value[c]) n = sizeof copy.value[c] - 1;
                std::memcpy(copy.value[c], row[c] ? row[c] : "", n);
                copy.value[c][n] = 0;
            }
            benchmark::DoNotOptimize(copy);
            ++rows;
        }
        mysql_free_result(r);
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    mysql_close(m);
    perRow(state);
}
BENCHMARK(BM_Rows_RawClient)->Unit(benchmark::kMillisecond);

void libraryRows(benchmark::State& state, bool logging) {
    if (!server().known || !prepareTable()) {
        state.SkipWithError("no server: run through scripts/bench.sh");
        return;
    }
    Library lib(logging);
    if (!lib.ok()) {
        state.SkipWithError("Sql_Init failed");
        return;
    }
    RowCopy copy;
    for (auto _ : state) {
        if (Sql_Query(kNumLogico, kSelect) != 0) {
            state.SkipWithError("Sql_Query failed");
            break;
        }
        int rows = 0;
        while (Sql_Fetch(kNumLogico) == 0) {
            for (int c = 0; c < kColumns; ++c)
                Sql_readfield(kNumLogico, c, copy.name, sizeof copy.name, copy.value[c], sizeof copy.value[c]);
            benchmark::DoNotOptimize(copy);
            ++rows;
        }
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    perRow(state);
}

void BM_Rows_Library_Defaults(benchmark::State& state) { libraryRows(state, false); }
void BM_Rows_Library_LogLevel0(benchmark::State& state) { libraryRows(state, true); }
BENCHMARK(BM_Rows_Library_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_Library_LogLevel0)->Unit(benchmark::kMillisecond);

}  // namespace
