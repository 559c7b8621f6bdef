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

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

struct Server {
    std::string host, user, password, schema;
    unsigned port = 0;
    bool known = false;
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
        const std::string port = env("PIRASQL_TEST_PORT");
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

std::string keyedSelect(const char* op, const std::string& key, const char* order, const char* limit) {
    return std::string("SELECT ") + kColumns + " FROM bench_nav WHERE (K1 " + op + " '" + key + "')  ORDER BY K1 " +
           order + " " + limit;
}

// ---- Keyed search plus the record read, random keys --------------------------------------------

void BM_Search_Library(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    char rec[128];
    for (auto _ : st) {
        std::string key = keyOf('K', static_cast<int>(nextRandom() % kRecords));
        char k[kKeyLen + 1];
        std::memcpy(k, key.data(), kKeyLen);
        if (Sql_Search(kNum, k, 0) != 0) return st.SkipWithError("search failed");
        if (Sql_get_record(kNum, 1, rec, sizeof rec) != 0) return st.SkipWithError("get_record failed");
        benchmark::DoNotOptimize(rec);
    }
}

void BM_Search_RawClient(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    MYSQL* m = connectRaw();
    char rec[128];
    for (auto _ : st) {
        std::string key = keyOf('K', static_cast<int>(nextRandom() % kRecords));
        const std::string sql = keyedSelect("=", key, "Asc", " Limit 0,1");
        if (mysql_query(m, sql.c_str()) != 0) return st.SkipWithError(mysql_error(m));
        MYSQL_RES* r = mysql_store_result(m);
        MYSQL_ROW row = mysql_fetch_row(r);
        if (!row) return st.SkipWithError("no row");
        copyRow(row, mysql_fetch_lengths(r), rec);
        benchmark::DoNotOptimize(rec);
        mysql_free_result(r);
    }
    mysql_close(m);
}

// ---- Down plus the record read over the table ----------------------------------------------------

void BM_Down_Library(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    const int32_t qtCache = static_cast<int32_t>(st.range(0));
    char rec[128];
    char start[] = "K0000000";
    if (Sql_Search(kNum, start, qtCache) != 0) return st.SkipWithError("search failed");
    for (auto _ : st) {
        int32_t r = Sql_Down(kNum);
        if (r == 48) {  // the walk starts again at the beginning
            char again[] = "K0000000";
            Sql_Search(kNum, again, qtCache);
            r = Sql_Down(kNum);
        }
        if (r != 0 || Sql_get_record(kNum, 1, rec, sizeof rec) != 0) return st.SkipWithError("down failed");
        benchmark::DoNotOptimize(rec);
    }
}

// The raw client walks the same way: the same statement after the last key read, one row or a
// batch at a time.
void BM_Down_RawClient(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    const int batch = static_cast<int>(st.range(0)) > 1 ? static_cast<int>(st.range(0)) : 1;
    char limit[32];
    std::snprintf(limit, sizeof limit, " Limit 0,%d", batch);
    MYSQL* m = connectRaw();
    char rec[128];
    std::string last = "K0000000";
    MYSQL_RES* r = nullptr;
    for (auto _ : st) {
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        if (!row) {
            if (r) mysql_free_result(r);
            if (mysql_query(m, keyedSelect(">", last, "Asc", limit).c_str()) != 0)
                return st.SkipWithError(mysql_error(m));
            r = mysql_store_result(m);
            row = mysql_fetch_row(r);
            if (!row) {  // the walk starts again at the beginning
                mysql_free_result(r);
                last = "K0000000";
                if (mysql_query(m, keyedSelect(">", last, "Asc", limit).c_str()) != 0)
                    return st.SkipWithError(mysql_error(m));
                r = mysql_store_result(m);
                row = mysql_fetch_row(r);
            }
        }
        unsigned long* lengths = mysql_fetch_lengths(r);
        copyRow(row, lengths, rec);
        // The next statement starts after the last row of the batch.
        if (mysql_row_tell(r) == nullptr) last.assign(row[5], lengths[5]);
        benchmark::DoNotOptimize(rec);
    }
    if (r) mysql_free_result(r);
    mysql_close(m);
}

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

void BM_Append_Library(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    static int next = 0;
    char k[kKeyLen + 1], d[kDataLen + 1];
    for (auto _ : st) {
        std::memcpy(k, keyOf('L', next).data(), kKeyLen);
        fillData(d, next++);
        if (Sql_Append_Record(kNum, k, d) != 0) return st.SkipWithError("append failed");
    }
}

void BM_Append_RawClient(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    MYSQL* m = connectRaw();
    static int next = 0;
    char d[kDataLen + 1];
    for (auto _ : st) {
        const std::string key = keyOf('R', next);
        fillData(d, next++);
        // The same text the library sends, from the same buffer bytes.
        std::string sql = "INSERT INTO bench_nav (CODICE,NOME,CITTA,IMPORTO,QTA) VALUES ('" + key + "','" +
                          std::string(d, 30) + "','" + std::string(d + 30, 20) + "',";
        std::string amount;
        BcdToText(reinterpret_cast<unsigned char*>(d + 50), 8, '.', amount);
        sql += amount + "," + std::to_string((static_cast<unsigned char>(d[58]) << 8) | d[59]) + ");";
        if (mysql_query(m, sql.c_str()) != 0) return st.SkipWithError(mysql_error(m));
    }
    mysql_close(m);
}

// ---- Update by key ------------------------------------------------------------------------------

void BM_Update_Library(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    char k[kKeyLen + 1], d[kDataLen + 1];
    int flip = 0;
    for (auto _ : st) {
        const int i = static_cast<int>(nextRandom() % kRecords);
        std::memcpy(k, keyOf('K', i).data(), kKeyLen);
        fillData(d, i + (flip++ & 1));  // the row changes on every update
        if (Sql_UpdateRecord(kNum, k, d) != 0) return st.SkipWithError("update failed");
    }
}

void BM_Update_RawClient(benchmark::State& st) {
    if (!prepare()) return st.SkipWithError("no private server");
    MYSQL* m = connectRaw();
    char d[kDataLen + 1];
    int flip = 0;
    for (auto _ : st) {
        const int i = static_cast<int>(nextRandom() % kRecords);
        fillData(d, i + (flip++ & 1));
        std::string amount;
        BcdToText(reinterpret_cast<unsigned char*>(d + 50), 8, '.', amount);
        const std::string sql = "UPDATE bench_nav SET NOME='" + std::string(d, 30) + "',CITTA='" +
                                std::string(d + 30, 20) + "',IMPORTO=" + amount +
                                ",QTA=" + std::to_string((static_cast<unsigned char>(d[58]) << 8) | d[59]) +
                                " WHERE K1='" + keyOf('K', i) + "';";
        if (mysql_query(m, sql.c_str()) != 0) return st.SkipWithError(mysql_error(m));
        const char* info = mysql_info(m);
        const char* colon = info ? std::strchr(info, ':') : nullptr;
        if (!colon || std::atoi(colon + 1) != 1) return st.SkipWithError("not one row matched");
    }
    mysql_close(m);
}

}  // namespace

BENCHMARK(BM_Search_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_RawClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Down_Library)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Down_RawClient)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append_RawClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_RawClient)->Unit(benchmark::kMicrosecond);
