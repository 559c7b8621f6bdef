// The logical-file table's back-end-independent logic: open with close-and-reopen, closing
// every number, and the column list and ORDER BY texts of an open number.
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"

int32_t SqlForAbal::CloseOpenTable(int32_t creationOptions, const char* nome, int32_t numLogico, const char* struttura,
                                   const char* indici, const char* indice, int32_t azzeraCampi, int32_t controlli,
                                   int32_t bMainTable, const char* triggerText) {
    int32_t rc = opentable(creationOptions, nome, numLogico, struttura, indici, indice, azzeraCampi, controlli,
                           bMainTable, triggerText);
    if (rc == 5103) {
        rc = releaseLocksOnClose(numLogico);
        if (rc != 0) return rc;
        rc = 5103;
        if (closetable(numLogico) == 0)
            rc = opentable(creationOptions, nome, numLogico, struttura, indici, indice, azzeraCampi, controlli,
                           bMainTable, triggerText);
        if (rc == 5103) {
            TraceF(900, "OPEN", "SqlForAbal::CloseOpenTable", numLogico, nome ? nome : "",
                   " %d (file %s) Already Open !", numLogico, tableNameOf(numLogico));
            return 5103;
        }
    }
    if (rc != 0) return rc;
    if (TableDef* t = findTable(numLogico)) t->keyColumnName = indice ? indice : "";
    return 0;
}

int32_t SqlForAbal::closealltables() {
    static constexpr const char* kLoc = "SqlForAbal::closealltables";
    Trace(200, "CLOSEALL.START", kLoc, -1, "", "");
    // The numbers are taken first: a close that fails leaves its entry in the list.
    std::vector<int32_t> numbers;
    if (logicalFiles.first()) {
        do {
            int32_t n = 0;
            if (logicalFiles.getUserIdx(n)) numbers.push_back(n);
        } while (logicalFiles.next());
    }
    int32_t result = 0;
    for (int32_t n : numbers) {
        int32_t rc = releaseLocksOnClose(n);
        if (rc == 0) rc = closetable(n);
        if (rc != 0) result = rc;
    }
    lastLookupNumber = -1;
    lastLookupEntry = nullptr;
    Trace(200, "CLOSEALL.END", kLoc, -1, "", "");
    return result;
}

int32_t SqlForAbal::fillcondricerca(int32_t numLogico, bool useSearchFields) {
    static constexpr const char* kLoc = "SqlForAbal::fillcondricerca";
    try {
        TableDef* t = stato == 0 ? findTable(numLogico) : nullptr;
        if (!t) return 5108;
        const IndexDef* active = t->activeIndexDef();
        if (!active) return 5556;
        const char* tn = t->tableName.c_str();

        t->keyColumnName = active->name;
        t->orderAsc = active->name + " Asc ";
        t->orderDesc = active->name + " Desc ";
        Trace(100, "MKCONDRICERCA.ADD", kLoc, numLogico, tn, t->keyColumnName.c_str());

        t->selectList.clear();
        // A new composition: results of statements made from it have a layout of their own.
        static uint64_t compositions = 0;
        t->selectVersion = ++compositions;
        const std::vector<FieldDef>& fields = useSearchFields ? t->searchFields : t->allFields;
        for (const FieldDef& f : fields) {
            if (f.flag() == 'X' || f.flag() == 'N') continue;
            t->selectList += f.sqlName.empty() ? f.name : f.sqlName;
            t->selectList += ",";
        }
        t->selectList += t->keyColumnName;
        if (!t->isMainTable && !t->indexes.empty()) {
            t->selectList += ",";
            t->selectList += t->indexes.front().name;
        }
        Trace(200, "MKCONDRICERCA.SET", kLoc, numLogico, tn, t->keyColumnName.c_str());
        if (TraceOn(300))
            TraceF(300, "QUERY.FIELDS", kLoc, numLogico, tn, "Query requested fields: %s", t->selectList.c_str());

        const size_t end = t->selectList.find_last_not_of(' ');
        if (end != std::string::npos && t->selectList[end] == ',') t->selectList.erase(end);
        return 0;
    } catch (const std::bad_alloc&) {
        return 5558;
    } catch (...) {
        return 5555;
    }
}
