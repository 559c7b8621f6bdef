// Building a table definition from the caller's structure string and index list.
#include "tabledef/structure.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "backend/SqlForAbal.h"
#include "util/strutil.h"

namespace {

// One location text, shared by every trace of the structure parse.
constexpr const char* kLoc = "SqlForAbal::filltabledef_fromabal";

// ')' is not among these: parseIndexList cuts pieces at it, so "IDX1(A,B)" gives the name IDX1 and
// the members A and B.
bool isIndexSeparator(char c) { return c == ' ' || c == '\t' || c == '(' || c == ','; }

void cut(std::string& s, size_t maxChars) {
    if (s.size() > maxChars) s.resize(maxChars);
}

// Leading sign and digits as a decimal integer, saturated to 32 bits; no digits gives 0.
int32_t leadingInt(const std::string& token) {
    // Worked cases: "  -12x" gives -12. For "99999999999" the value stops at INT32_MAX+1 and is
    // then clamped to INT32_MAX. Negated, that same INT32_MAX+1 becomes INT32_MIN, so
    // "-2147483648" and anything below give INT32_MIN.
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t')) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > INT32_MAX) {
            value = static_cast<int64_t>(INT32_MAX) + 1;
            break;
        }
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int32_t>(value);
}

// A null or empty name matches nothing. The first match in list order wins, so a later item with
// the same name is never returned.
template <typename T, typename Match>
T* firstMatch(std::vector<T>& list, const char* name, Match match) {
    if (!name || !*name) return nullptr;
    for (T& item : list)
        if (match(item, name)) return &item;
    return nullptr;
}

// A field or index name becomes a column name in statements as it stands: letters, digits, '_'
// and '$', not starting with a digit (which the server could take for a number).
bool isColumnName(const std::string& name) { return isPlainName(name) && !(name[0] >= '0' && name[0] <= '9'); }

// Needs at least one character from `from` on: "" and "+" checked from 1 are both false.
bool isDigits(const std::string& token, size_t from = 0) {
    if (token.size() <= from) return false;
    for (size_t i = from; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9') return false;
    return true;
}

// A key order: digits after an optional sign.
bool isKeyOrder(const std::string& token) {
    // "-3" and "+12" pass; "+", "3a" and "" do not.
    return isDigits(token, !token.empty() && (token[0] == '+' || token[0] == '-') ? 1 : 0);
}

// Only blanks and commas from text on: the descriptions there hold no field.
bool noFieldsFollow(const char* text) { return text[std::strspn(text, " \t,")] == '\0'; }

bool isMember(const IndexDef& index, const std::string& fieldName) {
    for (const std::string& m : index.memberNames)
        if (equalsNoCase(m, fieldName)) return true;
    return false;
}

}  // namespace

// Returns 0 when the separator was found and cursor now points past it. Otherwise the rest, at
// most kLastTokenBytes bytes, is taken, cursor becomes null, and later calls give an empty token
// and 1. Two blanks in a row give an empty token in the middle. For "A $ 10 0" the calls give A,
// $, 10, 0 and then an empty fifth token.
int splitToken(const char*& cursor, char separator, std::string& out) {
    out.clear();
    if (!cursor) return 1;
    const char* sep = std::strchr(cursor, separator);
    if (sep && separator != '\0') {
        out.assign(cursor, static_cast<size_t>(sep - cursor));
        cursor = sep + 1;
        return 0;
    }
    out.assign(cursor, strnlen(cursor, kLastTokenBytes));
    cursor = nullptr;
    return 1;
}

// Matches a field by its SQL name when it has one, or by its own name, both without case.
FieldDef* findField(std::vector<FieldDef>& list, const char* name) {
    return firstMatch(list, name, [](const FieldDef& f, const char* n) {
        return (!f.sqlName.empty() && equalsNoCase(f.sqlName.c_str(), n)) || equalsNoCase(f.name.c_str(), n);
    });
}

// The non-const overload changes nothing in the list, so the const_cast only lends it to const
// callers.
const FieldDef* findField(const std::vector<FieldDef>& list, const char* name) {
    return findField(const_cast<std::vector<FieldDef>&>(list), name);
}

IndexDef* findIndex(std::vector<IndexDef>& list, const char* name) {
    return firstMatch(list, name, [](const IndexDef& x, const char* n) { return equalsNoCase(x.name.c_str(), n); });
}

// Unlike findField, only the field's own name is matched, never its SQL name; index members are
// looked up this way.
FieldDef* findIndex(std::vector<FieldDef>& list, const char* name) {
    return firstMatch(list, name, [](const FieldDef& f, const char* n) { return equalsNoCase(f.name.c_str(), n); });
}

