// Keyed search: key reduction, the search statement, the browse statements composed around a
// position, the search filter, the column restriction and the search answered from the current
// row of another logical number.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "navigation/compose.h"
#include "navigation/guard.h"
#include "tabledef/codec.h"
#include "tabledef/structure.h"
#include "util/strutil.h"

namespace {

// Code locations that the trace lines and the guard carry; kSearch keeps its own class name as
// written.
constexpr const char* kSearch = "MySqlForAbal::search";
constexpr const char* kMake = "MakeUpDownQuery";
constexpr const char* kFields = "SqlForAbal::searchFieldsSet";
constexpr const char* kOptimized = "SqlForAbal::searchOptimized";

// Statements are zero-terminated texts: a key ends at its first zero byte.
void cutAtZero(std::string& s) {
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
}

// The by-name read of the active index's column in the current row.
int32_t readKeyColumn(SqlForAbal& b, int32_t numLogico, TableDef& t, std::string& out, int32_t* found = nullptr) {
    // The checks run in this order, so a closed connection gives 5109 before a missing row (5102).
    // An index without a column in the result gives 5001, like a missing index. A null value reads
    // as an empty key. found is written only on success.
    if (!b.hasConnection()) return 5109;
    if (!b.hasCurrentRow(numLogico)) return 5102;
    if (!t.activeIndexDef()) return 5001;
    const int32_t column = b.keyColumnOf(numLogico, t);
    if (column < 0) return 5001;
    const char* value = b.resultColumnValue(numLogico, column);
    if (!value) value = "";
    const size_t n = std::strlen(value);
    // A key as long as the statement area or longer is refused with 5557, so that a statement
    // composed around it can still fit.
    if (n >= SqlForAbal::kStatementArea) return 5557;
    out.assign(value, n);
    if (found) *found = column;
    return 0;
}

// The key as the server holds it, as a literal of the connection's character set written in
// hexadecimal: a key with a character the Windows code page has not is passed on exactly, and
// the next move continues from that very key. Blank-padded to the column's width as the
// quoted form is.
std::string serverKeyLiteral(const std::string& utf8, int32_t width) {
    std::string key = utf8;
    size_t characters = 0;
    // Counts characters, not bytes: every byte that is not a UTF-8 continuation byte (10xxxxxx)
    // starts one. For example, "é" is C3 A9 and counts as 1.
    for (unsigned char c : key) characters += (c & 0xC0) != 0x80;
    // Padding is by characters. "AB" at width 3 becomes "AB ", which is then written below as
    // _utf8mb4 X'414220'.
    if (width > 0 && characters < static_cast<size_t>(width)) key.append(static_cast<size_t>(width) - characters, ' ');
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "_utf8mb4 X'";
    for (unsigned char c : key) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    out += "'";
    return out;
}

// State 1 means the filter is set but no search has used it yet. A search raises it to 2, and the
// search after that ends it. Null or empty text ends the filter.
void setFilter(TableDef& t, const char* text) {
    if (text && *text) {
        t.searchFilter = text;
        t.hasSearchFilter = true;
        t.searchFilterState = 1;
    } else {
        t.searchFilter.clear();
        t.hasSearchFilter = false;
        t.searchFilterState = 0;
    }
}

// The column restriction from a list of field names; an empty list ends it. A name that is not
// a field refuses the whole list and leaves the restriction in force as it was.
int32_t setSearchFields(SqlForAbal& b, int32_t numLogico, TableDef& t, const char* text) {
    // A main table names its record fields; any other table names all its fields.
    const std::vector<FieldDef>& source = t.isMainTable ? t.recordFields : t.allFields;
    // Marks, by position in source, the fields the list names.
    std::vector<bool> named(source.size(), false);
    // Items are split at commas and trimmed, so "A, B" names A and B. With "A,,B" only A is named.
    // A trailing comma ends the list.
    for (const char* p = text; p && *p;) {
        const char* comma = std::strchr(p, ',');
        std::string item = comma ? std::string(p, static_cast<size_t>(comma - p)) : std::string(p);
        // An empty item ends the list, even before blanks are trimmed.
        if (item.empty()) break;
        trim(item);
        const FieldDef* f = findField(source, item.c_str());
        if (!f) {
            SqlForAbal::TraceF(900, "SEARCH.FIELDS", kFields, numLogico, t.tableName.c_str(),
                               "Filter: Field '%s' does not exists", item.c_str());
            return 5001;
        }
        // The found field's position within source.
        named[static_cast<size_t>(f - source.data())] = true;
        if (!comma) break;
        p = comma + 1;
    }

    // -2 makes keyColumnOf search the result columns again, because the select list is about to
    // change.
    if (IndexDef* ix = t.activeIndexDef()) {
        ix->keyColumn.resultColumn = -2;
        ix->keyColumn.offset = 0;
    }
    // Every name was checked above, so a bad list returns before the restriction in force is
    // touched.
    t.searchFields.clear();
    t.hasSearchFields = false;
    t.forgetFillPlans();
    // An empty list rebuilds the full column list and leaves the restriction off (state 0).
    if (!text || !*text) {
        const int32_t rc = b.fillcondricerca(numLogico, false);
        t.searchFieldsActive = 0;
        return rc;
    }
    // The restriction is a copy of every field. Result positions are reset and each field that is
    // not named, not part of the key and not already flagged X or N gets "X", so fillcondricerca
    // leaves it out. Key fields always stay.
    t.searchFields = source;
    for (size_t i = 0; i < t.searchFields.size(); ++i) {
        FieldDef& copy = t.searchFields[i];
        copy.resultColumn = -2;
        copy.offset = 0;
        const char flag = copy.flag();
        if (!named[i] && copy.keyOrder <= 0 && flag != 'X' && flag != 'N') copy.sqlFlag = "X";
    }
    t.hasSearchFields = true;
    const int32_t rc = b.fillcondricerca(numLogico, true);
    if (rc != 0) return rc;
    // Becomes 1 only when the column list was rebuilt. A search then raises it to 2, as with the
    // filter.
    t.searchFieldsActive = 1;
    SqlForAbal::TraceF(900, "SEARCH.FIELDS", kFields, numLogico, t.tableName.c_str(), "Filtered fields: %s",
                       t.selectList.c_str());
    return 0;
}

// A search ends the filter and the column restriction the search before it used. True when it
// ended one of them.
bool clearUsedRestrictions(SqlForAbal& b, int32_t numLogico, TableDef& t) {
    // Only a restriction at state 2 (used by a search) is ended; one set since the last search
    // stays.
    bool cleared = false;
    if (t.searchFilterState > 1) {
        setFilter(t, nullptr);
        cleared = true;
    }
    if (t.searchFieldsActive > 1) {
        setSearchFields(b, numLogico, t, nullptr);
        cleared = true;
    }
    return cleared;
}

}  // namespace

