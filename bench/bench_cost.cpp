// The library's own cost next to the raw client, counted in client-side user instructions and
// heap allocations per call rather than timed: keyed search plus Sql_get_record, Sql_Down plus
// Sql_get_record with qtCache 0 and 100, Sql_Append_Record, Sql_UpdateRecord, Sql_Query plus
// Sql_Fetch per row, Sql_readfield per field and a framed call that does nothing
// (Sql_get_stato). Each runs with the default settings (trace off) and with the trace on at
// level 0 writing every line to its file, and beside MariaDB Connector/C sending the same
// statements and copying the same fields into the same record buffer. The statements the raw
// client sends are checked against those the library's trace shows, and the records against
// the library's.
//
// scripts/bench-cost.sh runs it: "measure DIR" under callgrind (--collect-atstart=no), which
// counts only inside each measured loop, after a warm-up, and dumps one profile per loop; then
// "report DIR" reads the profiles and prints the table. The server comes from
// PIRASQL_TEST_HOST, _PORT, _USER, _PASSWORD and _SCHEMA.
#include <mysql.h>
#include <stdlib.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pirasql.h"

namespace fs = std::filesystem;

// ---- Heap allocations, counted while a loop is measured ----------------------------------------
// Every allocation of the process passes here: the library's, the C++ run-time's and the
// client library's.

namespace {
bool gCountAllocations = false;
long gAllocations = 0;
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
    if (gCountAllocations) ++gAllocations;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    if (gCountAllocations) ++gAllocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    if (gCountAllocations) ++gAllocations;
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    if (gCountAllocations) ++gAllocations;
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

using benchsupport::server;

constexpr int32_t kNum = 3;
constexpr int32_t kFreeNum = 7;
constexpr int kRecords = 3000;
constexpr const char* kTable = "bench_cost_nav";
// Key 8; data NOME 30, CITTA 20, IMPORTO 8 packed, QTA 2: 60 bytes; the record 8 + 1 + 60.
constexpr const char* kStruttura = "CODICE $ 8 1,NOME $ 30 0,CITTA $ 20 0,IMPORTO N 8 0,QTA % 2 0;";
constexpr int kKeyLen = 8, kDataLen = 60, kRecordLen = kKeyLen + 1 + kDataLen;
constexpr const char* kColumns = "CODICE,NOME,CITTA,IMPORTO,QTA,K1";
constexpr int kRows = 1000;
constexpr int kWideColumns = 20;
constexpr const char* kRowsSelect = "SELECT * FROM bench_cost_rows ORDER BY id";
constexpr const char* kWideSelect = "SELECT * FROM bench_cost_wide ORDER BY id";

// ---- Measured loops ------------------------------------------------------------------------

bool gMeasuring = false;

void collect(bool on) {
    if (!gMeasuring) return;
    CALLGRIND_TOGGLE_COLLECT;
    gCountAllocations = on;
}

// Work a step does that belongs to neither side (the next row of a free query read field by
// field) is left out of the count.
struct Uncounted {
    Uncounted() { collect(false); }
    ~Uncounted() { collect(true); }
};

// ---- Statement texts of the raw client: a fixed buffer, as a C caller would build them -----------

struct Sql {
    char text[2048];
    size_t n = 0;
    Sql& clear() {
        n = 0;
        return *this;
    }
    Sql& add(const char* s, size_t len) {
        std::memcpy(text + n, s, len);
        n += len;
        return *this;
    }
    template <size_t N>
    Sql& add(const char (&s)[N]) {
        return add(s, N - 1);
    }
    Sql& add(char c) {
        text[n++] = c;
        return *this;
    }
    // A text between quotes with each ' and \ doubled, up to its first zero byte within len.
    Sql& quoted(const char* s, size_t len) {
        text[n++] = '\'';
        for (size_t i = 0; i < len && s[i]; ++i) {
            if (s[i] == '\'' || s[i] == '\\') text[n++] = s[i];
            text[n++] = s[i];
        }
        text[n++] = '\'';
        return *this;
    }
    Sql& number(long v) {
        char tmp[24];
        char* t = tmp + sizeof tmp;
        unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            *--t = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) *--t = '-';
        return add(t, static_cast<size_t>(tmp + sizeof tmp - t));
    }
    // A packed decimal as the number it holds (sign nibble 0xB minus, 0xC plus, 0xA the point,
    // 0xF the end).
    Sql& packed(const unsigned char* p, int width) {
        const size_t start = n;
        for (int i = 0; i < 2 * width; ++i) {
            const unsigned nibble = i % 2 ? p[i / 2] & 0xF : p[i / 2] >> 4;
            if (nibble == 0xF) break;
            if (nibble == 0xB)
                add('-');
            else if (nibble == 0xA)
                add('.');
            else if (nibble <= 9)
                add(static_cast<char>('0' + nibble));
        }
        if (n == start) add('0');
        return *this;
    }
};