const FieldDef* findIndex(const std::vector<FieldDef>& list, const char* name) {
    return findIndex(const_cast<std::vector<FieldDef>&>(list), name);
}

// Each piece up to a ')' gives one index: its first token, cut to kFieldNameWidth-1 characters, is
// the name and the rest are members. "A(X,Y)B(Z)" gives A with X and Y, then B with Z. A piece of
// length zero, as at the end of the string or right after another ')', ends the list.
void parseIndexList(const char* indici, std::vector<IndexDef>& out) {
    out.clear();
    const char* p = indici ? indici : "";
    for (;;) {
        const char* close = std::strchr(p, ')');
        size_t pieceLen = close ? static_cast<size_t>(close - p) : std::strlen(p);
        if (pieceLen == 0) break;

        IndexDef index;
        bool named = false;
        size_t i = 0;
        while (i < pieceLen) {
            while (i < pieceLen && isIndexSeparator(p[i])) ++i;
            size_t start = i;
            while (i < pieceLen && !isIndexSeparator(p[i])) ++i;
            // Only separators were left in the piece.
            if (i == start) break;
            std::string token(p + start, i - start);
            if (!named) {
                cut(token, kFieldNameWidth - 1);
                index.name = std::move(token);
                named = true;
            } else {
                index.memberNames.push_back(std::move(token));
            }
        }
        // A piece of separators only (say a blank after the last ")") names no index.
        if (named) out.push_back(std::move(index));
        if (!close) break;
        p = close + 1;
    }
}

// Only "N" is also taken in lower case; any other token, including a lower-case variant of the
// others, gives kTypeUnknown.
int32_t fieldTypeFromToken(const std::string& token) {
    if (token == "$") return kTypeString;
    if (token == "N" || token == "n") return kTypePacked;
    if (token == "%") return kTypeInt16;
    if (token == "#") return kTypeInt8;
    return kTypeUnknown;
}

// Turns a final ';' into ',' so that the last description ends with the comma the field loop looks
// for. An empty string, or one ending in neither mark, gives false and is left trimmed.
bool prepareStructureString(std::string& struttura) {
    trim(struttura);
    if (struttura.empty()) return false;
    char& last = struttura.back();
    if (last != ';' && last != ',') return false;
    last = ',';
    return true;
}