// Gathers the key fields (keyOrder > 0, not flagged X or N, positive length) into one run of
// bytes. It stops after the first field that is cut short. For example, field A at offset 0 length
// 3 and field B at offset 5 length 2 turn "abc..de" into "abcde". If A holds "ab\0", the key
// becomes "ab".
void SqlForAbal::compactKey(const TableDef& table, std::string& key) {
    // Fields lie in record order, so every byte moves towards the front: done in place.
    size_t w = 0;
    for (const FieldDef& f : table.recordFields) {
        const char flag = f.flag();
        if (f.keyOrder <= 0 || flag == 'X' || flag == 'N' || f.length <= 0) continue;
        // The field's bytes up to a zero byte; a byte past the key reads as one.
        const size_t start = static_cast<size_t>(f.offset);
        const size_t length = static_cast<size_t>(f.length);
        // A negative offset, or one past the key's end, gives 0 bytes and so ends the key.
        const size_t there = f.offset >= 0 && start < key.size() ? std::min(length, key.size() - start) : 0;
        const void* zero = there ? std::memchr(key.data() + start, '\0', there) : nullptr;
        const size_t taken = zero ? static_cast<size_t>(static_cast<const char*>(zero) - (key.data() + start)) : there;
        if (taken) std::memmove(key.data() + w, key.data() + start, taken);
        w += taken;
        // A field cut short by a zero byte or by the key's end is the last one taken.
        if (taken < length) break;
    }
    key.resize(w);
}