// The statements the raw client sent while they are being recorded (the check, never measured).
bool gRecording = false;
std::vector<std::string> gRecorded;

bool send(MYSQL* m, const Sql& sql) {
    if (gRecording) gRecorded.emplace_back(sql.text, sql.n);
    return mysql_real_query(m, sql.text, static_cast<unsigned long>(sql.n)) == 0;
}

// ---- The record as a caller's program lays it out, filled by hand from a row -------------------

void putText(char* dst, size_t width, const char* value, unsigned long length) {
    const size_t n = length < width ? length : width;
    std::memcpy(dst, value, n);
    std::memset(dst + n, ' ', width - n);
}

// A decimal text as a packed decimal of width bytes: the sign, the digits without leading
// zeros, the point, the end nibble, then 0xFF.
void putPacked(unsigned char* dst, int width, const char* value, unsigned long length) {
    int nibbles = 0;
    auto put = [&](unsigned v) {
        if (nibbles >= 2 * width) return;
        if (nibbles % 2 == 0)
            dst[nibbles / 2] = static_cast<unsigned char>(v << 4);
        else
            dst[nibbles / 2] = static_cast<unsigned char>(dst[nibbles / 2] | v);
        ++nibbles;
    };
    unsigned long i = 0;
    if (i < length && value[i] == '-') {
        put(0xB);
        ++i;
    } else {
        put(0xC);
    }
    while (i < length && value[i] == '0') ++i;
    for (; i < length; ++i) put(value[i] == '.' ? 0xA : static_cast<unsigned>(value[i] - '0'));
    if (nibbles % 2) put(0xF);
    for (int b = nibbles / 2; b < width; ++b) dst[b] = 0xFF;
}

