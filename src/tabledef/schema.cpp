// The CREATE TABLE text of a definition and the check of its fields against the catalogue.
#include "tabledef/schema.h"

#include <cstring>

#include "backend/MySqlForAbal.h"
#include "frame/errors.h"
#include "tabledef/codec.h"
#include "util/strutil.h"

namespace {

// Compares ASCII letters without case up to the end of prefix. A shorter text fails at its zero
// byte, which differs from the prefix character still to match, so no byte past the text's end is
// read. For example, "VARCHAR(20)" against "varchar" is true.
bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace

// Only "char" is compared with case and as a prefix, so "char(6)" and "character" give 0. "date"
// must match whole, so "datetime" gives 5. "varchar" does not start with "char", so the order of
// the tests keeps the two classes apart.
int32_t sqlTypeClassOf(const char* dataType) {
    if (!dataType) return 5;
    if (std::strncmp(dataType, "char", 4) == 0) return 0;
    if (startsWithNoCase(dataType, "varchar")) return 1;
    if (startsWithNoCase(dataType, "numeric")) return 2;
    if (std::strcmp(dataType, "date") == 0) return 3;
    return 5;
}

// A string field below 255 bytes becomes CHAR and any longer one VARCHAR: length 6 gives "CHAR(6)
// BINARY" and 300 gives "VARCHAR(300) BINARY". Every packed field gets the same DECIMAL(18,6)
// whatever its byte length, and both integer widths become INT.
std::string columnTypeText(const FieldDef& field) {
    switch (field.type) {
        case kTypeString:
            return std::string(field.length < 255 ? "CHAR" : "VARCHAR") + "(" + std::to_string(field.length) +
                   ") BINARY";
        case kTypePacked:
            return "DECIMAL(18,6)";
        case kTypeInt16:
        case kTypeInt8:
            return "INT";
        default:
            return "Type?";
    }
}

// Every missing name is gathered first, so one trace at level 900 lists them all before 5001 is
// returned. Fields flagged 'X' or 'N' are never checked.
int32_t SqlForAbal::controlloEsistenzaCampi(int32_t numLogico) {
    static constexpr const char* kLoc = "controlloEsistenzaCampi";
    TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    const char* tn = t->tableName.c_str();
    // A field counts as missing only when its column number says so; the catalogue read
    // leaves every field it finds, and every field it does not, at "not yet looked up".
    std::string missing;
    for (const FieldDef& f : t->recordFields) {
        if (f.flag() == 'X' || f.flag() == 'N') continue;
        if (f.resultColumn >= -2) continue;
        TraceF(10, "FILL-SQL.END", kLoc, numLogico, tn, "ERR_CAMPO_SQL_INESISTENTE: %s, tipo: %d, lunghezza: %d",
               f.name.c_str(), f.type, f.length);
        if (!missing.empty()) missing += ", ";
        missing += f.name;
    }
    if (missing.empty()) return 0;
    TraceF(900, "FILL-SQL", kLoc, numLogico, tn, "The following fields does not exist: %s.", missing.c_str());
    return 5001;
}

// Appends "name TYPE [constraint] DEFAULT value, " with a trailing comma and blank, which
// CreateTableInternal removes after the last column. A key field of the record (unique false) gets
// NOT NULL. An index key column, flagged 'I' and passed with unique true, gets NOT NULL UNIQUE
// KEY.
void MySqlForAbal::columnDefinitionSql(const FieldDef& field, std::string& out, bool unique, const char* defaultValue) {
    out += field.name;
    out += ' ';
    out += columnTypeText(field);
    if (field.isKey() && !unique)
        out += " NOT NULL";
    else if (field.flag() == 'I' && unique)
        out += " NOT NULL UNIQUE KEY";
    // A given default goes through sqlEscape, so a ' inside it is doubled and cannot end the
    // quoted literal. Without one, strings default to '' and every other type to 0.
    if (defaultValue) {
        std::string text(defaultValue);
        sqlEscape(text);
        out += " DEFAULT '";
        out += text;
        out += "'";
    } else {
        out += field.type == kTypeString ? " DEFAULT ''" : " DEFAULT 0";
    }
    out += ", ";
}

// Builds one CREATE TABLE statement: an auto-increment pIdx primary key, then each record field
// not flagged 'X', then one unique key column per index. An index without a key column stops the
// build with 5116 before anything is sent. creationOptions -1 is refused with 5556, and 0 adds no
// engine clause.
int32_t MySqlForAbal::CreateTableInternal(int32_t creationOptions, const char* tableName, int32_t numLogico,
                                          const char* /*struttura*/, const char* /*indice*/) {
    static constexpr const char* kLoc = "MySqlForAbal::CreateTableInternal";
    if (creationOptions == -1) return 5556;
    TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    if (!tableName) tableName = t->tableName.c_str();

    std::string sql = "CREATE TABLE ";
    sql += sqlName(tableName);
    sql += " (pIdx INTEGER UNSIGNED NOT NULL AUTO_INCREMENT, PRIMARY KEY(pIdx), ";
    for (const FieldDef& f : t->recordFields)
        if (f.flag() != 'X') columnDefinitionSql(f, sql, false, nullptr);
    for (const IndexDef& index : t->indexes) {
        if (!index.hasKeyColumn) {
            Trace(900, "CREATE.ESITO", kLoc, numLogico, tableName, "Invalid Index field");
            return 5116;
        }
        columnDefinitionSql(index.keyColumn, sql, true, "?");
    }
    // The last comma is the one written after the final column, so "... DEFAULT 0, " becomes "...
    // DEFAULT 0" before ")". With no fields and no indexes it is the comma after "PRIMARY
    // KEY(pIdx)".
    const size_t comma = sql.rfind(',');
    if (comma != std::string::npos) sql.erase(comma, 1);
    rtrim(sql);
    sql += ") DELAY_KEY_WRITE = 1";

    // Galera replicates the rows of InnoDB tables only: on a cluster node a MyISAM or Memory
    // table would hold different rows on every node.
    const char* unreplicated = creationOptions == 1 || creationOptions == 100     ? "MyISAM"
                               : creationOptions == 120 || creationOptions == 121 ? "Memory"
                                                                                  : nullptr;
    // Checked before the engine switch, so on a cluster options 1, 100, 120 and 121 give 5560 and
    // no statement is sent. Unknown options give 5560 in the switch's default.
    if (unreplicated && onCluster) {
        TraceF(200, "CREATE.ESITO", kLoc, numLogico, tableName,
               "engine %s is not replicated by the cluster: table not created (creationOptions=%d)", unreplicated,
               creationOptions);
        return 5560;
    }
    switch (creationOptions) {
        case 0:
            break;
        case 1:
        case 100:
            sql += " ENGINE=MyISAM";
            break;
        case 110:
            sql += " ENGINE=InnoDB";
            break;
        case 120:
        case 121:
            sql += " ENGINE=Memory";
            break;
        default:
            TraceF(100, "CREATE.ESITO", kLoc, numLogico, tableName, "%s (creationOptions=%d)", errorText(5560),
                   creationOptions);
            return 5560;
    }
    sql += " DEFAULT CHARSET=";
    sql += charSet;
    sql += " COLLATE ";
    sql += collation;
    sql += ";";

    Trace(100, "QUERY.SQL", kLoc, numLogico, tableName, sql.c_str());
    int32_t rc;
    // With the query cache on, the cache's own code is returned as it stands; otherwise any
    // nonzero result of dbExecute becomes 5002.
    if (queryCacheOn) {
        rc = SqlQueryCacheWrite(-1, sql.c_str());
    } else {
        rc = dbExecute(numLogico, sql.c_str()) == 0 ? 0 : 5002;
    }
    Trace(100, "CREATE.ESITO", kLoc, numLogico, tableName, errorText(rc));
    return rc;
}
