#include "records/compose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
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
void joinRecord(const TableDef& t, const char* key, const char* data, std::vector<char>& record) {
    const size_t keyLen = static_cast<size_t>(std::max(t.keyLength, 0));
    const size_t dataLen = static_cast<size_t>(std::max(t.dataLength, 0));
    record.assign(keyLen + dataLen + 2, '\0');
    const IndexDef* active = t.isMainTable ? nullptr : t.activeIndexDef();
    if (!active) {
        std::memcpy(record.data(), key, keyLen);
        std::memcpy(record.data() + keyLen + 1, data, dataLen);
        return;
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
}

bool isWritten(const FieldDef& f) { return f.flag() != 'X' && f.flag() != 'N'; }

// A data field of the record last read that was not the server's value, handed back unchanged:
// it is left out, so that its column keeps what the server holds.
bool unchangedLossy(const TableDef& t, const FieldDef& f, const std::vector<char>& record) {
    if (t.lossyFields.empty() || f.keyOrder != 0 || f.offset < 0) return false;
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

// Each written field (neither "X" nor "N") of the record with its literal, in record order;
// dataOnly: the data fields only, as the literals of an update were taken.
template <typename Each>
void forEachLiteral(const TableDef& t, const SqlForAbal::LiteralTexts& literals, bool dataOnly, Each&& each) {
    size_t next = 0;
    for (const FieldDef& f : t.recordFields) {
        if (!isWritten(f) || (dataOnly && f.keyOrder != 0) || next >= literals.count) continue;
        each(f, literals.texts[next++]);
    }
}

// The literals go straight into the statement unless a trace line shows them one by one or a
// field read inexactly may have to be left out.
bool literalsInPlace(const TableDef& t) { return !SqlForAbal::TraceOn(0) && t.lossyFields.empty(); }

// The literals of the statement last composed in work, taken now when it wrote them in place.
const SqlForAbal::LiteralTexts& takenLiterals(SqlForAbal& b, int32_t numLogico, int32_t partsMask,
                                              SqlForAbal::RecordWork& work) {
    if (!work.literalsTaken) {
        b.extractLiterals(numLogico, partsMask, work.record.data(), static_cast<int32_t>(work.record.size()),
                          work.literals);
        work.literalsTaken = true;
    }
    return work.literals;
}

}  // namespace

int32_t composeInsert(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, const char* data,
                      SqlForAbal::RecordWork& work) {
    static constexpr const char* kAppend = "MySqlForAbal::appendrecord";
    const char* tn = t.tableName.c_str();
    // The composition's own steps, at the level below every other.
    const bool steps = SqlForAbal::TraceOn(1);
    joinRecord(t, key, data, work.record);
    const std::vector<char>& record = work.record;
    std::string& out = work.statement;
    // The head is written in place, in room made once for every name.
    static constexpr std::string_view kInsert = "INSERT INTO ", kOpen = " (", kValues = ") VALUES (";
    const std::string& table = t.tableName.inStatements();
    size_t room = kInsert.size() + table.size() + kOpen.size() + kValues.size();
    for (const FieldDef& f : t.recordFields) room += f.name.size() + 1;
    out.resize(room);
    char* w = out.data();
    auto put = [&w](std::string_view text) {
        std::memcpy(w, text.data(), text.size());
        w += text.size();
    };
    put(kInsert);
    put(table);
    put(kOpen);
    bool anyWritten = false;
    for (const FieldDef& f : t.recordFields) {
        if (steps) SqlForAbal::TraceF(1, "APPEND.ESITO", kAppend, numLogico, tn, "pl = 0x%04lx", address(&f));
        if (!isWritten(f)) continue;
        anyWritten = true;
        if (unchangedLossy(t, f, record)) continue;
        put(f.name);
        *w++ = ',';
    }
    // Without a column the statement would store a row of defaults and none of the record.
    if (!anyWritten) {
        out.resize(static_cast<size_t>(w - out.data()));
        return 5003;
    }
    if (w[-1] == ',') --w;
    put(kValues);
    out.resize(static_cast<size_t>(w - out.data()));

    work.literalsTaken = !literalsInPlace(t);
    if (!work.literalsTaken) {
        const int32_t rc =
            b.appendLiterals(numLogico, 3, record.data(), static_cast<int32_t>(record.size()), false, out);
        if (rc != 0) return rc;
        if (out.back() == ',') out.pop_back();
        out += ");";
        return 0;
    }
    if (steps)
        SqlForAbal::TraceF(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn,
                           "buffer dati = 0x%04lx length = %d (length chiave = %d, length dati = %d)",
                           address(record.data()), static_cast<int>(record.size()), t.keyLength, t.dataLength);
    const int32_t rc =
        b.extractLiterals(numLogico, 3, record.data(), static_cast<int32_t>(record.size()), work.literals);
    if (rc != 0) return rc;
    forEachLiteral(t, work.literals, false, [&](const FieldDef& f, const std::string& text) {
        if (steps) SqlForAbal::TraceF(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "pVal = %s", text.c_str());
        if (!unchangedLossy(t, f, record)) {
            out += text;
            out += ',';
        }
        if (steps) SqlForAbal::Trace(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "delete [] pVal");
    });
    if (steps) SqlForAbal::Trace(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "delete pCampi");
    if (out.back() == ',') out.pop_back();
    out += ");";
    return 0;
}

void composeInsertCheck(SqlForAbal& b, int32_t numLogico, const TableDef& t, SqlForAbal::RecordWork& work,
                        std::string& check) {
    check = "SELECT COUNT(*) FROM ";
    check += t.tableName.inStatements();
    check += " WHERE 1=1";
    forEachLiteral(t, takenLiterals(b, numLogico, 3, work), false, [&](const FieldDef& f, const std::string& text) {
        if (!unchangedLossy(t, f, work.record)) check += " AND " + f.name + "=" + text;
    });
}

namespace {

// The key column's value a caller's key names, quoted for the statement; sameRecord: the
// record last read is that record (its unexact fields count only for it).
void updateKey(SqlForAbal& b, const TableDef& t, const char* key, size_t keyLen, bool& sameRecord, std::string& where) {
    where.assign(key, keyLen);
    b.rowKey(t, where);
    if (t.lossyFields.empty()) {
        sameRecord = false;
    } else {
        std::string named = where;
        rtrim(named);
        sameRecord = named == t.lossyKey;
    }
    sqlEscape(where);
}

}  // namespace

int32_t composeUpdate(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                      const char* data, SqlForAbal::RecordWork& work) {
    joinRecord(t, key, data, work.record);
    const std::vector<char>& record = work.record;
    std::string& out = work.statement;
    out = "UPDATE ";
    out += t.tableName.inStatements();
    out += " SET ";
    const size_t setStart = out.size();
    work.literalsTaken = !literalsInPlace(t);
    const int32_t rc =
        work.literalsTaken
            ? b.extractLiterals(numLogico, 2, record.data(), static_cast<int32_t>(record.size()), work.literals)
            : b.appendLiterals(numLogico, 2, record.data(), static_cast<int32_t>(record.size()), true, out);
    if (rc != 0) return rc;

    bool sameRecord = false;
    std::string& where = work.key;
    updateKey(b, t, key, keyLen, sameRecord, where);

    bool skipped = false;
    if (work.literalsTaken)
        forEachLiteral(t, work.literals, true, [&](const FieldDef& f, const std::string& text) {
            if (sameRecord && unchangedLossy(t, f, record)) {
                skipped = true;
                return;
            }
            out += f.name;
            out += '=';
            out += text;
            out += ',';
        });
    if (out.size() > setStart && out.back() == ',') out.pop_back();
    // Nothing of the record left to write: the statement still finds it, and changes nothing.
    if (out.size() == setStart && skipped) {
        out += t.keyColumnName;
        out += '=';
        out += t.keyColumnName;
    }
    out += " WHERE ";
    out += t.keyColumnName;
    out += "='";
    out += where;
    out += "';";
    return out.size() >= SqlForAbal::kStatementArea ? 5557 : 0;
}

void composeUpdateCheck(SqlForAbal& b, int32_t numLogico, const TableDef& t, const char* key, size_t keyLen,
                        SqlForAbal::RecordWork& work, std::string& check) {
    bool sameRecord = false;
    std::string where;
    updateKey(b, t, key, keyLen, sameRecord, where);
    // The record holds the values the update sets.
    check = "SELECT COUNT(*) FROM ";
    check += t.tableName.inStatements();
    check += " WHERE " + t.keyColumnName + "='" + where + "'";
    forEachLiteral(t, takenLiterals(b, numLogico, 2, work), true, [&](const FieldDef& f, const std::string& text) {
        if (!sameRecord || !unchangedLossy(t, f, work.record)) check += " AND " + f.name + "=" + text;
    });
}

void markModified(TableDef& t, const std::string& quotedKey) {
    t.modifiedKey = quotedKey;
    t.recordModified = true;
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
