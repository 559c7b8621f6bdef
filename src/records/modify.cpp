// Update and delete of the one record that has a key; both mark the position the next browse
// move starts from.
#include <algorithm>
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "frame/errors.h"
#include "navigation/guard.h"
#include "records/compose.h"
#include "tabledef/codec.h"
#include "util/strutil.h"

namespace {
constexpr const char* kDelete = "MySqlForAbal::deleterecord";
constexpr const char* kUpdate = "MySqlForAbal::updaterecord";
}  // namespace

int32_t SqlForAbal::deleterecord(int32_t numLogico, const char* key) {
    TableDef* t = findTable(numLogico);
    const char* tn = t ? t->tableName.c_str() : "";
    if (!key) {
        Trace(200, "DELETE.ESITO", kDelete, numLogico, tn, "ERRORE PARAMETRI: VALORE CHIAVE NULLO");
        return 5559;
    }
    Trace(200, "DELETE", kDelete, numLogico, tn, key);
    if (stato != 0 || !t) {
        Trace(200, "DELETE.ESITO", kDelete, numLogico, tn,
              "ERRORE, CLASSE NON INIZIALIZZATA O INDICE NON VALIDO (num logico)");
        return 5104;
    }
    if (!hasConnection()) {
        Trace(200, "DELETE.ESITO", kDelete, numLogico, tn, "ERRORE, IMPOSSIBILE CONNETTERSI");
        return 5107;
    }
    return navigation::guardedOp("DELETE.ESITO", kDelete, numLogico, tn, "ERRORE GPF", [&]() -> int32_t {
        std::string k(key);
        rowKey(*t, k);
        sqlEscape(k);

        std::string where = " WHERE ";
        where += t->keyColumnName;
        where += "='";
        where += k;
        where += "'";
        std::string sql = "SELECT COUNT(pIdx) FROM ";
        appendSqlName(sql, t->tableName);
        sql += where;
        if (sql.size() >= kStatementArea) return 5557;
        int32_t count = 0;
        if (dbQueryIntResult(numLogico, sql.c_str(), count) != 0) {
            Trace(200, "DELETE.ESITO", kDelete, numLogico, tn, "ERRORE SQL");
            return 5004;
        }
        if (count > 1) {
            TraceF(200, "DELETE.ESITO", kDelete, numLogico, tn, "Con la stessa chiave risultano %d record !!", count);
            return 5118;
        }
        if (count <= 0) {
            Trace(200, "DELETE.ESITO", kDelete, numLogico, tn, "Nessun record da cancellare con questa chiave");
            return 78;
        }
        const std::string counting = sql;
        sql = "DELETE FROM ";
        appendSqlName(sql, t->tableName);
        sql += where;
        if (sql.size() >= kStatementArea) return 5557;
        Trace(200, "DELETE.QUERY", kDelete, numLogico, tn, sql.c_str());
        // A delete whose connection was lost while it ran took effect when the record is gone.
        const TookEffect gone = [&](bool& took) {
            bool left = false;
            const int32_t rc = rowsExist(numLogico, counting, left);
            took = !left;
            return rc;
        };
        if (dbExecuteChecked(numLogico, sql.c_str(), gone) != 0) {
            Trace(200, "DELETE.ESITO", kDelete, numLogico, tn, "ERRORE SQL");
            return 5004;
        }
        t->recordModified = true;
        t->modifiedKey.swap(k);
        Trace(200, "DELETE.ESITO", kDelete, numLogico, tn, "OK");
        return 0;
    });
}

