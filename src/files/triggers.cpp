// The server triggers that keep every index key column filled: drop, create with the key-column
// assignments or with the caller's code only, and the read-back of a table's trigger.
#include <cctype>
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "tabledef/codec.h"
#include "tabledef/structure.h"
#include "util/strutil.h"

namespace {

constexpr const char* kLoc = "SqlForAbal::ManageTriggers";

// Upper-cases a copy; each char goes through unsigned char because std::toupper is undefined for
// negative values other than EOF.
std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The caller's code, trimmed of blanks and tabs in its own buffer; never read beyond size
// bytes when size is given.
std::string takeCallerCode(char* text, int32_t size) {
    // Example: "  SET x=1;\t" with size 0 gives limit 11, begin 2 and end 10. The 8 bytes "SET
    // x=1;" move to the buffer's start and text[8] becomes '\0'.
    if (!text) return std::string();
    const size_t limit = size > 0 ? strnlen(text, static_cast<size_t>(size)) : std::strlen(text);
    size_t begin = 0, end = limit;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    const size_t length = end - begin;
    if (begin > 0) std::memmove(text, text + begin, length);
    // The buffer is terminated only when trimming shortened it. An untrimmed text of exactly size
    // bytes is never written past size.
    if (length < limit) text[length] = '\0';
    return std::string(text, length);
}

// The value of an index key column in a trigger: the member itself, or its members each
// blank-padded to their length.
std::string keyValue(const TableDef& t, const IndexDef& index) {
    // Example: members A (length 3) and B (length 2) give CONCAT(RPAD(NEW.A,3,' '), RPAD(NEW.B,2,'
    // ')), with the names as sqlName writes them. A member missing from allFields pads to 0.
    if (index.memberNames.size() == 1) return "NEW." + sqlName(index.memberNames.front());
    std::string value = "CONCAT(";
    for (size_t i = 0; i < index.memberNames.size(); ++i) {
        const std::string& member = index.memberNames[i];
        const FieldDef* f = findIndex(t.allFields, member.c_str());
        if (i > 0) value += ", ";
        value += "RPAD(NEW." + sqlName(member) + "," + std::to_string(f ? f->length : 0) + ",' ')";
    }
    value += ")";
    return value;
}

}  // namespace