// Rebuilds the definition from scratch: the field lists, lengths and active index are reset and
// the index list is parsed again. The index named by indice must exist, or 5116 follows. Each
// description then gets its offset, and every index gets its string key column. Any refusal
// returns early and leaves the definition partly rebuilt.
int32_t SqlForAbal::filltabledef_fromabal(int32_t numLogico, const char* struttura, const char* indici,
                                          const char* indice, int32_t bMainTable) {
    TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    const char* tn = t->tableName.c_str();

    t->keyLength = 0;
    t->dataLength = 0;
    if (!struttura) struttura = "";
    Trace(200, "FILL-ABAL.START", kLoc, numLogico, tn, struttura);

    const bool indexGiven = indice && *indice;
    if (!indexGiven) Trace(900, "FILL-ABAL.INDEX", kLoc, numLogico, tn, "Indice da usare non specificato");

    t->recordFields.clear();
    t->allFields.clear();
    t->forgetFillPlans();
    t->activeIndex = -1;
    parseIndexList(indici, t->indexes);

    // Index names become key columns, named in statements as they stand.
    for (size_t i = 0; i < t->indexes.size(); ++i)
        if (!isColumnName(t->indexes[i].name)) {
            TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn,
                   "Indice %d '%s': nome non valido, solo lettere, cifre, '_' e '$', non una cifra all'inizio",
                   static_cast<int>(i) + 1, t->indexes[i].name.c_str());
            return 5116;
        }

    IndexDef* active = indexGiven ? findIndex(t->indexes, indice) : nullptr;
    if (!active) {
        TraceF(900, "FILL-ABAL.INDEX", kLoc, numLogico, tn, "Indice %s non trovato", indice ? indice : "(null)");
        return 5116;
    }
    // The active index is kept as a position. This function never resizes indexes after this
    // point, so the position stays valid.
    t->activeIndex = static_cast<int32_t>(active - t->indexes.data());

    // Field descriptions, each ended by ","; text after the last "," is not a field.
    int64_t runningOffset = 0;
    // Worked layout: key field A (length 6, order 1) gets offset 0. A data field B (length 10,
    // order 0) then gets offset 7 after the separator byte at 6. The sums are keyLength 6 and
    // dataLength 10.
    int32_t previousKeyOrder = 1;  // so that a record without key fields starts at offset 1
    int32_t counter = 0;
    int32_t number = 0;    // of the description, from 1
    int32_t position = 0;  // of its first character in the structure string, from 1
    bool keyFieldSeen = false;
    std::string description, nome, tipo, len, keyo, sql4;
    // A description that would lose fields or store them wrongly is refused, naming its place.
    auto refuse = [&](int32_t code, const char* why) {
        TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn, "Campo %d, carattere %d ('%s'): %s", number, position,
               description.c_str(), why);
        return code;
    };
    for (const char* p = struttura;;) {
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        ++number;
        // Position is 1-based and clamped, so a very long structure string cannot overflow it.
        position = static_cast<int32_t>(std::min<ptrdiff_t>(p - struttura, INT32_MAX - 1)) + 1;
        description.assign(p, std::min(static_cast<size_t>(comma - p), kMaxDescriptionLength));
        p = comma + 1;

        Trace(10, "FILL-ABAL.SPLIT", kLoc, numLogico, tn, description.c_str());
        trim(description);
        if (description.empty()) {
            // Blank descriptions at the end (", ;") hold no field; one before others would drop them.
            if (noFieldsFollow(p)) break;
            return refuse(5559, "descrizione vuota, i campi seguenti andrebbero persi");
        }
        // A ';' left inside a description means it was used where a ',' belongs, so two fields
        // would be read as one.
        if (description.find(';') != std::string::npos) return refuse(5559, "punto e virgola al posto di una virgola");
        const char* cursor = description.c_str();
        splitToken(cursor, ' ', nome);
        splitToken(cursor, ' ', tipo);
        splitToken(cursor, ' ', len);
        splitToken(cursor, ' ', keyo);
        splitToken(cursor, ' ', sql4);
        // The tokens are judged whole, before they are cut to their widths.
        if (nome.empty() || tipo.empty() || len.empty() || keyo.empty())
            return refuse(5559, description.find("  ") != std::string::npos
                                    ? "due spazi di seguito, i campi seguenti andrebbero persi"
                                    : "servono nome, tipo, larghezza e ordine di chiave");
        if (!isDigits(len)) return refuse(5559, "larghezza non numerica");
        if (!isKeyOrder(keyo)) return refuse(5559, "ordine di chiave non numerico");
        if (!isColumnName(nome))
            return refuse(5116, "nome di campo non valido, solo lettere, cifre, '_' e '$', non una cifra all'inizio");
        cut(nome, kMaxNameTokenLength);
        cut(sql4, kMaxNameTokenLength);
        cut(tipo, kMaxShortTokenLength);
        cut(len, kMaxShortTokenLength);
        cut(keyo, kMaxShortTokenLength);
        TraceF(0, "FILL-ABAL.SPLITTED", kLoc, numLogico, tn, "nome=%s, tipo=%s, len=%s, keyo=%s, 4sql=%s", nome.c_str(),
               tipo.c_str(), len.c_str(), keyo.c_str(), sql4.c_str());

        // The name was already checked whole and cut once for the trace; this second cut fits it
        // to the stored field name width.
        cut(nome, kFieldNameWidth - 1);
        // An empty fifth token gives "=", "x" and "n" give "X" and "N", and any other token is
        // kept up to kSqlFlagWidth-1 characters. "X" fields are left out of CREATE TABLE, and "X"
        // and "N" fields out of the column check.
        std::string flag;
        if (sql4.empty())
            flag = "=";
        else if (sql4 == "x")
            flag = "X";
        else if (sql4 == "n")
            flag = "N";
        else
            flag = sql4.substr(0, kSqlFlagWidth - 1);

        // A repeated name is looked up among recordFields only. When found there, the earlier
        // entry is overwritten in place and nothing is appended to either list.
        FieldDef* existing = findField(t->recordFields, nome.c_str());
        FieldDef fresh;
        FieldDef& f = existing ? *existing : fresh;
        Trace(10, "FILL-ABAL.ADDING", kLoc, numLogico, tn, nome.c_str());
        f.name = nome;
        f.sqlFlag = flag;
        f.length = std::max(0, leadingInt(len));
        // A key order below 0 marks a data field, as 0 does: kept as 0, every part of the library
        // takes the field for the data field it is.
        f.keyOrder = std::max(0, leadingInt(keyo));

        // A main table lays out every field. Otherwise only members of the active index get an
        // offset, count in the lengths and enter recordFields; every new field still enters
        // allFields.
        const bool takesPart = bMainTable != 0 || isMember(*active, f.name);
        if (takesPart && f.keyOrder > 0) keyFieldSeen = true;
        if (takesPart) {
            if (previousKeyOrder > 0 && f.keyOrder <= 0) runningOffset += 1;  // the separator byte
            // Checked in 64 bits before the offset is narrowed to 32, so a huge length is refused
            // rather than wrapped.
            if (runningOffset + f.length > kMaxRecordLength) {
                TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn, "Campo '%s': record oltre %lld byte",
                       f.name.c_str(), static_cast<long long>(kMaxRecordLength));
                return 5559;
            }
            f.offset = static_cast<int32_t>(runningOffset);
            runningOffset += f.length;
            previousKeyOrder = f.keyOrder;
            if (f.keyOrder > 0)
                t->keyLength += f.length;
            else
                t->dataLength += f.length;
        }
        f.type = fieldTypeFromToken(tipo);

        if (!existing) {
            if (takesPart) t->recordFields.push_back(fresh);
            t->allFields.push_back(std::move(fresh));
            ++counter;
            const FieldDef& added = t->allFields.back();
            TraceF(10, "FILL-ABAL.1FIELD", kLoc, numLogico, tn, "[FIELD#%d] %s => %c, offset=%d, len=%d", counter,
                   added.name.c_str(), added.flag(), added.offset, added.length);
        }
    }

    // The key column of every index: a string column as long as its members together.
    int errors = 0;
    // Members are looked up in allFields by their plain name. Missing ones are each traced and
    // counted, so all of them are reported before 5116.
    for (IndexDef& index : t->indexes) {
        for (const std::string& member : index.memberNames) {
            const FieldDef* f = findIndex(t->allFields, member.c_str());
            if (!f) {
                TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn, "Indice Abal '%s' - Campo '%s' NON TROVATO",
                       index.name.c_str(), member.c_str());
                ++errors;
                continue;
            }
            // The key column is created on the first member found: a string column named like the
            // index and flagged 'I', whose length is then the sum of its members.
            if (!index.hasKeyColumn) {
                index.hasKeyColumn = true;
                index.keyColumn = FieldDef{};
                index.keyColumn.sqlFlag = "I";
                index.keyColumn.name = index.name;
                index.keyColumn.type = kTypeString;
                index.keyColumn.length = 0;
            }
            if (f->type != kTypeString) {
                TraceF(900, "FILL-ABAL.INDEX", kLoc, numLogico, tn,
                       "Costruzione Indice %s: il campo %s deve essere stringa", index.name.c_str(), member.c_str());
                return 5116;
            }
            if (static_cast<int64_t>(index.keyColumn.length) + f->length > kMaxRecordLength) {
                TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn, "Indice Abal '%s': chiave oltre %lld byte",
                       index.name.c_str(), static_cast<long long>(kMaxRecordLength));
                return 5559;
            }
            index.keyColumn.length += f->length;
            // Each segment packs the member's length in the high 16 bits and its offset, masked to
            // 16 bits, in the low ones. Length 6 at offset 7 gives 0x00060007.
            index.segments.push_back(static_cast<int32_t>((static_cast<uint32_t>(f->length) << 16) |
                                                          (static_cast<uint32_t>(f->offset) & 0xFFFFu)));
            TraceF(10, "FILL-ABAL.INDEX", kLoc, numLogico, tn, "Aggiunto Indice Abal '%s' - '%s'", index.name.c_str(),
                   index.keyColumn.name.c_str());
        }
    }
    if (errors) return 5116;

    // A main table is found, changed and deleted by its key: a record without key fields (a key
    // order of 0 on the key field) would take the key from the data part.
    if (bMainTable != 0 && !keyFieldSeen) {
        const IndexDef& ix = t->indexes[t->activeIndex];
        TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn,
               "Nessun campo chiave: ordine di chiave 0 su ogni campo, anche su '%s' dell'indice '%s'",
               ix.memberNames.empty() ? "" : ix.memberNames.front().c_str(), ix.name.c_str());
        return 5116;
    }

    // For an index-only view the loop's sums are replaced: keyLength becomes the total of the
    // active index's members and dataLength 0.
    t->isMainTable = bMainTable != 0;
    if (!t->isMainTable) {
        // An index-only view: the record is the active index's members only.
        int64_t keyLength = 0;
        for (const std::string& member : t->indexes[t->activeIndex].memberNames)
            if (const FieldDef* f = findIndex(t->allFields, member.c_str())) keyLength += f->length;
        if (keyLength > kMaxRecordLength) {
            TraceF(900, "FILL-ABAL.ERROR", kLoc, numLogico, tn, "Indice Abal '%s': chiave oltre %lld byte",
                   t->indexes[t->activeIndex].name.c_str(), static_cast<long long>(kMaxRecordLength));
            return 5559;
        }
        t->keyLength = static_cast<int32_t>(keyLength);
        t->dataLength = 0;
    }

    Trace(200, "FILL-ABAL.END", kLoc, numLogico, tn, "");
    return 0;
}