// Some servers answer an update without the info text that counts the matched rows (a cluster
// node that ran the statement again after a conflict): the changed rows tell when there are
// any; an update that changed nothing may still have found its record, which the update's own
// condition tells. -1 when that cannot be asked.
int32_t SqlForAbal::matchedWithoutInfo(int32_t numLogico, const TableDef& t, const std::string& update) {
    const int64_t changed = lastAffectedRows();
    if (changed > 0) return changed > 1 ? 2 : 1;
    const size_t where = update.rfind(" WHERE ");
    if (where == std::string::npos) return -1;
    std::string sql = "SELECT COUNT(pIdx) FROM ";
    appendSqlName(sql, t.tableName);
    sql.append(update, where, std::string::npos);
    if (!sql.empty() && sql.back() == ';') sql.pop_back();
    int32_t count = 0;
    if (dbQueryIntResult(numLogico, sql.c_str(), count) != 0) return -1;
    return count;
}

int32_t SqlForAbal::updaterecord(int32_t numLogico, const char* key, size_t keyLen, const char* dati) {
    TableDef* t = findTable(numLogico);
    const char* tn = t ? t->tableName.c_str() : "";
    if (!key || !dati) {
        Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "ERRORE PARAMETRI: CHIAVE O DATI NULLO");
        return 5559;
    }
    if (t && TraceOn(100))
        TraceV(200, "UPDATE", kUpdate, numLogico, tn, "chiave(fino al 1o \\0)='%s' dati(fino al 1o \\0)='%s'",
               lazyformat::Bounded{key, keyLen},
               lazyformat::Bounded{dati, static_cast<size_t>(std::max(t->dataLength, 0))});
    if (stato != 0 || !t) {
        Trace(200, "UPDATE.QUERY", kUpdate, numLogico, tn,
              "ERRORE, CLASSE NON INIZIALIZZATA O INDICE NON VALIDO (num logico)");
        return 5104;
    }
    if (!hasConnection()) {
        Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "ERRORE, IMPOSSIBILE CONNETTERSI");
        return 5107;
    }
    if (!t->isMainTable) {
        // The record of an index-only view is its index's members, its key: an update, which
        // never changes a key, has nothing to write, and a data field among the members would
        // be read from the wrong bytes.
        Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "VISTA SOLO INDICE: NESSUN CAMPO DATI DA AGGIORNARE");
        return 5007;
    }
    return navigation::guardedOp("UPDATE.ESITO", kUpdate, numLogico, tn, "ERRORE GPF", [&]() -> int32_t {
        RecordWork& work = recordWork;
        int32_t rc = records::composeUpdate(*this, numLogico, *t, key, keyLen, dati, work);
        const std::string& sql = work.statement;
        if (rc == 5557) return rc;
        if (rc != 0) {
            Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn,
                  "ERRORE DA extractFieldsFromRecord(numLogico, dati, pCampi)");
            return rc;
        }
        Trace(200, "UPDATE.QUERY", kUpdate, numLogico, tn, sql.c_str());
        std::string& info = work.info;
        // Should the connection be lost while it runs, the record tells whether it took effect.
        struct Asked {
            SqlForAbal* b;
            int32_t numLogico;
            const TableDef* t;
            const char* key;
            size_t keyLen;
        } const asked{this, numLogico, t, key, keyLen};
        rc = dbExecuteChecked(
            numLogico, sql.c_str(),
            [&asked](bool& took) {
                std::string check;
                records::composeUpdateCheck(*asked.b, asked.numLogico, *asked.t, asked.key, asked.keyLen,
                                            asked.b->recordWork, check);
                return asked.b->rowsExist(asked.numLogico, check, took);
            },
            &info);
        if (rc != 0) {
            TraceF(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "Errore = %d: %s", rc, errorText(rc));
            return 5007;
        }
        int32_t matched = records::matchedRows(info);
        if (matched < 0) matched = matchedWithoutInfo(numLogico, *t, sql);
        if (matched == 0) {
            Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "Record Non trovato");
            return 78;
        }
        if (matched > 1) {
            TraceF(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "Aggiornati %d record !!! GRAVE ERRORE", matched);
            return 5118;
        }
        if (matched < 0) {
            Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "ERRORE SQL");
            return 5007;
        }
        records::markModified(*t, work.key);
        Trace(200, "UPDATE.ESITO", kUpdate, numLogico, tn, "OK");
        return 0;
    });
}
