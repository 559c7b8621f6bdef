// The record codec on a 20-field record (strings, packed decimals, integers): a record buffer to
// SQL literals and a result row to a record buffer, each beside a floor made of the plain
// memcpy and snprintf work the same fields need at the least.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "tabledef/codec.h"
#include "tabledef/structure.h"
#include "util/sDynaList.h"

namespace {

// The current row is a fixed list of texts, as the client library hands them over.
class RowBackend : public MySqlForAbal {
public:
    RowBackend() { stato = 0; }
    // Parallel lists: entry c of each is column c of the one current row. Fixture fills both in
    // kFields order.
    std::vector<std::string> names, values;
    bool hasCurrentRow(int32_t) override { return true; }
    int32_t resultColumnCount(int32_t) override { return static_cast<int32_t>(names.size()); }
    const char* resultColumnValue(int32_t, int32_t c) override { return values[c].c_str(); }
    const char* resultColumnName(int32_t, int32_t c) override { return names[c].c_str(); }
    // Every column reports the same type code, whatever the field's type letter is.
    int32_t resultColumnType(int32_t, int32_t) override { return 254; }
};

// One column of the benchmark table: its structure entry and the text the row gives for it.
struct Field {
    const char* name;
    char type;  // '$', 'N', '%', '#'
    int length;
    bool key;
    const char* value;  // as the server returns it
};

// The first two entries are the key fields. BM_FloorRowToRecord pairs values[i] with the i-th
// entry of allFields, so it relies on the two following the same order.
const Field kFields[] = {
    {"CODICE", '$', 8, true, "C0001234"},
    {"FILIALE", '$', 4, true, "MI01"},
    {"RAGSOC", '$', 40, false, "Rossi & Figli S.r.l."},
    {"INDIRIZZO", '$', 40, false, "Via dell'Orto 12"},
    {"CITTA", '$', 30, false, "Milano"},
    {"CAP", '$', 5, false, "20100"},
    {"PROV", '$', 2, false, "MI"},
    {"PIVA", '$', 11, false, "01234567890"},
    {"NOTE", '$', 60, false, "cliente storico, pagamento a 60 gg"},
    {"TELEFONO", '$', 15, false, "02 1234567"},
    {"FIDO", 'N', 8, false, "150000.000000"},
    {"SALDO", 'N', 8, false, "-1234.560000"},
    {"SCONTO", 'N', 4, false, "12.500000"},
    {"IMPONIB", 'N', 8, false, "98765.430000"},
    {"IVA", 'N', 6, false, "21728.390000"},
    {"ULTIMO", 'N', 8, false, "0.000000"},
    {"QTA", '%', 2, false, "-120"},
    {"COLLI", '%', 2, false, "32000"},
    {"STATO", '#', 1, false, "3"},
    {"FLAG", '#', 1, false, "-1"},
};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
static_assert(kFieldCount == 20);

struct Fixture {
    RowBackend backend;
    std::string record;  // key part, separator, data part
    int32_t keyLength = 0, dataLength = 0;

    // Builds one structure entry per field, e.g. {"CITTA",'$',30,false} gives "CITTA $ 30 0,". It
    // then registers table 1, fills and positions its definition, and aborts on any failure, since
    // no benchmark can run without it.
    Fixture() {
        std::string struttura;
        for (const Field& f : kFields)
            struttura += std::string(f.name) + " " + f.type + " " + std::to_string(f.length) + (f.key ? " 1," : " 0,");
        auto* t = new TableDef;
        t->tableName = "BENCH";
        backend.registerTable(1, t);
        if (backend.filltabledef_fromabal(1, struttura.c_str(), "K1(CODICE,FILIALE)", "K1", 1) != 0) std::abort();
        backend.buildFieldPositions(*t);
        keyLength = t->keyLength;
        dataLength = t->dataLength;
        for (const Field& f : kFields) {
            backend.names.emplace_back(f.name);
            backend.values.emplace_back(f.value);
        }
        // The record a fill of the row gives, used as input for the literal direction.
        record.assign(static_cast<size_t>(keyLength + 1 + dataLength), '\0');
        int32_t written = 0;
        // The key part goes at the start and the data part after the separator. The second call
        // overwrites written.
        if (backend.fill_record(1, true, false, record.data(), keyLength, written) != 0) std::abort();
        if (backend.fill_record(1, false, false, record.data() + keyLength + 1, dataLength, written) != 0) std::abort();
    }
};

// A function-local static is built on first use and shared by every benchmark, so the setup stays
// out of the timed loops.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExtractFieldsFromRecord(benchmark::State& state) {
    Fixture& f = fixture();
    sDynaList list;
    for (auto _ : state) {
        // Each pass builds the list and releases it with freeLiteralList, so list handling is
        // inside the timed loop.
        if (f.backend.extractFieldsFromRecord(1, 3, f.record.data(), list) != 0) std::abort();
        benchmark::DoNotOptimize(list.getPayload());
        freeLiteralList(list);
    }
}
BENCHMARK(BM_ExtractFieldsFromRecord);