int32_t SqlForAbal::keyColumnOf(int32_t numLogico, TableDef& t) {
    IndexDef* ix = t.activeIndexDef();
    if (!ix) return -1;
    FieldDef& kc = ix->keyColumn;
    const uint64_t layout = t.resultLayout;
    // The cached position is reused only when the result layout is known (non-zero), it is the
    // layout the position was found in, and the position was the one found then.
    if (kc.resultColumn >= 0 && layout != 0 && ix->keyLayout == layout && ix->keyFound == kc.resultColumn)
        return kc.resultColumn;
    const char* name = ix->name.c_str();
    int32_t column = kc.resultColumn;
    // The remembered column is checked by name first. Only when it no longer matches are all
    // result columns searched, ignoring case.
    if (column < 0 || !equalsNoCase(resultColumnName(numLogico, column), name)) {
        column = -1;
        const int32_t count = resultColumnCount(numLogico);
        for (int32_t c = 0; c < count; ++c)
            if (equalsNoCase(resultColumnName(numLogico, c), name)) {
                column = c;
                break;
            }
        // Not found leaves -2 and returns -1. keyLayout 0 then keeps the next call from taking the
        // cache.
        kc.resultColumn = column < 0 ? -2 : column;
    }
    ix->keyLayout = column < 0 ? 0 : layout;
    ix->keyFound = column;
    return column;
}

void SqlForAbal::rowKey(const TableDef& table, std::string& key) {
    // A main table's key is reduced to its key fields; any other table's key ends at its first
    // zero byte.
    if (table.isMainTable)
        compactKey(table, key);
    else
        cutAtZero(key);
}

// Builds the two browse statements around a position: the down statement (downOperator, ascending)
// and the up statement (upOperator, descending). An empty key takes the position from the current
// row's key column. Each statement is built in statementWork and swapped into place, with its
// layout recorded as selectVersion. A statement that does not fit the statement area gives 5557.
int32_t SqlForAbal::MakeUpDownQuery(int32_t numLogico, const std::string& key) {
    TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
    if (!t) return 5104;
    return navigation::guardedOp(
        "PREPARE-SQL.ERROR", kMake, numLogico, t->tableName.c_str(), "ERRORE GPF", [&]() -> int32_t {
            const std::string* value = &key;
            if (key.empty()) {
                int32_t column = -1;
                int32_t rc = readKeyColumn(*this, numLogico, *t, t->currentKey, &column);
                t->currentKeyIsLiteral = false;
                if (rc == 0) {
                    const IndexDef* ix = t->activeIndexDef();
                    const int32_t width = ix && ix->keyColumn.type == kTypeString ? ix->keyColumn.length : 0;
                    // A value the client text cannot hold exactly is taken from the server's text
                    // as a hex literal. Otherwise the value is blank-padded to the column width
                    // and escaped.
                    if (!resultColumnExact(numLogico, column)) {
                        t->currentKey = serverKeyLiteral(resultColumnServerText(numLogico, column), width);
                        t->currentKeyIsLiteral = true;
                    } else {
                        if (width > 0 && t->currentKey.size() < static_cast<size_t>(width))
                            t->currentKey.resize(static_cast<size_t>(width), ' ');
                        sqlEscape(t->currentKey);
                    }
                } else {
                    const IndexDef* ix = t->activeIndexDef();
                    TraceF(510, "PREPARE-SQL.ERROR", kMake, numLogico, t->tableName.c_str(),
                           "Errore %d in recupero valore per il campo %s", rc, ix ? ix->name.c_str() : "");
                    // On a failed read the position is forgotten and the read's code is returned.
                    t->currentKey.clear();
                    return rc;
                }
                value = &t->currentKey;
            }
            // Only a position read from the row can be a hex literal; a given key is always the
            // escaped, quoted form.
            const bool literal = value == &t->currentKey && t->currentKeyIsLiteral;
            navigation::composeBrowseSelect(statementWork, *t, t->downOperator.c_str(), *value, t->orderAsc, literal,
                                            t->readAheadSize);
            if (statementWork.size() >= kStatementArea) return 5557;
            t->downQuery.swap(statementWork);
            t->downLayout = t->selectVersion;
            // A given key is the position from now on: an end or beginning of table met later is
            // composed around it, not around a position left before.
            if (value != &t->currentKey) {
                t->currentKey = *value;
                t->currentKeyIsLiteral = false;
            }
            // The same head as the statement just made.
            navigation::composeBrowseSelect(statementWork, *t, t->upOperator.c_str(), *value, t->orderDesc, literal,
                                            t->readAheadSize, &t->downQuery);
            if (statementWork.size() >= kStatementArea) return 5557;
            t->upQuery.swap(statementWork);
            t->upLayout = t->selectVersion;
            return 0;
        });
}