void putInt16(char* dst, const char* value) {
    long v = 0;
    const bool negative = *value == '-';
    for (const char* p = value + negative; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    dst[0] = static_cast<char>((v >> 8) & 0xFF);
    dst[1] = static_cast<char>(v & 0xFF);
}

// The key, a separator byte left alone, the four data fields and the terminating zero.
void fillRecord(MYSQL_ROW row, const unsigned long* lengths, char* rec) {
    putText(rec, 8, row[0], lengths[0]);
    putText(rec + 9, 30, row[1], lengths[1]);
    putText(rec + 39, 20, row[2], lengths[2]);
    putPacked(reinterpret_cast<unsigned char*>(rec + 59), 8, row[3], lengths[3]);
    putInt16(rec + 67, row[4]);
    rec[kRecordLen] = '\0';
}

// ---- Inputs, made before a loop starts --------------------------------------------------------

void keyOf(char* out, char prefix, int i) {
    char k[24];
    std::snprintf(k, sizeof k, "%c%07d", prefix, i % 10000000);
    std::memcpy(out, k, kKeyLen + 1);
}

// A data part: NOME, CITTA, IMPORTO 1234.5 packed and QTA.
void dataOf(char* d, int i, int generation) {
    std::memset(d, ' ', kDataLen);
    char nome[32];
    const int n = std::snprintf(nome, sizeof nome, "Nuovo cliente %d", i);
    std::memcpy(d, nome, static_cast<size_t>(n));
    std::memcpy(d + 30, "Torino", 6);
    putPacked(reinterpret_cast<unsigned char*>(d + 50), 8, "1234.5", 6);
    const int qta = generation * 2 + (i & 1);
    d[58] = static_cast<char>((qta >> 8) & 0xFF);
    d[59] = static_cast<char>(qta & 0xFF);
    d[kDataLen] = '\0';
}

struct Inputs {
    std::vector<std::string> keys, data;
    void make(int count, char prefix, int stride, int generation) {
        keys.assign(static_cast<size_t>(count), std::string(kKeyLen + 1, '\0'));
        data.assign(static_cast<size_t>(count), std::string(kDataLen + 1, '\0'));
        for (int i = 0; i < count; ++i) {
            const int index = prefix == 'K' ? static_cast<int>((static_cast<long>(i) * stride + 11) % kRecords) : i;
            keyOf(keys[static_cast<size_t>(i)].data(), prefix, index);
            dataOf(data[static_cast<size_t>(i)].data(), index, generation);
        }
    }
};

MYSQL* gAdmin = nullptr;  // the bench's own connection for setting up and cleaning up

bool admin(const std::string& sql) {
    if (mysql_query(gAdmin, sql.c_str()) != 0) {
        std::fprintf(stderr, "bench_cost: %s: %s\n", sql.c_str(), mysql_error(gAdmin));
        return false;
    }
    if (MYSQL_RES* r = mysql_store_result(gAdmin)) mysql_free_result(r);
    return true;
}

// ---- The calls ------------------------------------------------------------------------------
// A scenario runs steps on one side: the library (its settings made by whoever initialised it)
// or the raw client. begin() prepares a run of count steps outside the count; each step is one
// call, or one row or record where the call is counted per row or record.

enum class Side { Library, Raw };

struct Scenario {
    const char* id;
    const char* title;
    const char* per;  // what one unit of the count is
    int warmup, measured;
    double unitsPerStep = 1;
    bool hasRaw = true;
    bool comparesRecords = false;
    double goalRatio = 0;     // library over raw, trace off; 0: an absolute goal
    double goalAbsolute = 0;  // instructions per unit, trace off
    MYSQL* raw = nullptr;
    char rec[128];

    virtual ~Scenario() = default;
    virtual bool begin(Side side, int count, int generation) = 0;
    virtual bool step(Side side, int i) = 0;
    virtual void end(Side) {}
};

struct SearchScenario : Scenario {
    Inputs in;
    SearchScenario() {
        id = "search";
        title = "keyed search + Sql_get_record";
        per = "call";
        warmup = 30;
        measured = 300;
        comparesRecords = true;
        goalRatio = 1.2;
    }
    bool begin(Side, int count, int generation) override {
        in.make(count, 'K', 7919, generation);
        return true;
    }
    bool step(Side side, int i) override {
        char key[kKeyLen + 1];
        std::memcpy(key, in.keys[static_cast<size_t>(i)].data(), sizeof key);
        if (side == Side::Library)
            return Sql_Search(kNum, key, 0) == 0 && Sql_get_record(kNum, 1, rec, sizeof rec) == 0;
        Sql sql;
        sql.add("SELECT ").add(kColumns, std::strlen(kColumns)).add(" FROM bench_cost_nav WHERE (K1 = ");
        sql.quoted(key, kKeyLen).add(")  ORDER BY K1 Asc  Limit 0,1");
        if (!send(raw, sql)) return false;
        MYSQL_RES* r = mysql_store_result(raw);
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        if (row) fillRecord(row, mysql_fetch_lengths(r), rec);
        if (r) mysql_free_result(r);
        return row != nullptr;
    }
};

// Sql_Down and the record in key order from the first key; qtCache rows a statement.
struct DownScenario : Scenario {
    int32_t qtCache;
    char last[kKeyLen + 1];
    MYSQL_RES* result = nullptr;
    explicit DownScenario(int32_t q) : qtCache(q) {
        id = q > 1 ? "down100" : "down0";
        title = q > 1 ? "the same with qtCache 100, per record" : "Sql_Down + Sql_get_record, qtCache 0";
        per = q > 1 ? "record" : "call";
        // Whole batches: the measured loop starts with a statement.
        warmup = q > 1 ? 200 : 30;
        measured = q > 1 ? 1000 : 300;
        comparesRecords = true;
        goalRatio = q > 1 ? 2 : 1.2;
    }
    bool begin(Side side, int, int) override {
        keyOf(last, 'K', 0);
        if (side == Side::Library) {
            char key[kKeyLen + 1];
            std::memcpy(key, last, sizeof key);
            return Sql_Search(kNum, key, qtCache) == 0;
        }
        return true;
    }
    void end(Side) override {
        if (result) mysql_free_result(result);
        result = nullptr;
    }
    bool step(Side side, int) override {
        if (side == Side::Library) return Sql_Down(kNum) == 0 && Sql_get_record(kNum, 1, rec, sizeof rec) == 0;
        MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
        if (!row) {
            if (result) mysql_free_result(result);
            Sql sql;
            sql.add("SELECT ").add(kColumns, std::strlen(kColumns)).add(" FROM bench_cost_nav WHERE (K1 > ");
            sql.quoted(last, kKeyLen).add(")  ORDER BY K1 Asc  Limit 0,");
            sql.number(qtCache > 1 ? qtCache : 1);
            result = send(raw, sql) ? mysql_store_result(raw) : nullptr;
            row = result ? mysql_fetch_row(result) : nullptr;
            if (!row) return false;
        }
        const unsigned long* lengths = mysql_fetch_lengths(result);
        fillRecord(row, lengths, rec);
        // The next statement continues after this key.
        std::memcpy(last, row[5], kKeyLen);
        return true;
    }
};

struct AppendScenario : Scenario {
    Inputs in;
    AppendScenario() {
        id = "append";
        title = "Sql_Append_Record";
        per = "call";
        warmup = 20;
        measured = 200;
        goalRatio = 2;
    }
    bool begin(Side, int count, int generation) override {
        in.make(count, 'A', 1, generation);
        return admin("DELETE FROM bench_cost_nav WHERE CODICE LIKE 'A%'");
    }
    bool step(Side side, int i) override {
        char key[kKeyLen + 1], data[kDataLen + 1];
        std::memcpy(key, in.keys[static_cast<size_t>(i)].data(), sizeof key);
        std::memcpy(data, in.data[static_cast<size_t>(i)].data(), sizeof data);
        if (side == Side::Library) return Sql_Append_Record(kNum, key, data) == 0;
        Sql sql;
        sql.add("INSERT INTO bench_cost_nav (CODICE,NOME,CITTA,IMPORTO,QTA) VALUES (").quoted(key, kKeyLen).add(',');
        sql.quoted(data, 30).add(',').quoted(data + 30, 20).add(',');
        sql.packed(reinterpret_cast<const unsigned char*>(data + 50), 8).add(',');
        sql.number(
            static_cast<int16_t>((static_cast<unsigned char>(data[58]) << 8) | static_cast<unsigned char>(data[59])));
        sql.add(");");
        return send(raw, sql);
    }
};

struct UpdateScenario : Scenario {
    Inputs in;
    UpdateScenario() {
        id = "update";
        title = "Sql_UpdateRecord";
        per = "call";
        warmup = 20;
        measured = 200;
        goalRatio = 2;
    }
    bool begin(Side, int count, int generation) override {
        in.make(count, 'K', 13, generation);
        return true;
    }
    bool step(Side side, int i) override {
        char key[kKeyLen + 1], data[kDataLen + 1];
        std::memcpy(key, in.keys[static_cast<size_t>(i)].data(), sizeof key);
        std::memcpy(data, in.data[static_cast<size_t>(i)].data(), sizeof data);
        if (side == Side::Library) return Sql_UpdateRecord(kNum, key, data) == 0;
        Sql sql;
        sql.add("UPDATE bench_cost_nav SET NOME=").quoted(data, 30).add(",CITTA=").quoted(data + 30, 20);
        sql.add(",IMPORTO=").packed(reinterpret_cast<const unsigned char*>(data + 50), 8);
        sql.add(",QTA=").number(
            static_cast<int16_t>((static_cast<unsigned char>(data[58]) << 8) | static_cast<unsigned char>(data[59])));
        sql.add(" WHERE K1=").quoted(key, kKeyLen).add(';');
        if (!send(raw, sql)) return false;
        // One row matched: "Rows matched: 1 ...".
        const char* info = mysql_info(raw);
        const char* colon = info ? std::strchr(info, ':') : nullptr;
        return colon && std::atoi(colon + 1) == 1;
    }
};

// A free query of kRows rows of 4 columns, read row by row; the count is per row.
struct FetchScenario : Scenario {
    FetchScenario() {
        id = "fetch";
        title = "Sql_Query + Sql_Fetch, per row";
        per = "row";
        warmup = 1;
        measured = 3;
        unitsPerStep = kRows;
        goalRatio = 1.3;
    }
    bool begin(Side, int, int) override { return true; }
    bool step(Side side, int) override {
        int rows = 0;
        if (side == Side::Library) {
            if (Sql_Query(kFreeNum, kRowsSelect) != 0) return false;
            while (Sql_Fetch(kFreeNum) == 0) ++rows;
            return rows == kRows;
        }
        Sql sql;
        sql.add(kRowsSelect, std::strlen(kRowsSelect));
        if (!send(raw, sql)) return false;
        MYSQL_RES* r = mysql_store_result(raw);
        if (!r) return false;
        // The row and its lengths, as Sql_Fetch takes them; no field is copied.
        while (mysql_fetch_row(r)) {
            mysql_fetch_lengths(r);
            ++rows;
        }
        mysql_free_result(r);
        return rows == kRows;
    }
};

// Every field of a row of 20 columns with Sql_readfield; the row itself is read uncounted.
struct ReadfieldScenario : Scenario {
    MYSQL_RES* result = nullptr;
    char name[64];
    char value[kWideColumns][128];
    ReadfieldScenario() {
        id = "readfield";
        title = "Sql_readfield, per field";
        per = "field";
        warmup = 20;
        measured = 200;
        unitsPerStep = kWideColumns;
        goalRatio = 3;
    }
    bool begin(Side side, int, int) override {
        if (side == Side::Library) return Sql_Query(kFreeNum, kWideSelect) == 0;
        Sql sql;
        sql.add(kWideSelect, std::strlen(kWideSelect));
        if (!send(raw, sql)) return false;
        result = mysql_store_result(raw);
        return result != nullptr;
    }
    void end(Side) override {
        if (result) mysql_free_result(result);
        result = nullptr;
    }
    bool step(Side side, int) override {
        if (side == Side::Library) {
            {
                Uncounted u;
                if (Sql_Fetch(kFreeNum) != 0) return false;
            }
            for (int c = 0; c < kWideColumns; ++c)
                if (Sql_readfield(kFreeNum, c, name, sizeof name, value[c], sizeof value[c]) != 0) return false;
            return true;
        }
        MYSQL_ROW row;
        {
            Uncounted u;
            row = mysql_fetch_row(result);
            if (!row) return false;
        }
        // The name and the value of each field with their terminators, as Sql_readfield gives them.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (int c = 0; c < kWideColumns; ++c) {
            const MYSQL_FIELD* f = mysql_fetch_field_direct(result, static_cast<unsigned>(c));
            const size_t n = std::strlen(f->name);
            std::memcpy(name, f->name, n + 1);
            std::memcpy(value[c], row[c] ? row[c] : "", lengths[c]);
            value[c][lengths[c]] = '\0';
        }
        return true;
    }
};

