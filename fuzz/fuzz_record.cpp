// A record buffer into SQL literals, and a result row into a record buffer, over a definition
// with every field format. Input: two bytes (buffer shortfall, azzeraCampi), then the record
// bytes, then after a 0xFF 0xFF marker the column values separated by '\n'.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "tabledef/codec.h"
#include "util/sDynaList.h"

namespace {

// Each comma-ended entry of the structure string is one field that define registers under logical
// number 1; the row built below offers only the columns named in kColumns.
const char* kStructure =
    "K $ 4 1,K2 $ 2 2 x,S $ 6 0,P N 4 0,I % 2 0,B # 1 0,X $ 3 0 x,A $ 5 0 ALIAS,M $ 2 0 n,"
    "D $ 8 0,U Z 2 0 x,";
const char* kColumns[] = {"K", "S", "P", "I", "B", "ALIAS", "D"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Built once per process, so the definition stays registered across runs; define failing on
    // this fixed structure aborts at once.
    static fuzzsupport::RowBackend* b = [] {
        auto* backend = new fuzzsupport::RowBackend;
        if (fuzzsupport::define(*backend, 1, kStructure, "I1(K)", "I1", 1) != 0) abort();
        return backend;
    }();
    TableDef* t = b->findTable(1);
    // The shortfall (0..7) makes each buffer handed to fill_record that much shorter than its
    // part: a data part of 10 bytes with shortfall 3 gets a 7-byte buffer.
    const int32_t shortfall = data[0] % 8;
    // Set on every run because the table outlives the run.
    t->azzeraCampi = data[1] % 4;
    data += 2;
    size -= 2;

    // Without a 0xFF 0xFF pair every byte is record. With bytes 00 FF FF 41 the pair is found at i
    // = 1, so the record is one byte and the column text is "A".
    size_t recordSize = size;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xFF) {
            recordSize = i;
            break;
        }
    std::unique_ptr<char[]> record(new char[recordSize ? recordSize : 1]);
    std::memcpy(record.get(), data, recordSize);
    sDynaList list;
    // Only 0, 5556 and 5557 are accepted. Every literal left in the list must pass safeLiteral for
    // the type kept as its user index.
    const int32_t rc = b->extractFieldsFromRecord(1, 3, record.get(), static_cast<int32_t>(recordSize), list);
    if (rc != 0 && rc != 5556 && rc != 5557) abort();
    for (bool more = list.first(); more; more = list.next()) {
        int32_t type = -1;
        list.getUserIdx(type);
        if (!fuzzsupport::safeLiteral(*static_cast<std::string*>(list.getPayload()), type)) abort();
    }
    freeLiteralList(list);

    // Column values from the rest; a value "\x01" stands for NULL, a leading '\x02' makes it a DATE.
    const std::string rest = recordSize + 2 <= size ? std::string(reinterpret_cast<const char*>(data + recordSize + 2),
                                                                  size - recordSize - 2)
                                                    : std::string();
    b->names.clear();
    b->values.clear();
    b->nulls.clear();
    b->types.clear();
    size_t pos = 0;
    for (const char* name : kColumns) {
        size_t nl = rest.find('\n', pos);
        std::string v = pos <= rest.size() ? rest.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos)
                                           : std::string();
        // Past the last '\n', pos moves beyond the end of rest, so every later column gets an
        // empty value instead of repeating the last one.
        pos = nl == std::string::npos ? rest.size() + 1 : nl + 1;
        int32_t type = 254;
        if (!v.empty() && v[0] == '\x02') {
            type = 10;
            v.erase(0, 1);
        }
        b->names.emplace_back(name);
        b->nulls.push_back(v == "\x01");
        b->values.push_back(v);
        b->types.push_back(type);
    }
    // Reset on every run, since the table keeps whatever earlier runs left in its fields.
    for (FieldDef& f : t->recordFields) f.resultColumn = -2;
    for (int keyPart = 0; keyPart < 2; ++keyPart) {
        const int32_t needed = keyPart ? t->keyLength : t->dataLength;
        // A part shorter than the shortfall gets size 0, and one byte is still allocated for it.
        const int32_t bufferSize = needed > shortfall ? needed - shortfall : 0;
        std::unique_ptr<char[]> buffer(new char[bufferSize ? bufferSize : 1]);
        // Filled so that the buffer holds defined bytes wherever fill_record reads or stops.
        std::memset(buffer.get(), 'z', bufferSize ? bufferSize : 1);
        int32_t written = 0;
        const int32_t r = b->fill_record(1, keyPart != 0, false, buffer.get(), bufferSize, written);
        if (written < 0 || written > bufferSize) abort();
        if (r != 0 && r != 5116 && r != 5556 && r != 5557) abort();
    }
    return 0;
}