int32_t SqlForAbal::search(int32_t numLogico, const char* keyBytes, size_t keyLen, int32_t qtCache) {
    // Without a table, the search still traces its key and start, then returns 5108.
    if (!keyBytes) return 5559;
    TableDef* t = findTable(numLogico);
    const char* tn = t ? t->tableName.c_str() : "";
    return navigation::guardedOp("SEARCH.ESITO", kSearch, numLogico, tn, "ERRORE GPF ****", [&]() -> int32_t {
        std::string key(keyBytes, keyLen);
        if (t) {
            t->recordModified = false;
            // Ends what the previous search used, reduces the key, drops the old browse statements
            // and resets the operators and the read-ahead.
            clearUsedRestrictions(*this, numLogico, *t);
            rowKey(*t, key);
            t->upQuery.clear();
            t->downQuery.clear();
            t->hasUpDown = true;
            t->upOperator = "<";
            t->downOperator = ">";
            t->readAheadCount = 0;
            // -32768 has no positive counterpart in 32 bits; it reads as the whole table.
            t->readAheadSize = qtCache == INT32_MIN ? navigation::kWholeTable : std::abs(qtCache);
            t->readAheadActive = false;
        }
        cutAtZero(key);
        sqlEscape(key);
        Trace(200, "SEARCH.START", kSearch, numLogico, tn, key.c_str());
        if (stato != 0 || !t) {
            Trace(200, "SEARCH.ESITO", kSearch, numLogico, tn, "ERRORE DATABASE O INDICE SBAGLIATO");
            return 5108;
        }
        if (!hasConnection()) {
            Trace(200, "SEARCH.ESITO", kSearch, numLogico, tn, "ERRORE TABELLA CHIUSA");
            return 5109;
        }
        t->currentKey = key;
        t->currentKeyIsLiteral = false;

        std::string& sql = statementWork;
        // An equality select that asks for a single row.
        navigation::composeBrowseSelect(sql, *t, "=", key, t->orderAsc, false, 1);
        if (sql.size() >= kStatementArea) return 5557;
        Trace(200, "QUERY.START", kSearch, numLogico, tn, sql.c_str());
        // Marks the filter and the column restriction as used, so that the next search ends them.
        if (t->searchFilterState > 0) t->searchFilterState = 2;
        if (t->searchFieldsActive > 0) t->searchFieldsActive = 2;

        // Only a non-negative qtCache runs the query. A negative one goes straight to the
        // not-found path.
        if (qtCache >= 0) {
            if (dbQuery(numLogico, sql.c_str()) != 0) {
                Trace(200, "QUERY.ESITO", kSearch, numLogico, tn, "ERRORE SQL !!!!");
                return 5099;
            }
            // Records the layout of this result, so that keyColumnOf can reuse a position found in
            // it.
            t->resultLayout = t->selectVersion;
            if (dbFetch(numLogico)) {
                // A found row positions the browse statements at its own key (an empty key reads
                // it from the row).
                const int32_t rc = MakeUpDownQuery(numLogico, std::string());
                if (rc == 0) {
                    Trace(200, "QUERY.ESITO", kSearch, numLogico, tn, "RECORD TROVATO");
                    return 0;
                }
                Trace(200, "QUERY.ESITO", kSearch, numLogico, tn, "RECORD TROVATO, MA ERRORE IN MKQUERY");
                return rc;
            }
        } else {
            Trace(500, "QUERY.SKIPPED", kSearch, numLogico, tn,
                  "Ottimizzazione, cache < 0 : torna Err.78 senza eseguire la query");
        }
        // A blank keeps an empty key from being taken as "read the current row". The statements'
        // result is not checked; not found gives 78.
        if (key.empty()) key = " ";
        MakeUpDownQuery(numLogico, key);
        Trace(200, "QUERY.ESITO", kSearch, numLogico, tn, "RECORD NON TROVATO");
        return 78;
    });
}

int32_t SqlForAbal::searchFilterSet(int32_t numLogico, const char* text) {
    TableDef* t = findTable(numLogico);
    // An unknown logical number gives 5564, and the filter is left as it was.
    if (!t) return 5564;
    setFilter(*t, text);
    recomposeBrowse(numLogico, *t);
    return 0;
}

