#include "records/compose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "backend/SqlForAbal.h"
#include "tabledef/codec.h"
#include "tabledef/structure.h"
#include "util/sDynaList.h"
#include "util/strutil.h"

namespace records {

namespace {

// The caller's two parts joined as the codec reads a record: key, a zero byte, data, a zero.
// The key of an index-only view is its index's members one after the other; each goes to its
// place in the record, a data field among them after the separator byte.
std::vector<char> joinedRecord(const TableDef& t, const char* key, const char* data) {
    const size_t keyLen = static_cast<size_t>(std::max(t.keyLength, 0));
    const size_t dataLen = static_cast<size_t>(std::max(t.dataLength, 0));
    std::vector<char> record(keyLen + dataLen + 2, '\0');
    const IndexDef* active = t.isMainTable ? nullptr : t.activeIndexDef();
    if (!active) {
        std::memcpy(record.data(), key, keyLen);
        std::memcpy(record.data() + keyLen + 1, data, dataLen);
        return record;
    }
    size_t from = 0;
    for (const std::string& member : active->memberNames) {
        const FieldDef* f = findIndex(t.recordFields, member.c_str());
        if (!f || f->length <= 0 || f->offset < 0) continue;
        const size_t length = std::min(static_cast<size_t>(f->length), keyLen - std::min(from, keyLen));
        const size_t to = static_cast<size_t>(f->offset);
        if (to + length <= record.size()) std::memcpy(record.data() + to, key + from, length);
        from += static_cast<size_t>(f->length);
    }
    return record;
}

// Owns the literal texts of a list for the time of one composition.
struct LiteralList {
    sDynaList list;
    ~LiteralList() { freeLiteralList(list); }
};

bool isWritten(const FieldDef& f) { return f.flag() != 'X' && f.flag() != 'N'; }

// A data field of the record last read that was not the server's value, handed back unchanged:
// it is left out, so that its column keeps what the server holds.
bool unchangedLossy(const TableDef& t, const FieldDef& f, const std::vector<char>& record) {
    if (f.keyOrder != 0 || f.offset < 0) return false;
    for (const LossyField& lossy : t.lossyFields) {
        if (lossy.name != f.name) continue;
        const size_t at = static_cast<size_t>(f.offset);
        return at + lossy.given.size() <= record.size() &&
               std::memcmp(record.data() + at, lossy.given.data(), lossy.given.size()) == 0;
    }
    return false;
}

// A pointer as the trace lines of the composition show it.
unsigned long address(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int32_t composeInsert(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, const char* data,
                      std::string& out, std::string* check) {
    static constexpr const char* kAppend = "MySqlForAbal::appendrecord";
    const char* tn = t.tableName.c_str();
    // The composition's own steps, at the level below every other.
    const bool steps = SqlForAbal::TraceOn(1);
    std::vector<char> record = joinedRecord(t, key, data);
    out = "INSERT INTO ";
    appendSqlName(out, t.tableName);
    out += " (";
    bool anyWritten = false;
    for (const FieldDef& f : t.recordFields) {
        if (steps) SqlForAbal::TraceF(1, "APPEND.ESITO", kAppend, numLogico, tn, "pl = 0x%04lx", address(&f));
        if (!isWritten(f)) continue;
        anyWritten = true;
        if (unchangedLossy(t, f, record)) continue;
        out += f.name;
        out += ',';
    }
    // Without a column the statement would store a row of defaults and none of the record.
    if (!anyWritten) return 5003;
    if (out.back() == ',') out.pop_back();
    out += ") VALUES (";

    if (steps)
        SqlForAbal::TraceF(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn,
                           "buffer dati = 0x%04lx length = %d (length chiave = %d, length dati = %d)",
                           address(record.data()), static_cast<int>(record.size()), t.keyLength, t.dataLength);
    LiteralList values;
    const int32_t rc =
        b.extractFieldsFromRecord(numLogico, 3, record.data(), static_cast<int32_t>(record.size()), values.list);
    if (rc != 0) return rc;
    if (check) {
        *check = "SELECT COUNT(*) FROM ";
        appendSqlName(*check, t.tableName);
        *check += " WHERE 1=1";
    }
    bool more = values.list.first();
    for (const FieldDef& f : t.recordFields) {
        if (!isWritten(f) || !more) continue;
        const auto* text = static_cast<const std::string*>(values.list.getPayload());
        if (steps) SqlForAbal::TraceF(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "pVal = %s", text->c_str());
        if (!unchangedLossy(t, f, record)) {
            out += *text;
            out += ',';
            if (check) *check += " AND " + f.name + "=" + *text;
        }
        if (steps) SqlForAbal::Trace(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "delete [] pVal");
        more = values.list.next();
    }
    if (steps) SqlForAbal::Trace(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "delete pCampi");
    if (out.back() == ',') out.pop_back();
    out += ");";
    return 0;
}

int32_t composeUpdate(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                      const char* data, std::string& out, std::string* check) {
    std::vector<char> record = joinedRecord(t, key, data);
    LiteralList values;
    const int32_t rc =
        b.extractFieldsFromRecord(numLogico, 2, record.data(), static_cast<int32_t>(record.size()), values.list);
    if (rc != 0) return rc;

    std::string where(key, keyLen);
    b.rowKey(t, where);
    // Fields of the record last read that were not the server's count only for that record.
    std::string named = where;
    rtrim(named);
    const bool sameRecord = !t.lossyFields.empty() && named == t.lossyKey;
    sqlEscape(where);

    std::string setList;
    bool more = values.list.first(), skipped = false;
    for (const FieldDef& f : t.recordFields) {
        if (!isWritten(f) || f.keyOrder != 0 || !more) continue;
        if (sameRecord && unchangedLossy(t, f, record)) {
            skipped = true;
        } else {
            setList += f.name;
            setList += '=';
            setList += *static_cast<const std::string*>(values.list.getPayload());
            setList += ',';
        }
        more = values.list.next();
    }
    if (!setList.empty() && setList.back() == ',') setList.pop_back();
    // Nothing of the record left to write: the statement still finds it, and changes nothing.
    if (setList.empty() && skipped) setList = t.keyColumnName + "=" + t.keyColumnName;

    out = "UPDATE ";
    appendSqlName(out, t.tableName);
    out += " SET ";
    out += setList;
    out += " WHERE ";
    out += t.keyColumnName;
    out += "='";
    out += where;
    out += "';";
    if (check) {
        // The record holds the values the update sets.
        *check = "SELECT COUNT(*) FROM ";
        appendSqlName(*check, t.tableName);
        *check += " WHERE " + t.keyColumnName + "='" + where + "'";
        more = values.list.first();
        for (const FieldDef& f : t.recordFields) {
            if (!isWritten(f) || f.keyOrder != 0 || !more) continue;
            if (!sameRecord || !unchangedLossy(t, f, record))
                *check += " AND " + f.name + "=" + *static_cast<const std::string*>(values.list.getPayload());
            more = values.list.next();
        }
    }
    return out.size() >= SqlForAbal::kStatementArea ? 5557 : 0;
}

void markModified(SqlForAbal& b, TableDef& t, const char* key, size_t keyLen) {
    t.modifiedKey.assign(key, keyLen);
    b.rowKey(t, t.modifiedKey);
    sqlEscape(t.modifiedKey);
    t.recordModified = true;
}

int32_t matchedRows(const std::string& info) {
    const size_t colon = info.find(':');
    if (colon == std::string::npos) return -1;
    return static_cast<int32_t>(std::clamp<int64_t>(leadingDecimal(info.c_str() + colon + 1), INT32_MIN, INT32_MAX));
}

}  // namespace records