struct NoopScenario : Scenario {
    NoopScenario() {
        id = "noop";
        title = "a framed no-op (Sql_get_stato after Sql_Init)";
        per = "call";
        // Ten calls a step, so that the loop around them counts for little.
        warmup = 10;
        measured = 100;
        unitsPerStep = 10;
        hasRaw = false;
        goalAbsolute = 150;
    }
    bool begin(Side, int, int) override { return true; }
    bool step(Side, int) override {
        int32_t failed = 0;
        for (int i = 0; i < 10; ++i) failed |= Sql_get_stato();
        return failed == 0;
    }
};

// ---- Runs -----------------------------------------------------------------------------------

// One measured loop: its label names the profile callgrind dumps after it.
bool measure(Scenario& s, Side side, const std::string& label, int generation, std::ofstream& counts) {
    if (!s.begin(side, s.warmup + s.measured, generation)) return false;
    bool ok = true;
    for (int i = 0; ok && i < s.warmup; ++i) ok = s.step(side, i);
    gAllocations = 0;
    CALLGRIND_ZERO_STATS;
    gMeasuring = true;
    CALLGRIND_TOGGLE_COLLECT;
    gCountAllocations = true;
    for (int i = 0; ok && i < s.measured; ++i) ok = s.step(side, s.warmup + i);
    gCountAllocations = false;
    CALLGRIND_TOGGLE_COLLECT;
    gMeasuring = false;
    CALLGRIND_DUMP_STATS_AT(label.c_str());
    s.end(side);
    if (!ok) {
        std::fprintf(stderr, "bench_cost: %s failed\n", label.c_str());
        return false;
    }
    counts << label << ' ' << s.measured * s.unitsPerStep << ' ' << gAllocations << '\n';
    return true;
}

