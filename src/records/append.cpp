// Append: one INSERT from the caller's key and data buffers; the appended key becomes the
// position the next browse move starts from.
#include <algorithm>
#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "navigation/guard.h"
#include "records/compose.h"

namespace {
constexpr const char* kAppend = "MySqlForAbal::appendrecord";
}

int32_t SqlForAbal::appendrecord(int32_t numLogico, const char* key, const char* data) {
    TableDef* t = findTable(numLogico);
    const char* tn = t ? t->tableName.c_str() : "";
    if (!key || !data) {
        Trace(200, "APPEND.ESITO", kAppend, numLogico, tn, "ERRORE PARAMETRI: DATI PASSATI NULLI");
        return 5559;
    }
    if (t)
        TraceV(200, "APPEND", kAppend, numLogico, tn, "chiave(fino al 1o \\0)='%s' dati(fino al 1o \\0)='%s'",
               lazyformat::Bounded{key, static_cast<size_t>(std::max(t->keyLength, 0))},
               lazyformat::Bounded{data, static_cast<size_t>(std::max(t->dataLength, 0))});
    if (stato != 0 || !t) {
        Trace(200, "APPEND.ESITO", kAppend, numLogico, tn,
              "ERRORE, CLASSE NON INIZIALIZZATA O INDICE NON VALIDO (num logico)");
        return 5104;
    }
    if (!hasConnection()) {
        Trace(200, "APPEND.ESITO", kAppend, numLogico, tn, "ERRORE, IMPOSSIBILE CONNETTERSI");
        return 5107;
    }
    return navigation::guardedOp("APPEND.ESITO", kAppend, numLogico, tn, "ERRORE GPF", [&]() -> int32_t {
        RecordWork& work = recordWork;
        int32_t rc = records::composeInsert(*this, numLogico, *t, key, data, work);
        if (rc == 5003) {
            Trace(200, "APPEND.ESITO", kAppend, numLogico, tn, "ERRORE: NESSUN CAMPO DA SCRIVERE");
            return rc;
        }
        if (rc != 0) {
            Trace(200, "APPEND.ESITO", kAppend, numLogico, tn,
                  "ERRORE DA extractFieldsFromRecord(numLogico, dati, pCampi)");
            return rc;
        }
        Trace(200, "APPEND.QUERY", kAppend, numLogico, tn, work.statement.c_str());
        Trace(1, "APPEND.CHECKPOINT", kAppend, numLogico, tn, "delete [] dati");
        // Should the connection be lost while it runs, the record on the server tells whether
        // the insert went in, and it is sent again only when it did not.
        struct Asked {
            SqlForAbal* b;
            int32_t numLogico;
            const TableDef* t;
        } const asked{this, numLogico, t};
        rc = dbExecuteChecked(numLogico, work.statement.c_str(), [&asked](bool& took) {
            std::string check;
            records::composeInsertCheck(*asked.b, asked.numLogico, *asked.t, asked.b->recordWork, check);
            return asked.b->rowsExist(asked.numLogico, check, took);
        });
        if (rc == 0) records::markModified(*this, *t, key, static_cast<size_t>(t->keyLength));
        return rc == 5099 ? 5003 : rc;
    });
}
