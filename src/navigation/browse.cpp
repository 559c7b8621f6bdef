// Browsing in key order: up, down and the read-ahead down, with the operators that end and
// beginning of table leave behind and the restart from a modified record.
#include <string>

#include "backend/SqlForAbal.h"
#include "navigation/guard.h"

namespace {

constexpr const char* kDown = "MySqlForAbal::down";
constexpr const char* kUp = "MySqlForAbal::up";
constexpr const char* kDownOptimized = "MySqlForAbal::downOptimized";

// The position is a record reached or a record just changed: the next move in either direction
// goes past it, whatever an end or beginning of table had left behind.
void standOn(TableDef& t) {
    // Mostly they are already these: a comparison is cheaper than writing them again.
    if (t.upOperator != "<") t.upOperator = "<";
    if (t.downOperator != ">") t.downOperator = ">";
}

}  // namespace

void SqlForAbal::endReadAhead(int32_t numLogico, TableDef& t) {
    if (!t.readAheadActive) return;
    // The next move starts from the last row read, not from the key the batch was composed
    // around. After an end of table the statements already stand around the last row read.
    if (t.readAheadCount > 0 && hasCurrentRow(numLogico)) {
        standOn(t);
        MakeUpDownQuery(numLogico, std::string());
    }
    t.readAheadActive = false;
    t.readAheadCount = 0;
}

int32_t SqlForAbal::down(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    if (!t) {
        Trace(200, "DOWN.ESITO", kDown, numLogico, "", "ERRORE DATABASE O INDICE SBAGLIATO");
        return 5108;
    }
    const char* tn = t->tableName.c_str();
    if (!t->hasUpDown) {
        Trace(900, "DOWN.START", kDown, numLogico, tn, "Search non effettuata !");
        return 5563;
    }
    if (t->readAheadSize > 1) return downOptimized(numLogico);
    return navigation::guardedOp("DOWN.ESITO", kDown, numLogico, tn, "ERRORE GPF ***", [&]() -> int32_t {
        Trace(200, "DOWN.START", kDown, numLogico, tn, "");
        if (stato != 0) {
            Trace(200, "DOWN.ESITO", kDown, numLogico, tn, "ERRORE DATABASE O INDICE SBAGLIATO");
            return 5108;
        }
        if (!hasConnection()) {
            Trace(200, "DOWN.ESITO", kDown, numLogico, tn, "TABELLA CHIUSA");
            return 5109;
        }
        if (t->recordModified) {
            standOn(*t);
            const int32_t rc = MakeUpDownQuery(numLogico, t->modifiedKey);
            t->modifiedKey.clear();
            t->recordModified = false;
            if (rc != 0) {
                Trace(200, "QUERY.ESITO", kDown, numLogico, tn, "A SEGUITO MODIFICA RECORD, ERRORE MKQUERY");
                return rc;
            }
        }
        if (dbQuery(numLogico, t->downQuery.c_str()) != 0) {
            Trace(200, "DOWN.ESITO", kDown, numLogico, tn, "ERRORE SQL !!!");
            return 5099;
        }
        t->resultLayout = t->downLayout;
        if (dbFetch(numLogico)) {
            standOn(*t);
            const int32_t rc = MakeUpDownQuery(numLogico, std::string());
            if (rc == 0) {
                Trace(200, "QUERY.ESITO", kDown, numLogico, tn, "RECORD TROVATO");
                return 0;
            }
            Trace(200, "QUERY.ESITO", kDown, numLogico, tn, "RECORD TROVATO MA ERRORE MKQUERY");
            return rc;
        }
        Trace(200, "DOWN.ESITO", kDown, numLogico, tn, "EOF TABELLA");
        t->upOperator = "<=";
        MakeUpDownQuery(numLogico, t->currentKey);
        return 48;
    });
}