int32_t SqlForAbal::searchFilterGet(int32_t numLogico, char* buffer, int32_t size) {
    TableDef* t = findTable(numLogico);
    if (!t) {
        // Even an unknown logical number writes an empty text into the buffer.
        copyToBuffer(buffer, size, "");
        return 5564;
    }
    copyToBuffer(buffer, size, t->hasSearchFilter ? t->searchFilter.c_str() : "");
    return 0;
}

int32_t SqlForAbal::searchFieldsSet(int32_t numLogico, const char* text) {
    TableDef* t = findTable(numLogico);
    if (!t) return 5564;
    const int32_t rc = setSearchFields(*this, numLogico, *t, text);
    // The browse statements are rebuilt only when the new restriction took hold.
    if (rc == 0) recomposeBrowse(numLogico, *t);
    return rc;
}

int32_t SqlForAbal::readCurrentRecord(int32_t numLogico, char* buffer, int32_t size) {
    if (TableDef* t = findTable(numLogico)) beginRecordRead(numLogico, *t);
    int32_t n = 0;
    // Fills two parts. The first fills n bytes; the second starts one byte after it, or gets null
    // and size 0 when no room is left. searchOptimized compares the first part with the key and
    // copies the second as the data.
    int32_t rc = fill_record(numLogico, true, true, buffer, size, n);
    if (rc != 0) return rc;
    int32_t unused = 0;
    const int32_t rest = size - (n + 1);
    return fill_record(numLogico, false, true, rest > 0 ? buffer + n + 1 : nullptr, std::max(rest, 0), unused);
}

int32_t SqlForAbal::searchOptimized(int32_t numLogico, int32_t numLogicoRif, const char* key, char* dati,
                                    int32_t datiSize) {
    TableDef* t = findTable(numLogico);
    // The checks run in this order: unknown table 5112, data buffer shorter than the record's data
    // 5557, then a null key or buffer 5559.
    if (!t) return 5112;
    if (datiSize < t->dataLength) return 5557;
    if (!key || !dati) return 5559;
    return navigation::guardedOp(
        "SEARCH.OPTIMIZED", kOptimized, numLogico, t->tableName.c_str(), "ERRORE GPF", [&]() -> int32_t {
            // The browse statements are rebuilt only when an ended restriction changed them.
            if (clearUsedRestrictions(*this, numLogico, *t)) recomposeBrowse(numLogico, *t);
            const size_t keyLen = static_cast<size_t>(std::max(t->keyLength, 0));
            const size_t dataLen = static_cast<size_t>(std::max(t->dataLength, 0));
            // The area holds the key, one separating byte, the data and one byte more. It starts
            // zeroed, so the strnlen calls below stay within it.
            std::vector<char> area(keyLen + dataLen + 2, '\0');
            const int32_t rc = readCurrentRecord(numLogicoRif, area.data(), static_cast<int32_t>(area.size()));
            if (rc != 0) return rc;
            // The current row of numLogicoRif answers the search only if its first keyLen bytes
            // equal the key. Otherwise the result is 78, traced only at level 900.
            if (std::memcmp(key, area.data(), keyLen) != 0) {
                if (TraceOn(900)) {
                    const std::string expected(key, strnlen(key, keyLen));
                    const std::string current(area.data(), strnlen(area.data(), keyLen));
                    TraceF(900, "SEARCH.OPTIMIZED", kOptimized, numLogico, t->tableName.c_str(),
                           "The fetched data has a different key. Expected key: '%*s', current key: '%*s'",
                           static_cast<int>(keyLen), expected.c_str(), static_cast<int>(keyLen), current.c_str());
                }
                return 78;
            }
            if (t->searchFilterState > 0) t->searchFilterState = 2;
            if (t->searchFieldsActive > 0) t->searchFieldsActive = 2;
            // The data starts one byte past the key, after the separating byte.
            std::memcpy(dati, area.data() + keyLen + 1, dataLen);
            return 0;
        });
}

bool SqlForAbal::isReadAheadOn(int32_t numLogico) {
    const TableDef* t = findTable(numLogico);
    // A read-ahead of 0 or 1 counts as off.
    return t && t->readAheadSize > 1;
}

void SqlForAbal::readAheadCounters(int32_t numLogico, int32_t* count, int32_t* size) {
    const TableDef* t = findTable(numLogico);
    // Either pointer may be null. An unknown logical number reports 0 for both.
    if (count) *count = t ? t->readAheadCount : 0;
    if (size) *size = t ? t->readAheadSize : 0;
}