// The library initialised under settings of its own: the defaults, or the trace on at level 0
// into home/Log (no rotation).
bool initLibrary(const std::string& home, bool trace) {
    fs::remove_all(home);
    fs::create_directories(home + "/pirasql");
    std::ofstream reg(home + "/pirasql/HKCU.reg");
    reg << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Pira\\Sql]\r\n";
    if (trace) {
        reg << "\"SqlLogFlags\"=dword:00030037\r\n\"SqlLogLevel\"=dword:00000000\r\n";
        reg << "\"SqlLogSizeLimitLines\"=dword:3b9aca00\r\n";
        reg << "\"SqlLogPath\"=\"" << home << "/Log\"\r\n";
    }
    reg.close();
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    const auto& s = server();
    return Sql_Init(1, s.serverArg().c_str(), s.schema.c_str(), s.user.c_str(), s.password.c_str(), nullptr) == 0;
}

bool openNav() { return Sql_OpenTable(kTable, kNum, kStruttura, "K1(CODICE)", "K1", 0, 0, 1) == 0; }

// The tables, made once: the keyed table through the library (with its key column and
// triggers), the two free-query tables by hand.
bool prepareTables() {
    bool ok = admin("DROP TABLE IF EXISTS bench_cost_nav") && admin("DROP TABLE IF EXISTS bench_cost_rows") &&
              admin("DROP TABLE IF EXISTS bench_cost_wide");
    char noTrigger[] = "";
    ok = ok && Sql_Create_Table(kTable, kNum, kStruttura, "K1(CODICE)", "K1", 1, noTrigger, 110) == 0;
    for (int first = 0; ok && first < kRecords; first += 1000) {
        std::string sql = "INSERT INTO bench_cost_nav (CODICE,NOME,CITTA,IMPORTO,QTA) VALUES ";
        for (int i = first; i < first + 1000; ++i) {
            char row[160];
            std::snprintf(row, sizeof row, "%s('K%07d','Ragione sociale %d','Citta %d',%d.25,%d)", i > first ? "," : "",
                          i, i, i % 97, i, i % 1000);
            sql += row;
        }
        ok = admin(sql);
    }
    ok =
        ok && admin("CREATE TABLE bench_cost_rows (id INT PRIMARY KEY, c1 CHAR(10), c2 VARCHAR(40), c3 DECIMAL(12,2))");
    std::string wide = "CREATE TABLE bench_cost_wide (id INT PRIMARY KEY";
    for (int c = 1; c < kWideColumns; ++c)
        wide += ", c" + std::to_string(c) + (c % 3 == 1 ? " CHAR(10)" : c % 3 == 2 ? " VARCHAR(40)" : " DECIMAL(12,2)");
    ok = ok && admin(wide + ")");
    for (int shape = 0; ok && shape < 2; ++shape) {
        const int columns = shape ? kWideColumns : 4;
        std::string sql = shape ? "INSERT INTO bench_cost_wide VALUES " : "INSERT INTO bench_cost_rows VALUES ";
        for (int i = 0; i < kRows; ++i) sql += (i ? "," : "") + benchsupport::rowValues(columns, i);
        ok = admin(sql);
    }
    return ok;
}