// op 2 reads the table's trigger into time, event and text. op 0 drops the trigger that time and
// event name. op 1 creates it with the key-column SETs plus the caller's code. op 11 creates it
// with the caller's code only. Returns 5109 when the instance is not ready or numLogico is not
// open.
int32_t SqlForAbal::ManageTriggers(int32_t op, int32_t& time, int32_t& event, int32_t numLogico, char* text,
                                   int32_t size) {
    TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
    if (!t) {
        Trace(200, "TRIGGERS.ERROR", kLoc, numLogico, tableNameOf(numLogico),
              "Tabella chiusa o libreria non inizializzata");
        return 5109;
    }
    const std::string table = t->tableName;
    const char* tn = table.c_str();

    // Only the first row is read. Columns 1, 3 and 4 are Event, Statement and Timing in the column
    // order MySQL's SHOW TRIGGERS uses. 5011 means no row and 5116 means too few columns. 5565
    // means a timing or event outside BEFORE/AFTER and INSERT/UPDATE/DELETE.
    if (op == 2) {
        std::string sql = "SHOW TRIGGERS LIKE '" + likeLiteral(table) + "';";
        int32_t rc = dbQuery(numLogico, sql.c_str());
        if (rc == 0) {
            if (!dbFetch(numLogico)) {
                rc = 5011;
            } else if (resultColumnCount(numLogico) < 5) {
                rc = 5116;
            } else {
                const char* timing = resultColumnValue(numLogico, 4);
                const char* action = resultColumnValue(numLogico, 1);
                const char* body = resultColumnValue(numLogico, 3);
                time = timing && timing[0] == 'B' ? 0 : timing && timing[0] == 'A' ? 1 : -1;
                event = !action ? -1 : action[0] == 'I' ? 0 : action[0] == 'U' ? 1 : action[0] == 'D' ? 2 : -1;
                if (time >= 0 && event >= 0) {
                    copyToBuffer(text, size, body ? body : "");
                    rc = 0;
                } else {
                    rc = 5565;
                }
            }
            // The trigger row is no record of the table.
            dbFreeResult(numLogico);
        }
        if (rc != 0) TraceF(200, "TRIGGERS.ERROR", kLoc, numLogico, tn, "ERRORE(%d) su Get Statement", rc);
        return rc;
    }

    // Example: table ART with time 0 and event 1 gives ART_bu. Any time other than 0 reads as "a",
    // and any event other than 0 or 1 reads as "d".
    const std::string name = table + "_" + (time == 0 ? "b" : "a") + (event == 0 ? "i" : event == 1 ? "u" : "d");
    std::string sql;
    if (op == 0) {
        // A server that runs the versioned comment gets IF EXISTS, so dropping a trigger that is
        // not there is no error.
        sql = "DROP TRIGGER /*!50030 IF EXISTS */ " + sqlName(name);
    } else if (op == 1 || op == 11) {
        // This check holds for op 11 too, though op 11 adds no SETs.
        if (t->indexes.empty()) {
            Trace(200, "TRIGGERS.WARNING", kLoc, numLogico, tn, "Non esistono indici, non ha senso creare Trigger");
            return 5012;
        }
        sql = "CREATE DEFINER = 'trgdf8'@'%' TRIGGER " + sqlName(name) + " " + (time == 0 ? "BEFORE" : "AFTER") + " " +
              (event == 0   ? "INSERT"
               : event == 1 ? "UPDATE"
                            : "DELETE") +
              " ON " + sqlName(table) + " FOR EACH ROW ";
        // Counts the SETs and the caller's code. With more than one, the body is wrapped in BEGIN
        // ... END. The caller's code comes before the SETs. Example: two indexed keys and no code
        // give BEGIN  SET ...;  SET ...; END;.
        int statements = 0;
        std::string sets;
        if (op == 1) {
            for (const IndexDef& index : t->indexes) {
                // An index without members has no key column to fill.
                if (index.memberNames.empty()) continue;
                sets += "  SET NEW." + sqlName(index.name) + " = " + keyValue(*t, index) + "; ";
                ++statements;
            }
        }
        std::string body = takeCallerCode(text, size);
        if (!body.empty()) {
            ++statements;
            if (body.back() != ';') body += ";";
            if (op == 1) body += " " + sets;
        } else {
            body = sets;
        }
        // No statement at all, as with op 11 and empty code, returns 5099 and sends nothing.
        if (statements == 0) {
            Trace(501, "QUERY", kLoc, numLogico, tn, "No Trigger Code");
            return 5099;
        }
        sql += statements > 1 ? "BEGIN " + body + "END;" : body;
    } else {
        return dbExecute(numLogico, "");
    }

    // When queryCacheOn is set, the statement goes to SqlQueryCacheWrite instead of being executed
    // here.
    const int32_t rc = queryCacheOn ? SqlQueryCacheWrite(numLogico, sql.c_str()) : dbExecute(numLogico, sql.c_str());
    if (rc != 0)
        TraceF(200, "TRIGGERS.ERROR", kLoc, numLogico, tn, "ERRORE(%d) su manutenzione Trigger, query=%s", rc,
               sql.c_str());
    return rc;
}

// Only traces a warning. A missing table or a failed query ends it silently. A key column counts
// as filled when a BEFORE trigger body for the event holds NEW.column, plain or quoted, in any
// case.
void SqlForAbal::warnKeyColumnsWithoutTriggers(int32_t numLogico) {
    const TableDef* t = findTable(numLogico);
    if (!t) return;
    const std::string& table = t->tableName;
    QueryRows triggers;
    const std::string sql =
        "SELECT ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
        "EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = '" +
        sqlEscape(table.data(), table.size()) + "'";
    if (dbQueryRows(numLogico, sql.c_str(), triggers) != 0) return;
    // Does a BEFORE trigger of this event set NEW.column?
    auto fills = [&](const std::string& column, const char* event) {
        const std::string wanted = upperCase("NEW." + column);
        const std::string quoted = upperCase("NEW." + quotedName(column));
        for (const std::vector<std::string>& row : triggers.rows) {
            if (row.size() < 3 || !equalsNoCase(row[0].c_str(), "BEFORE") || !equalsNoCase(row[1].c_str(), event))
                continue;
            const std::string body = upperCase(row[2]);
            for (const std::string& name : {wanted, quoted}) {
                // Example: for column K1, a body with NEW.K10 first skips that hit because '0'
                // follows it. A later NEW.K1 followed by a blank, or by the body's end, matches.
                for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1)) {
                    const size_t end = at + name.size();
                    const char next = end < body.size() ? body[end] : ' ';
                    if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_' && next != '$') return true;
                }
            }
        }
        return false;
    };
    std::string missing;
    for (const IndexDef& index : t->indexes) {
        if (!index.hasKeyColumn || index.memberNames.empty()) continue;
        // Both events must be covered. A column that only an INSERT trigger fills is still listed.
        if (fills(index.name, "INSERT") && fills(index.name, "UPDATE")) continue;
        if (!missing.empty()) missing += ", ";
        missing += index.name;
    }
    if (!missing.empty())
        TraceF(100, "OPEN.WARNING", "SqlForAbal::warnKeyColumnsWithoutTriggers", numLogico, table.c_str(),
               "key columns that no trigger fills on insert and update: %s", missing.c_str());
}
