// Schema changes around an open logical number or a named table: rename, drop, and the
// creation and removal of indexes.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "util/strutil.h"

namespace {

constexpr size_t kIndexNameChars = 16;

// The checks rename and drop share, in their order; 0 when the operation may go on.
int32_t commonChecks(SqlForAbal& b, int32_t numLogico, SqlForAbal::Literal tag, SqlForAbal::Literal loc, bool rename) {
    TableDef* t = b.findTable(numLogico);
    if (!t) {
        SqlForAbal::Trace(900, tag, loc, numLogico, "", "numLogico non aperto");
        return 5112;
    }
    const std::string name = t->tableName;
    if (b.logicalFiles.first()) {
        do {
            int32_t other = 0;
            auto* entry = static_cast<TableDef*>(b.logicalFiles.getPayload());
            if (!b.logicalFiles.getUserIdx(other) || other == numLogico || !entry || entry->tableName != name) continue;
            if (rename)
                SqlForAbal::TraceF(900, tag.text, loc.text, numLogico, name.c_str(),
                                   "tabella ancora aperta con numLogico = %d", other);
            else
                SqlForAbal::Trace(900, tag, loc, numLogico, name.c_str(), "tabella ancora aperta con altro numLogico");
            return 5110;
        } while (b.logicalFiles.next());
    }
    if (b.stato != 0) {
        SqlForAbal::Trace(200, tag, loc, numLogico, name.c_str(), "ERRORE, CLASSE NON INIZIALIZZATA");
        return 5104;
    }
    if (!b.hasConnection()) {
        SqlForAbal::Trace(200, tag, loc, numLogico, name.c_str(), "ERRORE, IMPOSSIBILE CONNETTERSI");
        return 5107;
    }
    return 0;
}

void dropKeyTriggers(SqlForAbal& b, int32_t numLogico) {
    for (int32_t event = 0; event <= 1; ++event) {
        int32_t time = 0, ev = event;
        b.ManageTriggers(0, time, ev, numLogico, nullptr, 0);
    }
}

// The statements that made the table's BEFORE INSERT and BEFORE UPDATE triggers, as the server
// keeps them; none for a trigger that is not there.
std::vector<std::string> keyTriggerStatements(SqlForAbal& b, int32_t numLogico) {
    std::vector<std::string> out;
    const std::string table = b.tableNameOf(numLogico);
    for (const char* suffix : {"_bi", "_bu"}) {
        SqlForAbal::QueryRows shown;
        const std::string sql = "SHOW CREATE TRIGGER " + sqlName(table + suffix);
        if (b.dbQueryRows(numLogico, sql.c_str(), shown) == 0 && !shown.rows.empty() && shown.rows[0].size() > 2)
            out.push_back(shown.rows[0][2]);
    }
    return out;
}

bool isItemBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int32_t SqlForAbal::renametable(int32_t numLogico, const char* newName) {
    static constexpr const char* kTag = "RENAMETABLE.ESITO";
    static constexpr const char* kLoc = "SqlForAbal::renametable";
    try {
        int32_t rc = commonChecks(*this, numLogico, kTag, kLoc, true);
        if (rc != 0) return rc;
        TableDef* t = findTable(numLogico);
        const std::string oldName = t->tableName;
        if (!newName || !*newName) {
            Trace(200, kTag, kLoc, numLogico, oldName.c_str(), "ERRORE, nuovo nome mancante");
            return 5559;
        }
        const std::string newTable = newName;
        if (tableExists(newName) == 1) {
            TraceF(900, kTag, kLoc, numLogico, oldName.c_str(), "tabella %s esiste già", newName);
            return 5110;
        }
        // The first index is the one named after the table: it and its key column follow the
        // name. Without a key column there is nothing to rename, and nothing is touched.
        IndexDef* first = !t->indexes.empty() ? &t->indexes.front() : nullptr;
        if (!first || !first->hasKeyColumn) {
            TraceF(900, kTag, kLoc, numLogico, oldName.c_str(), "Invalid Index field %s -> %s", oldName.c_str(),
                   newName);
            return 5116;
        }
        const std::string oldColumn = first->keyColumn.name;
        const std::string newColumn = newTable.substr(0, kIndexNameChars);
        FieldDef renamedColumn = first->keyColumn;
        renamedColumn.name = newColumn;
        std::string definition;
        columnDefinitionSql(renamedColumn, definition, true, "?");
        definition.erase(0, std::min(definition.size(), newColumn.size() + 1));
        if (definition.size() >= 2 && definition.compare(definition.size() - 2, 2, ", ") == 0)
            definition.erase(definition.size() - 2);
        // The column's unique index follows it by itself; declaring it again would add one more
        // unique index at every rename.
        const size_t unique = definition.find(" UNIQUE KEY");
        if (unique != std::string::npos) definition.erase(unique, std::strlen(" UNIQUE KEY"));

        // The triggers are named after the table and fill its key columns: they are dropped for
        // the rename and made again for the new name. Until the rename is through, the table's own
        // triggers are kept as they were, to be put back should it fail.
        const std::vector<std::string> triggers = keyTriggerStatements(*this, numLogico);
        dropKeyTriggers(*this, numLogico);
        auto undo = [&](bool renamed) {
            if (renamed) {
                const std::string back = "RENAME TABLE " + sqlName(newTable) + " TO " + sqlName(oldName) + ";";
                if (dbExecute(numLogico, back.c_str()) != 0) return;
            }
            for (const std::string& trigger : triggers)
                if (dbExecute(numLogico, trigger.c_str()) != 0)
                    Trace(200, "TRIGGERS.ERROR", kLoc, numLogico, oldName.c_str(), trigger.c_str());
        };
        const std::string rename = "RENAME TABLE " + sqlName(oldName) + " TO " + sqlName(newTable) + ";";
        rc = dbExecute(numLogico, rename.c_str());
        if (rc != 0) {
            Trace(900, kTag, kLoc, numLogico, oldName.c_str(), "errore rinominando al tabella");
            undo(false);
            return rc;
        }

        const std::string alter = "ALTER TABLE " + sqlName(newTable) + " " + " CHANGE COLUMN " + sqlName(oldColumn) +
                                  " " + sqlName(newColumn) + " " + definition + "; ";
        Trace(200, "RENAMETABLE.QUERY", kLoc, numLogico, oldName.c_str(), alter.c_str());
        rc = dbExecute(numLogico, alter.c_str());
        if (rc != 0) {
            Trace(200, kTag, kLoc, numLogico, oldName.c_str(), "ERRORE SQL");
            undo(true);
            return rc;
        }

        first->name = newColumn;
        first->keyColumn.name = newColumn;
        t->tableName = newTable;
        TableExistsCacheUpdate(oldName.c_str(), 0, true);
        TableExistsCacheUpdate(newTable.c_str(), 1, true);
        // The active index may be the renamed one: its key column name feeds every statement.
        fillcondricerca(numLogico, t->searchFieldsActive > 0 && t->hasSearchFields);
        for (int32_t event = 0; event <= 1; ++event) {
            int32_t time = 0, ev = event;
            ManageTriggers(1, time, ev, numLogico, nullptr, 0);
        }
        // Records this client locked stay locked under the table's new name.
        moveLocksToNewName(numLogico, oldName, newTable);
        TraceF(200, kTag, kLoc, numLogico, newTable.c_str(), "%s -> %s OK", oldName.c_str(), newTable.c_str());
        return 0;
    } catch (...) {
        Trace(200, kTag, kLoc, numLogico, "", "ERRORE GPF");
        return 5555;
    }
}

int32_t SqlForAbal::droptable(int32_t numLogico) {
    static constexpr const char* kTag = "DROPTABLE.ESITO";
    static constexpr const char* kLoc = "SqlForAbal::droptable";
    try {
        int32_t rc = commonChecks(*this, numLogico, kTag, kLoc, false);
        if (rc != 0) return rc;
        const std::string name = findTable(numLogico)->tableName;
        // The number is closed with the table: its record locks go first, or nothing happens.
        rc = releaseLocksOnClose(numLogico);
        if (rc != 0) return rc;

        dropKeyTriggers(*this, numLogico);
        const std::string sql = "DROP TABLE IF EXISTS " + sqlName(name) + ";";
        Trace(200, "DROPTABLE.QUERY", kLoc, numLogico, name.c_str(), sql.c_str());
        rc = dbExecute(numLogico, sql.c_str());
        if (rc != 0) {
            Trace(200, kTag, kLoc, numLogico, name.c_str(), "ERRORE SQL");
            return rc == 5099 ? 5005 : rc;
        }
        TableExistsCacheUpdate(name.c_str(), 0, true);
        rc = closetable(numLogico);
        if (rc != 0) {
            Trace(200, kTag, kLoc, numLogico, name.c_str(), "ERRORE IN: close(numLogico)");
            return rc;
        }
        Trace(200, kTag, kLoc, numLogico, name.c_str(), "OK");
        return 0;
    } catch (...) {
        Trace(200, kTag, kLoc, numLogico, "", "ERRORE GPF");
        return 5555;
    }
}

int32_t SqlForAbal::createindex(const char* tableName, const char* indexName, char* fieldList) {
    static constexpr const char* kLoc = "SqlForAbal::createindex";
    try {
        if (!tableName || !indexName || !fieldList) {
            Trace(200, "CREATEINDEX.ESITO", kLoc, -1, "",
                  "ERRORE, uno o più parametri è nullo: NomeTabella,NomeIndice,Campi");
            return 5559;
        }
        if (stato != 0) {
            Trace(200, "CREATE.INDEX", kLoc, -1, tableName, "ERRORE, CLASSE NON INIZIALIZZATA");
            return 5104;
        }
        if (!hasConnection()) {
            Trace(200, "CREATE.INDEX", kLoc, -1, tableName, "ERRORE IMPOSSIBILE ACCEDERE AL DATABASE");
            return 5100;
        }
        // Items in the structure-string form: the first word names the field, the fifth is its
        // SQL flag; fields not kept on the server have no column to index.
        std::string names;
        const std::string list = fieldList;
        size_t start = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            const std::string item = list.substr(start, comma - start);
            start = comma + 1;
            std::string words[5];
            int count = 0;
            for (size_t i = 0; i < item.size() && count < 5;) {
                while (i < item.size() && isItemBlank(item[i])) ++i;
                size_t j = i;
                while (j < item.size() && !isItemBlank(item[j])) ++j;
                if (j > i) words[count++] = item.substr(i, j - i);
                i = j;
            }
            if (words[0].empty()) continue;
            const char flag = words[4].empty() ? '\0' : words[4][0];
            if (flag == 'x' || flag == 'X' || flag == 'n' || flag == 'N') continue;
            if (!names.empty()) names += ", ";
            names += sqlName(words[0]);
        }
        std::string sql;
        createIndexSql(tableName, indexName, names.c_str(), sql);
        return dbExecute(-1, sql.c_str());
    } catch (...) {
        Trace(200, "CREATEINDEX.ESITO", kLoc, -1, "", "ERRORE GPF ***");
        return 5555;
    }
}

int32_t SqlForAbal::dropindex(const char* tableName, const char* indexName) {
    static constexpr const char* kLoc = "SqlForAbal::dropindex";
    try {
        if (!tableName || !indexName) {
            Trace(200, "DROPINDEX.ESITO", kLoc, -1, "",
                  "ERRORE, uno o più parametri è nullo: NomeTabella,NomeIndice,Campi");
            return 5559;
        }
        if (stato != 0) {
            Trace(200, "DROP.INDEX", kLoc, -1, tableName, "ERRORE, CLASSE NON INIZIALIZZATA");
            return 5104;
        }
        if (!hasConnection()) {
            Trace(200, "DROP.ESITO", kLoc, -1, tableName, "ERRORE IMPOSSIBILE ACCEDERE AL DATABASE ");
            return 5100;
        }
        std::string sql;
        dropIndexSql(tableName, indexName, sql);
        return dbExecute(-1, sql.c_str());
    } catch (...) {
        Trace(200, "DROPINDEX.ESITO", kLoc, -1, "", "ERRORE GPF ***");
        return 5555;
    }
}
