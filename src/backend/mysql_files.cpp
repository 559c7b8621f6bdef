// The MySQL back-end's side of the logical-file table: the full open with its existence
// checks and table creation, the close, the key column of an index-only view and the index
// statements.
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "backend/MySqlForAbal.h"
#include "tabledef/structure.h"
#include "util/strutil.h"

namespace {

constexpr const char* kOpen = "MySqlForAbal::opentable";

const char* orEmpty(const char* s) { return s ? s : ""; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Opens logical file numLogico in steps: it checks the name and structure, registers a new
// TableDef under that number, takes one connection use, and fills the definition from the caller's
// structure. It then settles whether the table exists (per controlli), creates it with its
// triggers when creationOptions is not -1, optionally rereads the columns from the server, and
// builds the search conditions and field positions. It returns 0, or an error code after discard
// has undone the open.
int32_t MySqlForAbal::opentable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura,
                                const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli,
                                int32_t bMainTable, const char* triggerText) {
    // discard may only remove a definition this call registered: before that point, a TableDef
    // under numLogico belongs to an earlier open, as on the 5103 path, and must stay.
    bool registered = false;
    // Everything of a failed open goes: the definition, its result, its connection use.
    auto discard = [&](int32_t rc) {
        // The connection use is given back only when holdsConnection is set, so a failure before
        // acquireConnection succeeds releases nothing that was never taken.
        if (TableDef* t = registered ? findTable(numLogico) : nullptr) {
            if (t->holdsConnection) releaseConnection(false);
            removeTable(numLogico);
        }
        return rc;
    };
    try {
        if (!nome || !struttura) {
            Trace(200, "OPEN.ESITO", kOpen, numLogico, orEmpty(nome), "ERRORE, nome tabella o struttura mancante");
            return 5559;
        }
        // A blank at either end would name another table than the caller's: opening it finds
        // nothing, creating it makes a twin.
        const size_t nameLength = std::strlen(nome);
        if (nameLength == 0 || isBlank(nome[0]) || isBlank(nome[nameLength - 1])) {
            Trace(200, "OPEN.ESITO", kOpen, numLogico, nome,
                  "ERRORE, nome tabella vuoto o con spazi all'inizio o alla fine");
            return 5559;
        }
        if (TraceOn(100))
            TraceF(100, "OPEN", kOpen, numLogico, nome,
                   "creationOptions=%d, campi='%s', indici='%s' indice='%s', "
                   "bMainTable=%d",
                   creationOptions, struttura, orEmpty(indici), orEmpty(indice), bMainTable);
        std::string structure(struttura);
        if (!prepareStructureString(structure)) {
            Trace(200, "OPEN.ESITO", kOpen, numLogico, nome, "ERRORE, la struttura deve terminare con ';' o ','");
            return 5559;
        }
        // Without an initialised back-end, any old definition under this number goes, together
        // with its connection use, and the open fails with 5104.
        if (stato != 0) {
            if (TableDef* t = findTable(numLogico)) {
                if (t->holdsConnection) releaseConnection(false);
                removeTable(numLogico);
            }
            return 5104;
        }
        // A number that is already open is left untouched.
        if (findTable(numLogico)) return 5103;

        auto* t = new (std::nothrow) TableDef();
        // A definition the registry refused is not owned by it, so it is freed here.
        if (!t || !registerTable(numLogico, t)) {
            delete t;
            return 5103;
        }
        registered = true;
        t->azzeraCampi = azzeraCampi;
        t->controlli = controlli;
        // Adds one connection use; discard or closetable gives it back.
        if (acquireConnection(-1) != 1) return discard(5107);
        t->holdsConnection = true;
        t->hasResultSet = true;
        t->tableName = nome;

        int32_t rc = filltabledef_fromabal(numLogico, structure.c_str(), indici, indice, bMainTable);
        if (rc != 0) return discard(rc);

        bool exists = false;
        // A server check that could not be made is that failure, not a missing table.
        auto serverCheck = [&](int32_t& failure) {
            // 0 means found and 5105 means not found; any other answer is kept in failure, so the
            // open reports it instead of a missing table.
            const int32_t answer = bTableExist(nome);
            if (answer != 0 && answer != 5105) failure = answer;
            return answer == 0;
        };
        int32_t checkFailure = 0;
        // With the query cache on, an open without creation trusts that the table exists and makes
        // no check.
        if (queryCacheOn && creationOptions == -1) {
            exists = true;
        } else {
            // Example: with controlli 11 and the cache answering 2, the server is asked; a 5105
            // answer leaves exists false and checkFailure 0, so the open ends with 5111.
            switch (controlli) {
                case 0:
                    exists = true;
                    break;
                case 1:
                    exists = bTableExistCacheOnly(nome) == 1;
                    break;
                case 11: {
                    const int32_t cached = bTableExistCacheOnly(nome);
                    exists = cached == 1 || (cached == 2 && serverCheck(checkFailure));
                    break;
                }
                default:
                    exists = serverCheck(checkFailure);
                    break;
            }
        }
        if (checkFailure != 0) {
            TraceF(200, "OPEN.ESITO", kOpen, numLogico, nome, "ERRORE(%d) nel controllo di esistenza", checkFailure);
            return discard(checkFailure);
        }

        if (creationOptions != -1) {
            // Creation of a table that already exists fails with 5110, and the definition is
            // discarded.
            if (exists) return discard(5110);
            rc = CreateTableInternal(creationOptions, nome, numLogico, structure.c_str(), indice);
            if (rc != 0) return discard(rc);
            // The trigger text is the caller's; each trigger works on its own copy.
            const std::string code = orEmpty(triggerText);
            int32_t triggers = 0;
            // Event 0, then event 1, stopping at the first failure; each round rebuilds a writable
            // zero-terminated copy for ManageTriggers.
            for (int32_t event = 0; event <= 1 && triggers == 0; ++event) {
                std::vector<char> text(code.begin(), code.end());
                text.push_back('\0');
                int32_t time = 0, ev = event;
                triggers = ManageTriggers(1, time, ev, numLogico, triggerText ? text.data() : nullptr,
                                          static_cast<int32_t>(text.size()));
                if (triggers == 5012) triggers = 0;  // no index, no key column to fill
            }
            // The table now exists on the server even if a trigger failed, so the cache records it
            // before that failure is reported.
            TableExistsCacheUpdate(nome, 1, true);
            if (triggers != 0) {
                // Without its triggers the table's key columns stay empty: no search would find a
                // record. The table stays for Sql_ManageTriggers to complete once the server lets it.
                const char* reason = lastErrorText();
                TraceF(200, "OPEN.ESITO", kOpen, numLogico, nome,
                       "ERRORE(%d): tabella creata senza i trigger delle colonne chiave: %s", triggers,
                       reason ? reason : "");
                return discard(triggers);
            }
            exists = true;
        }
        if (!exists) {
            Trace(200, "OPEN.ESITO", kOpen, numLogico, nome, "ERRORE, la tabella non esiste");
            return discard(5111);
        }

        // Only when opening an existing table on a cluster: an empty engine name gives no warning,
        // and any engine other than InnoDB does.
        if (onCluster && creationOptions == -1) {
            const std::string engine = tableEngine(nome);
            if (!engine.empty() && !equalsNoCase(engine.c_str(), "InnoDB"))
                TraceF(100, "OPEN.WARNING", kOpen, numLogico, nome,
                       "engine %s is not replicated by the cluster: the rows of this table stay on node '%s'",
                       engine.c_str(), clusterNodeName.c_str());
        }
        if (creationOptions == -1 && TraceOn(100)) warnKeyColumnsWithoutTriggers(numLogico);
        // Above 2, the definition is reread from the server; the column check is skipped while the
        // query cache is on.
        if (controlli > 2) {
            rc = filltabledef_fromsql(numLogico, nome);
            if (rc == 0 && !queryCacheOn) rc = controlloEsistenzaCampi(numLogico);
            if (rc != 0) return discard(rc);
        }
        rc = fillcondricerca(numLogico, false);
        if (rc != 0) return discard(rc);
        if (TableDef* opened = findTable(numLogico)) buildFieldPositions(*opened);
        return 0;
    } catch (...) {
        Trace(100, "OPEN.ESITO", kOpen, numLogico, orEmpty(nome), "ERRORE GPF");
        // A second exception during the undo is swallowed so the caller still gets 5555.
        try {
            discard(0);
        } catch (...) {
        }
        return 5555;
    }
}

int32_t MySqlForAbal::closetable(int32_t numLogico) {
    static constexpr const char* kLoc = "MySqlForAbal::closetable";
    try {
        Trace(100, "CLOSE.START", kLoc, numLogico, tableNameOf(numLogico), "");
        // An uninitialised back-end is reported like an unknown number, with 5108.
        TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
        if (!t) {
            Trace(100, "CLOSE.ERRORE", kLoc, numLogico, tableNameOf(numLogico), "Errore database o indice fuori lista");
            return 5108;
        }
        if (!hasConnection()) {
            Trace(100, "CLOSE.ERRORE", kLoc, numLogico, t->tableName.c_str(), "Tabella già chiusa");
            return 5109;
        }
        // holdsConnection is read while the definition still exists, before removeTable drops it.
        if (t->holdsConnection) releaseConnection(false);
        removeTable(numLogico);
        return 0;
    } catch (...) {
        Trace(100, "CLOSE.ERRORE", kLoc, numLogico, "", "ERRORE GPF");
        return 5555;
    }
}

// Writes the key column of the active index for the current row into buffer, from writePos, which
// starts at 0. It returns 5108 for an unknown number, 5116 without an active index that has a key
// column, and 78 without a current row.
int32_t MySqlForAbal::readIndexKey(int32_t numLogico, char* buffer, int32_t bufferSize, int32_t& writePos) {
    writePos = 0;
    TableDef* t = findTable(numLogico);
    if (!t) return 5108;
    IndexDef* active = t->activeIndexDef();
    if (!active || !active->hasKeyColumn) return 5116;
    if (!hasCurrentRow(numLogico)) return 78;
    int32_t counter = 0;
    return fill_field(numLogico, *t, true, active->keyColumn, buffer, bufferSize, counter, writePos);
}

// Appends to out without clearing it; both names go through sqlName and the field list goes in as
// given, e.g. fields "a,b" end the text with "(a,b)".
void MySqlForAbal::createIndexSql(const char* table, const char* index, const char* fieldList, std::string& out) {
    out += "CREATE index ";
    out += sqlName(orEmpty(index));
    out += " ON ";
    out += sqlName(orEmpty(table));
    out += "(";
    out += orEmpty(fieldList);
    out += ")";
}

void MySqlForAbal::dropIndexSql(const char* table, const char* index, std::string& out) {
    out += "DROP INDEX ";
    out += sqlName(orEmpty(index));
    out += " ON ";
    out += sqlName(orEmpty(table));
    // The statement ends with a blank after the table name.
    out += " ";
}