// Floor: quote-and-copy each string, print each number; no escaping, no packed decoding.
void BM_FloorRecordToLiterals(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<std::string> out(kFieldCount);
    const TableDef& t = *f.backend.findTable(1);
    for (auto _ : state) {
        int i = 0;
        // Reads each field at its offset in the fixture's record. Strings are copied d.length
        // bytes between quotes; buf holds the longest, 60 + 2. Numbers print only their first
        // byte.
        for (const FieldDef& d : t.allFields) {
            char buf[128];
            const char* p = f.record.data() + d.offset;
            if (d.type == kTypeString) {
                buf[0] = '\'';
                std::memcpy(buf + 1, p, static_cast<size_t>(d.length));
                buf[d.length + 1] = '\'';
                out[i].assign(buf, static_cast<size_t>(d.length + 2));
            } else {
                // The cast through unsigned char makes a byte 0xFF print as 255, not -1.
                int n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<unsigned char>(p[0])));
                out[i].assign(buf, static_cast<size_t>(n));
            }
            ++i;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FloorRecordToLiterals);

void BM_FillRecord(benchmark::State& state) {
    Fixture& f = fixture();
    // Blank buffers, built once and reused by every pass.
    std::string key(static_cast<size_t>(f.keyLength), ' '), data(static_cast<size_t>(f.dataLength), ' ');
    for (auto _ : state) {
        int32_t written = 0;
        // The same two fills as Fixture does, key part then data part.
        if (f.backend.fill_record(1, true, false, key.data(), f.keyLength, written) != 0) std::abort();
        if (f.backend.fill_record(1, false, false, data.data(), f.dataLength, written) != 0) std::abort();
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_FillRecord);

// Floor: copy and blank-pad each string, read each number with one strtol; no packed encoding.
void BM_FloorRowToRecord(benchmark::State& state) {
    Fixture& f = fixture();
    // Blank-filled once. Each string pass rewrites its whole width, so nothing from a previous
    // pass lingers.
    std::string record(static_cast<size_t>(f.keyLength + 1 + f.dataLength), ' ');
    const TableDef& t = *f.backend.findTable(1);
    for (auto _ : state) {
        int i = 0;
        for (const FieldDef& d : t.allFields) {
            const char* v = f.backend.values[i++].c_str();
            char* dst = record.data() + d.offset;
            if (d.type == kTypeString) {
                // strnlen caps the copy at the field width. "Milano" into CITTA (30) copies 6
                // bytes and pads 24 blanks.
                size_t n = strnlen(v, static_cast<size_t>(d.length));
                std::memcpy(dst, v, n);
                std::memset(dst + n, ' ', static_cast<size_t>(d.length) - n);
            } else {
                // Writes the value high byte first. "-120" gives x = -120, so dst[0] = 0xFF and
                // dst[1] = 0x88. A 1-byte field gets only the high byte, so "3" stores 0.
                long x = std::strtol(v, nullptr, 10);
                dst[0] = static_cast<char>(x >> 8);
                if (d.length > 1) dst[1] = static_cast<char>(x);
            }
        }
        benchmark::DoNotOptimize(record.data());
    }
}
BENCHMARK(BM_FloorRowToRecord);

}  // namespace
