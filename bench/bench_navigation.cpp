// Keyed navigation and record changes against the private server, each next to the raw client
// sending the same statement texts and copying the same fields into a record buffer by hand:
// keyed search plus Sql_get_record on random keys, Sql_Down plus Sql_get_record with qtCache 0
// and 100, Sql_Append_Record, and Sql_UpdateRecord by key. The table of 100,000 records is
// created through the library. Default settings: no registry file (logging off, error level 200).
// The server comes from PIRASQL_TEST_HOST, _PORT, _USER, _PASSWORD and _SCHEMA, as
// scripts/bench.sh sets them.
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pirasql.h"
#include "tabledef/codec.h"

namespace {

constexpr int kRecords = 100000;
constexpr int32_t kNum = 3;
constexpr const char* kTable = "bench_nav";
// Key 8; data NOME 30, CITTA 20, IMPORTO 8 packed, QTA 2: 60 bytes; record 69.
constexpr const char* kStruttura = "CODICE $ 8 1,NOME $ 30 0,CITTA $ 20 0,IMPORTO N 8 0,QTA % 2 0;";
constexpr int kKeyLen = 8, kDataLen = 60;
constexpr const char* kColumns = "CODICE,NOME,CITTA,IMPORTO,QTA,K1";

using benchsupport::connectRaw;
using benchsupport::Server;
using benchsupport::server;

std::string keyOf(char prefix, int i) {
    char k[16];
    std::snprintf(k, sizeof k, "%c%07d", prefix, i);
    return k;
}

// The library with its default settings, and the table open under kNum; created and filled once.
bool prepare() {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    if (!server().known) return false;
    // No registry file: the default configuration.
    static std::string home =
        (std::filesystem::temp_directory_path() / ("pirasql-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const Server& s = server();
    const std::string arg = s.host + ":" + std::to_string(s.port);
    if (Sql_Init(1, arg.c_str(), s.schema.c_str(), s.user.c_str(), s.password.c_str(), nullptr) != 0) return false;

    MYSQL* m = connectRaw();
    if (!m) return false;
    bool ok = mysql_query(m, "DROP TABLE IF EXISTS bench_nav") == 0;
    char noTrigger[] = "";
    ok = ok && Sql_Create_Table(kTable, kNum, kStruttura, "K1(CODICE)", "K1", 1, noTrigger, 110) == 0;
    // The rows go in as multi-row statements; the table's own triggers fill the key column.
    for (int first = 0; ok && first < kRecords; first += 2000) {
        std::string sql = "INSERT INTO bench_nav (CODICE,NOME,CITTA,IMPORTO,QTA) VALUES ";
        for (int i = first; i < first + 2000; ++i) {
            char row[160];
            std::snprintf(row, sizeof row, "%s('%s','Ragione sociale %d','Citta %d',%d.25,%d)", i > first ? "," : "",
                          keyOf('K', i).c_str(), i, i % 97, i, i % 1000);
            sql += row;
        }
        ok = mysql_query(m, sql.c_str()) == 0;
    }
    mysql_close(m);
    state = ok ? 1 : 2;
    return ok;
}

uint32_t nextRandom() {
    static uint32_t x = 2463534242u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The by-hand floor of Sql_get_record: the same five fields into a record buffer.
void copyRow(MYSQL_ROW row, unsigned long* lengths, char* rec) {
    auto text = [&](int c, char* dst, size_t width) {
        const size_t n = lengths[c] < width ? lengths[c] : width;
        std::memcpy(dst, row[c], n);
        std::memset(dst + n, ' ', width - n);
    };
    text(0, rec, 8);
    text(1, rec + 9, 30);
    text(2, rec + 39, 20);
    TextToBcd(row[3], reinterpret_cast<unsigned char*>(rec + 59), 8);
    const long q = std::strtol(row[4], nullptr, 10);
    rec[67] = static_cast<char>((q >> 8) & 0xFF);
    rec[68] = static_cast<char>(q & 0xFF);
}

// A statement composed in place, as a careful client composes it: no allocation per statement.
struct StatementText {
    char text[512];
    size_t n = 0;
    StatementText& add(const char* s, size_t len) {
        std::memcpy(text + n, s, len);
        n += len;
        return *this;
    }
    StatementText& add(const char* s) { return add(s, std::strlen(s)); }
    StatementText& add(const std::string& s) { return add(s.data(), s.size()); }
    StatementText& add(long v) {
        n = static_cast<size_t>(std::to_chars(text + n, text + sizeof text, v).ptr - text);
        return *this;
    }
    int run(MYSQL* m) const { return mysql_real_query(m, text, n); }
};

void keyedSelect(StatementText& sql, const char* op, const std::string& key, const char* order, const char* limit) {
    sql.n = 0;
    sql.add("SELECT ").add(kColumns).add(" FROM bench_nav WHERE (K1 ").add(op).add(" '").add(key);
    sql.add("')  ORDER BY K1 ").add(order).add(" ").add(limit);
}

// Each operation as one step of the library and one of the raw client; a step returns false
// when it fails. The standalone benchmarks run one kind of step; the paired ones run a block of
// raw steps and a block of library steps in every iteration, so that both see the same server
// and machine at the same moment, and report the ratio of the two.

// ---- Keyed search plus the record read, random keys --------------------------------------------

struct SearchLibrary {
    char rec[128];
    bool step() {
        std::string key = keyOf('K', static_cast<int>(nextRandom() % kRecords));
        char k[kKeyLen + 1];
        std::memcpy(k, key.data(), kKeyLen);
        if (Sql_Search(kNum, k, 0) != 0 || Sql_get_record(kNum, 1, rec, sizeof rec) != 0) return false;
        benchmark::DoNotOptimize(rec);
        return true;
    }
};

struct SearchRaw {
    MYSQL* m = connectRaw();
    char rec[128];
    StatementText sql;
    ~SearchRaw() { mysql_close(m); }
    bool step() {
        std::string key = keyOf('K', static_cast<int>(nextRandom() % kRecords));
        keyedSelect(sql, "=", key, "Asc", " Limit 0,1");
        if (!m || sql.run(m) != 0) return false;
        MYSQL_RES* r = mysql_store_result(m);
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        if (row) copyRow(row, mysql_fetch_lengths(r), rec);
        benchmark::DoNotOptimize(rec);
        if (r) mysql_free_result(r);
        return row != nullptr;
    }
};

// ---- Down plus the record read over the table ----------------------------------------------------

struct DownLibrary {
    int32_t qtCache;
    bool started = false;
    char rec[128];
    explicit DownLibrary(int32_t q) : qtCache(q) {}
    bool step() {
        if (!started) {
            char start[] = "K0000000";
            if (Sql_Search(kNum, start, qtCache) != 0) return false;
            started = true;
        }
        int32_t r = Sql_Down(kNum);
        if (r == 48) {  // the walk starts again at the beginning
            char again[] = "K0000000";
            Sql_Search(kNum, again, qtCache);
            r = Sql_Down(kNum);
        }
        if (r != 0 || Sql_get_record(kNum, 1, rec, sizeof rec) != 0) return false;
        benchmark::DoNotOptimize(rec);
        return true;
    }
};

// The raw client walks the same way: the same statement after the last key read, one row or a
// batch at a time.
struct DownRaw {
    MYSQL* m = connectRaw();
    char limit[32];
    char rec[128];
    std::string last = "K0000000";
    StatementText sql;
    MYSQL_RES* r = nullptr;
    explicit DownRaw(int batch) { std::snprintf(limit, sizeof limit, " Limit 0,%d", batch > 1 ? batch : 1); }
    ~DownRaw() {
        if (r) mysql_free_result(r);
        mysql_close(m);
    }
    bool query() {
        if (r) mysql_free_result(r);
        r = nullptr;
        keyedSelect(sql, ">", last, "Asc", limit);
        if (!m || sql.run(m) != 0) return false;
        r = mysql_store_result(m);
        return r != nullptr;
    }
    bool step() {
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        if (!row) {
            if (!query()) return false;
            row = mysql_fetch_row(r);
            if (!row) {  // the walk starts again at the beginning
                last = "K0000000";
                if (!query()) return false;
                row = mysql_fetch_row(r);
                if (!row) return false;
            }
        }
        unsigned long* lengths = mysql_fetch_lengths(r);
        copyRow(row, lengths, rec);
        // The next statement starts after the last row of the batch.
        if (mysql_row_tell(r) == nullptr) last.assign(row[5], lengths[5]);
        benchmark::DoNotOptimize(rec);
        return true;
    }
};

// ---- Append ----------------------------------------------------------------------------------------

void fillData(char* d, int i) {
    std::memset(d, ' ', kDataLen);
    char nome[32];
    const int n = std::snprintf(nome, sizeof nome, "Nuovo cliente %d", i);
    std::memcpy(d, nome, static_cast<size_t>(n));
    std::memcpy(d + 30, "Torino", 6);
    TextToBcd("1234.5", reinterpret_cast<unsigned char*>(d + 50), 8);
    d[58] = 0;
    d[59] = 7;
}

// Keys are never reused: the benchmark library calls a benchmark several times.
struct AppendLibrary {
    static inline int next = 0;
    char k[kKeyLen + 1], d[kDataLen + 1];
    bool step() {
        std::memcpy(k, keyOf('L', next).data(), kKeyLen);
        fillData(d, next++);
        return Sql_Append_Record(kNum, k, d) == 0;
    }
};

struct AppendRaw {
    MYSQL* m = connectRaw();
    static inline int next = 0;
    char d[kDataLen + 1];
    StatementText sql;
    char amount[64];
    ~AppendRaw() { mysql_close(m); }
    bool step() {
        const std::string key = keyOf('R', next);
        fillData(d, next++);
        // The same text the library sends, from the same buffer bytes.
        sql.n = 0;
        sql.add("INSERT INTO bench_nav (CODICE,NOME,CITTA,IMPORTO,QTA) VALUES ('").add(key).add("','");
        sql.add(d, 30).add("','").add(d + 30, 20).add("',");
        const size_t amountLength = BcdToText(reinterpret_cast<unsigned char*>(d + 50), 8, '.', amount);
        sql.add(amount, amountLength)
            .add(",")
            .add(static_cast<long>((static_cast<unsigned char>(d[58]) << 8) | d[59]))
            .add(");");
        return m && sql.run(m) == 0;
    }
};

// ---- Update by key ------------------------------------------------------------------------------

struct UpdateLibrary {
    int flip = 0;
    char k[kKeyLen + 1], d[kDataLen + 1];
    bool step() {
        const int i = static_cast<int>(nextRandom() % kRecords);
        std::memcpy(k, keyOf('K', i).data(), kKeyLen);
        fillData(d, i + (flip++ & 1));  // the row changes on every update
        return Sql_UpdateRecord(kNum, k, d) == 0;
    }
};

struct UpdateRaw {
    MYSQL* m = connectRaw();
    int flip = 0;
    char d[kDataLen + 1];
    StatementText sql;
    char amount[64];
    ~UpdateRaw() { mysql_close(m); }
    bool step() {
        const int i = static_cast<int>(nextRandom() % kRecords);
        fillData(d, i + (flip++ & 1));
        const size_t amountLength = BcdToText(reinterpret_cast<unsigned char*>(d + 50), 8, '.', amount);
        sql.n = 0;
        sql.add("UPDATE bench_nav SET NOME='").add(d, 30).add("',CITTA='").add(d + 30, 20).add("',IMPORTO=");
        sql.add(amount, amountLength)
            .add(",QTA=")
            .add(static_cast<long>((static_cast<unsigned char>(d[58]) << 8) | d[59]));
        sql.add(" WHERE K1='").add(keyOf('K', i)).add("';");
        if (!m || sql.run(m) != 0) return false;
        const char* info = mysql_info(m);
        const char* colon = info ? std::strchr(info, ':') : nullptr;
        return colon && std::atoi(colon + 1) == 1;  // one row matched
    }
};

// ---- Runs ------------------------------------------------------------------------------------

template <typename Steps>
void run(benchmark::State& st, Steps& steps) {
    for (auto _ : st)
        if (!steps.step()) return st.SkipWithError("step failed");
}

using benchsupport::Clocks;

// count steps; false when one fails.
template <typename Steps>
bool runSteps(Steps& s, int count) {
    bool ok = true;
    for (int i = 0; ok && i < count; ++i) ok = s.step();
    return ok;
}

// A block of raw steps and a block of library steps in every iteration; per-step times and ratios.
template <typename Raw, typename Library>
void paired(benchmark::State& st, Raw& raw, Library& library, int block) {
    Clocks r, l;
    double steps = 0;
    for (auto _ : st) {
        if (!r.time([&] { return runSteps(raw, block); }) || !l.time([&] { return runSteps(library, block); }))
            return st.SkipWithError("step failed");
        steps += block;
    }
    if (steps == 0) return;
    st.counters["raw_wall_us"] = r.wallNs / steps / 1000;
    st.counters["lib_wall_us"] = l.wallNs / steps / 1000;
    st.counters["wall_ratio"] = l.wallNs / r.wallNs;
    st.counters["raw_cpu_us"] = r.cpuNs / steps / 1000;
    st.counters["lib_cpu_us"] = l.cpuNs / steps / 1000;
    st.counters["cpu_ratio"] = r.cpuNs > 0 ? l.cpuNs / r.cpuNs : 0;
}

#define NAV_BENCHMARKS(Name, RawSteps, LibrarySteps, rawArgs, libraryArgs, block) \
    void BM_##Name##_Library(benchmark::State& st) {                              \
        if (!prepare()) return st.SkipWithError("no private server");             \
        LibrarySteps steps libraryArgs;                                           \
        run(st, steps);                                                           \
    }                                                                             \
    void BM_##Name##_RawClient(benchmark::State& st) {                            \
        if (!prepare()) return st.SkipWithError("no private server");             \
        RawSteps steps rawArgs;                                                   \
        run(st, steps);                                                           \
    }                                                                             \
    void BM_##Name##_Paired(benchmark::State& st) {                               \
        if (!prepare()) return st.SkipWithError("no private server");             \
        RawSteps raw rawArgs;                                                     \
        LibrarySteps library libraryArgs;                                         \
        paired(st, raw, library, block);                                          \
    }

NAV_BENCHMARKS(Search, SearchRaw, SearchLibrary, {}, {}, 20)
NAV_BENCHMARKS(Down, DownRaw, DownLibrary, {static_cast<int>(st.range(0))}, {static_cast<int32_t>(st.range(0))},
               st.range(0) > 1 ? 500 : 20)
NAV_BENCHMARKS(Append, AppendRaw, AppendLibrary, {}, {}, 20)
NAV_BENCHMARKS(Update, UpdateRaw, UpdateLibrary, {}, {}, 20)

}  // namespace

BENCHMARK(BM_Search_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_RawClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_Paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Down_Library)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Down_RawClient)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Down_Paired)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_RawClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_Paired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_RawClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Paired)->Unit(benchmark::kMillisecond);
