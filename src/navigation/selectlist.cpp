// The column list and the ORDER BY texts that every keyed statement of a logical number uses.
#include "backend/SqlForAbal.h"
#include "navigation/guard.h"
#include "util/strutil.h"

int32_t SqlForAbal::fillcondricerca(int32_t numLogico, bool useSearchFields) {
    static constexpr const char* kLoc = "SqlForAbal::fillcondricerca";
    // A back end in a non-zero state, or an unknown logical number, gives 5108. A table without an
    // active index gives 5556.
    TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
    if (!t) return 5108;
    const IndexDef* ix = t->activeIndexDef();
    if (!ix) return 5556;
    return navigation::guardedOp("MKCONDRICERCA.SET", kLoc, numLogico, "ERRORE GPF", [&]() -> int32_t {
        const char* tn = t->tableName.c_str();
        t->keyColumnName = ix->name;
        // The ORDER BY texts: the key column, ascending for down and descending for up.
        t->orderAsc = t->keyColumnName + " Asc ";
        t->orderDesc = t->keyColumnName + " Desc ";
        Trace(100, "MKCONDRICERCA.ADD", kLoc, numLogico, tn, t->keyColumnName.c_str());

        t->selectList.clear();
        // Every field not flagged X or N adds its SQL name, or its name when it has none. The key
        // column always comes last. For example, fields A, B (flagged X) and C with key K give
        // "A,C,K".
        const std::vector<FieldDef>& fields = useSearchFields ? t->searchFields : t->allFields;
        for (const FieldDef& f : fields) {
            const char flag = f.flag();
            if (flag == 'X' || flag == 'N') continue;
            t->selectList += f.sqlName.empty() ? f.name : f.sqlName;
            t->selectList += ',';
        }
        t->selectList += t->keyColumnName;
        // A table that is not the main one also selects its first index's column.
        if (!t->isMainTable && !t->indexes.empty()) {
            t->selectList += ',';
            t->selectList += t->indexes.front().name;
        }
        Trace(200, "MKCONDRICERCA.SET", kLoc, numLogico, tn, t->keyColumnName.c_str());
        TraceF(300, "QUERY.FIELDS", kLoc, numLogico, tn, "Query requested fields: %s", t->selectList.c_str());
        rtrim(t->selectList);
        // A name that ends in blanks or a comma leaves them at the end of the list; they are
        // trimmed here.
        if (!t->selectList.empty() && t->selectList.back() == ',') t->selectList.pop_back();
        return 0;
    });
}
