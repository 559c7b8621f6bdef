// Structure string and index list into a definition, then the CREATE TABLE column texts.
// Input: one flag byte (bit 0: main table), then "struttura\nindici\nindice".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "util/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static fuzzsupport::RowBackend* b = new fuzzsupport::RowBackend;
    const int32_t bMainTable = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(std::strlen(text.c_str()));  // the caller's texts end at their zero byte
    std::string parts[3];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t nl = i < 2 ? text.find('\n', pos) : std::string::npos;
        parts[i] = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (nl == std::string::npos) {
            pos = text.size();
        } else {
            pos = nl + 1;
        }
    }
    std::vector<IndexDef> indexes;
    parseIndexList(parts[1].c_str(), indexes);
    for (const IndexDef& x : indexes)
        if (x.name.empty() || x.name.size() > kFieldNameWidth - 1) abort();

    const int32_t rc = fuzzsupport::define(*b, 1, parts[0], parts[1].c_str(), parts[2].c_str(), bMainTable);
    if (rc != 0 && rc != 5116 && rc != 5559) abort();
    TableDef* t = b->findTable(1);
    if (rc == 0 && t) {
        if (t->keyLength < 0 || t->dataLength < 0 || !t->activeIndexDef()) abort();
        for (const FieldDef& f : t->allFields)
            if (f.name.size() > kFieldNameWidth - 1 || f.sqlFlag.size() > kSqlFlagWidth - 1 || f.length < 0) abort();
        // Names go into statements as they stand: only plain ones may come through.
        auto columnName = [](const std::string& n) { return isPlainName(n) && !(n[0] >= '0' && n[0] <= '9'); };
        for (const FieldDef& f : t->allFields)
            if (!columnName(f.name)) abort();
        for (const IndexDef& x : t->indexes)
            if (!columnName(x.name)) abort();
        std::string sql;
        for (const FieldDef& f : t->recordFields) b->columnDefinitionSql(f, sql, false, nullptr);
        for (const IndexDef& x : t->indexes)
            if (x.hasKeyColumn) b->columnDefinitionSql(x.keyColumn, sql, true, "?");
        b->CreateTableInternal(110, "FUZZ", 1, parts[0].c_str(), parts[2].c_str());
    }
    b->removeTable(1);
    return 0;
}