std::vector<Scenario*> scenarios() {
    static SearchScenario search;
    static DownScenario down0(0), down100(100);
    static AppendScenario append;
    static UpdateScenario update;
    static FetchScenario fetch;
    static ReadfieldScenario readfield;
    static NoopScenario noop;
    return {&search, &down0, &down100, &append, &update, &fetch, &readfield, &noop};
}

// The statements of the QUERY lines (level 501) of a trace file after the caller's line that
// marks where the steps begin, as the file shows them.
std::vector<std::string> tracedStatements(const std::string& dir) {
    std::vector<std::string> out;
    std::string file;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("PiraSqlLog")) file = e.path().string();
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool steps = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Date;Level;Argument;CodeLocation;intValue;strValue;Message
        size_t p = 0;
        std::vector<std::string> columns;
        for (int c = 0; c < 6; ++c) {
            const size_t q = line.find(';', p);
            if (q == std::string::npos) break;
            columns.push_back(line.substr(p, q - p));
            p = q + 1;
        }
        if (columns.size() < 6) continue;
        if (columns[2] == "FromABAL") steps = true;
        if (steps && columns[1] == "501" && columns[2] == "QUERY") out.push_back(line.substr(p));
    }
    return out;
}

// The raw client sends what the library's trace shows, and fills the record as the library does:
// the first steps of each call on both sides, with the same inputs.
bool checkSameWork(const std::string& home) {
    bool ok = true;
    for (Scenario* s : scenarios()) {
        if (!ok || !s->hasRaw) continue;
        const int steps = std::min(150, s->warmup + s->measured);
        const std::string dir = home + "-" + s->id;
        ok = initLibrary(dir, true) && openNav() && s->begin(Side::Library, steps, 99);
        char mark[] = "steps";
        Sql_LogAppend(999, "bench_cost", 0, mark);
        for (int i = 0; ok && i < steps; ++i) ok = s->step(Side::Library, i);
        s->end(Side::Library);
        char libraryRecord[128];
        std::memcpy(libraryRecord, s->rec, sizeof libraryRecord);
        Sql_Close();  // the trace reaches its file whole
        const std::vector<std::string> traced = tracedStatements(dir + "/Log");

        ok = ok && s->begin(Side::Raw, steps, 99);
        gRecorded.clear();
        gRecording = true;
        for (int i = 0; ok && i < steps; ++i) ok = s->step(Side::Raw, i);
        gRecording = false;
        s->end(Side::Raw);
        // The trace file shows ';' as '^'.
        for (std::string& sql : gRecorded)
            for (char& c : sql)
                if (c == ';') c = '^';
        if (!ok) {
            std::fprintf(stderr, "bench_cost: %s: a step failed in the check\n", s->id);
        } else if (traced != gRecorded) {
            std::fprintf(stderr, "bench_cost: %s: the raw client's %zu statements differ from the library's %zu\n",
                         s->id, gRecorded.size(), traced.size());
            for (size_t i = 0; i < std::max(traced.size(), gRecorded.size()) && i < 3; ++i)
                std::fprintf(stderr, "  library: %s\n  raw:     %s\n", i < traced.size() ? traced[i].c_str() : "-",
                             i < gRecorded.size() ? gRecorded[i].c_str() : "-");
            ok = false;
        } else if (s->comparesRecords && std::memcmp(libraryRecord, s->rec, kRecordLen + 1) != 0) {
            std::fprintf(stderr, "bench_cost: %s: the raw client's record differs from the library's\n", s->id);
            ok = false;
        }
    }
    return ok;
}