int32_t SqlForAbal::up(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    if (!t) {
        Trace(200, "UP.ESITO", kUp, numLogico, "", "ERRORE DATABASE O INDICE SBAGLIATO");
        return 5108;
    }
    const char* tn = t->tableName.c_str();
    if (!t->hasUpDown) {
        Trace(900, "UP.START", kUp, numLogico, tn, "Search non effettuata !");
        return 5563;
    }
    return navigation::guardedOp("UP.ESITO", kUp, numLogico, tn, "ERRORE GPF ***", [&]() -> int32_t {
        Trace(200, "UP.START", kUp, numLogico, tn, "");
        if (stato != 0) {
            Trace(200, "UP.ESITO", kUp, numLogico, tn, "ERRORE DATABASE O INDICE SBAGLIATO");
            return 5108;
        }
        if (!hasConnection()) {
            Trace(200, "UP.ESITO", kUp, numLogico, tn, "TABELLA CHIUSA");
            return 5109;
        }
        if (t->recordModified) {
            standOn(*t);
            const int32_t rc = MakeUpDownQuery(numLogico, t->modifiedKey);
            t->modifiedKey.clear();
            t->recordModified = false;
            t->readAheadActive = false;
            t->readAheadCount = 0;
            if (rc != 0) {
                Trace(200, "QUERY.ESITO", kUp, numLogico, tn, "A SEGUITO MODIFICA RECORD, ERRORE MKQUERY");
                return rc;
            }
        } else {
            // An up ends a read-ahead batch; the next down starts a new one from where the up went.
            endReadAhead(numLogico, *t);
        }
        if (dbQuery(numLogico, t->upQuery.c_str()) != 0) {
            Trace(200, "UP.ESITO", kUp, numLogico, tn, "ERRORE SQL !!!");
            return 5099;
        }
        t->resultLayout = t->upLayout;
        if (dbFetch(numLogico)) {
            standOn(*t);
            const int32_t rc = MakeUpDownQuery(numLogico, std::string());
            if (rc == 0) {
                Trace(200, "QUERY.ESITO", kUp, numLogico, tn, "RECORD TROVATO");
                return 0;
            }
            Trace(200, "QUERY.ESITO", kUp, numLogico, tn, "RECORD TROVATO, MA ERRORE IN MKQUERY");
            return rc;
        }
        Trace(200, "UP.ESITO", kUp, numLogico, tn, "BOF TABELLA");
        t->downOperator = ">=";
        MakeUpDownQuery(numLogico, t->currentKey);
        return 64;
    });
}

int32_t SqlForAbal::downOptimized(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    const char* tn = t ? t->tableName.c_str() : "";
    return navigation::guardedOp("DOWN.ESITO", kDownOptimized, numLogico, tn, "ERRORE GPF ***", [&]() -> int32_t {
        Trace(200, "DOWN.START", kDownOptimized, numLogico, tn, "");
        if (stato != 0 || !t) {
            Trace(200, "DOWN.ESITO", kDownOptimized, numLogico, tn, "ERRORE DATABASE O INDICE SBAGLIATO");
            return 5108;
        }
        if (!hasConnection()) {
            Trace(200, "DOWN.ESITO", kDownOptimized, numLogico, tn, "TABELLA CHIUSA");
            return 5109;
        }
        TraceV(200, "DOWN.EXECUTE", kDownOptimized, numLogico, tn, "downLetti=%d", t->readAheadCount);

        bool fromHeldResult = false;
        std::string position;
        if (t->recordModified) {
            t->readAheadCount = t->readAheadSize;
            t->readAheadActive = true;
            position.swap(t->modifiedKey);
            t->recordModified = false;
        } else if (t->readAheadActive && t->readAheadCount < t->readAheadSize) {
            fromHeldResult = true;
        }
        if (!fromHeldResult) {
            if (t->readAheadActive) {
                standOn(*t);
                MakeUpDownQuery(numLogico, position);
            }
            t->readAheadActive = true;
            t->readAheadCount = 0;
            Trace(200, "QUERY.START", kDownOptimized, numLogico, tn, t->downQuery.c_str());
            dbFreeResult(numLogico);
            if (dbQuery(numLogico, t->downQuery.c_str()) != 0) {
                // No batch is held: the next down runs the same statement again rather than
                // reading an end of table from a result that does not exist.
                t->readAheadActive = false;
                Trace(200, "DOWN.ESITO", kDownOptimized, numLogico, tn, "ERRORE SQL !!!");
                return 5099;
            }
            t->resultLayout = t->downLayout;
        }

        // A stored result keeps every row until it is freed: the row read last stays readable
        // after the fetch that finds the end, so the end of table can stand on it.
        const ResultSet lastRead = t->resultSet;
        if (dbFetch(numLogico)) {
            ++t->readAheadCount;
            standOn(*t);
            Trace(200, "QUERY.ESITO", kDownOptimized, numLogico, tn, "RECORD TROVATO");
            return 0;
        }
        Trace(200, "DOWN.ESITO", kDownOptimized, numLogico, tn, "EOF TABELLA");
        t->upOperator = "<=";
        if (lastRead.row && lastRead.result == t->resultSet.result) {
            t->resultSet.row = lastRead.row;
            t->resultSet.lengths = lastRead.lengths;
            t->downOperator = ">";
            MakeUpDownQuery(numLogico, std::string());
            t->resultSet.row = nullptr;
            t->resultSet.lengths = nullptr;
        } else {
            MakeUpDownQuery(numLogico, t->currentKey);
        }
        return 48;
    });
}

void SqlForAbal::recomposeBrowse(int32_t numLogico, TableDef& t) {
    if (!t.hasUpDown || t.downQuery.empty()) return;
    if (t.readAheadActive && t.readAheadCount > 0 && hasCurrentRow(numLogico)) {
        endReadAhead(numLogico, t);
        return;
    }
    // A batch held is read with the old columns and filter: the next down asks for a new one.
    t.readAheadActive = false;
    t.readAheadCount = 0;
    if (!t.currentKey.empty()) MakeUpDownQuery(numLogico, t.currentKey);
}