int runMeasure(const std::string& dir) {
    if (!server().known) {
        std::fprintf(stderr, "bench_cost: no server (PIRASQL_TEST_HOST, ...): run scripts/bench-cost.sh\n");
        return 2;
    }
    fs::create_directories(dir);
    gAdmin = benchsupport::connectRaw();
    if (!gAdmin) {
        std::fprintf(stderr, "bench_cost: cannot connect to the server\n");
        return 2;
    }
    std::ofstream counts(dir + "/counts.txt");
    const std::string home = dir + "/home";
    bool ok = initLibrary(home, false) && prepareTables();
    Sql_Close();
    int generation = 0;
    // The library with the trace off, then on at level 0.
    for (const char* mode : {"off", "level0"}) {
        const bool trace = std::strcmp(mode, "off") != 0;
        ok = ok && initLibrary(home + "-" + mode, trace) && openNav();
        for (Scenario* s : scenarios())
            ok = ok && measure(*s, Side::Library, std::string(s->id) + ":" + mode, ++generation, counts);
        Sql_Close();
    }
    MYSQL* raw = benchsupport::connectRaw();
    for (Scenario* s : scenarios()) {
        s->raw = raw;
        if (s->hasRaw) ok = ok && measure(*s, Side::Raw, std::string(s->id) + ":raw", ++generation, counts);
    }
    ok = ok && checkSameWork(home + "-check");
    if (raw) mysql_close(raw);
    mysql_close(gAdmin);
    counts << (ok ? "complete\n" : "failed\n");
    return ok ? 0 : 1;
}

// ---- The report -------------------------------------------------------------------------------

struct Count {
    double units = 0;
    long allocations = 0;
    double instructions = -1;
};

std::map<std::string, Count> readCounts(const std::string& dir, bool& complete) {
    std::map<std::string, Count> out;
    std::ifstream in(dir + "/counts.txt");
    std::string label;
    complete = false;
    while (in >> label) {
        if (label == "complete") {
            complete = true;
            break;
        }
        if (label == "failed") break;
        Count& c = out[label];
        in >> c.units >> c.allocations;
    }
    // Each profile names its loop: "desc: Trigger: Client Request: <label>", and its total.
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.path().filename().string().starts_with("callgrind.out")) continue;
        std::ifstream p(e.path());
        std::string line, name;
        double total = -1;
        while (std::getline(p, line)) {
            const std::string trigger = "desc: Trigger: Client Request: ";
            if (line.starts_with(trigger)) name = line.substr(trigger.size());
            if (line.starts_with("totals: ")) total = std::stod(line.substr(8));
            if (line.starts_with("summary: ") && total < 0) total = std::stod(line.substr(9));
        }
        if (!name.empty() && out.count(name)) out[name].instructions = total;
    }
    return out;
}

std::string grouped(double v) {
    if (v < 0) return "-";
    std::string digits = std::to_string(static_cast<long long>(v + 0.5));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string fixed(double v, const char* suffix) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f%s", v, suffix);
    return b;
}

int runReport(const std::string& dir) {
    bool complete = false;
    const auto counts = readCounts(dir, complete);
    if (!complete) std::printf("(the measuring run did not complete: the figures below are partial)\n\n");
    auto perUnit = [&](const std::string& label, double& instructions, double& allocations) {
        auto it = counts.find(label);
        if (it == counts.end() || it->second.units <= 0 || it->second.instructions < 0) return false;
        instructions = it->second.instructions / it->second.units;
        allocations = static_cast<double>(it->second.allocations) / it->second.units;
        return true;
    };
    std::printf("Client-side instructions per call (callgrind, measured loops after a warm-up)\n\n");
    std::printf(
        "| Call | library, trace off | raw client | ratio | goal | library, trace level 0 | level 0 / off | "
        "goal | allocations: library off / level 0 / raw |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (Scenario* s : scenarios()) {
        double off = 0, on = 0, raw = 0, allocOff = 0, allocOn = 0, allocRaw = 0;
        const bool haveOff = perUnit(std::string(s->id) + ":off", off, allocOff);
        const bool haveOn = perUnit(std::string(s->id) + ":level0", on, allocOn);
        const bool haveRaw = s->hasRaw && perUnit(std::string(s->id) + ":raw", raw, allocRaw);
        std::string ratio = "-", goal;
        bool met = haveOff;
        if (s->goalRatio > 0) {
            goal = "<= " + fixed(s->goalRatio, "x");
            if (haveOff && haveRaw) {
                ratio = fixed(off / raw, "x");
                met = off <= s->goalRatio * raw;
            } else {
                met = false;
            }
        } else {
            goal = "<= " + grouped(s->goalAbsolute);
            met = haveOff && off <= s->goalAbsolute;
        }
        const bool onMet = haveOn && haveOff && on <= 3 * off;
        // Single-row calls allocate nothing beyond the client library's own.
        const bool allocMet = !s->hasRaw || s->unitsPerStep > 1 || (haveRaw && allocOff <= allocRaw);
        allMet = allMet && met && onMet && allocMet;
        char allocations[96];
        if (s->hasRaw)
            std::snprintf(allocations, sizeof allocations, "%.2f / %.2f / %.2f%s", allocOff, allocOn, allocRaw,
                          allocMet ? "" : " (goal: no more than raw)");
        else
            std::snprintf(allocations, sizeof allocations, "%.2f / %.2f / -", allocOff, allocOn);
        std::printf("| %s | %s | %s | %s | %s %s | %s | %s | <= 3.00x %s | %s |\n", s->title,
                    grouped(haveOff ? off : -1).c_str(), grouped(haveRaw ? raw : -1).c_str(), ratio.c_str(),
                    goal.c_str(), met ? "met" : "NOT met", grouped(haveOn ? on : -1).c_str(),
                    haveOn && haveOff ? fixed(on / off, "x").c_str() : "-", onMet ? "met" : "NOT met", allocations);
    }
    std::printf("\nUnits: per call, per record (qtCache 100), per row (Sql_Fetch), per field (Sql_readfield).\n");
    std::printf("%s\n", allMet ? "Every goal is met." : "Some goals are not met.");
    return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 3 && mode == "measure") return runMeasure(argv[2]);
    if (argc == 3 && mode == "report") return runReport(argv[2]);
    std::fprintf(stderr,
                 "usage: bench_cost measure DIR (under callgrind) | bench_cost report DIR\n"
                 "scripts/bench-cost.sh runs both against a private server.\n");
    return 2;
}
