// The base back-end: construction, clean-up, the logical-file table and the set-up of the
// caches at initialisation. The caches themselves are in caches.cpp, free SQL in freesql.cpp.
#include "backend/SqlForAbal.h"

#include <algorithm>
#include <new>

#include "platform/platform.h"

// The name follows the platform's default ANSI code page: code page 1252 gives "CP1252".
SqlForAbal::SqlForAbal() { codePageName = "CP" + std::to_string(platform::defaultAnsiCodePage()); }

// Each owned object is freed: the existence entries and their list, the cached query texts, and
// every TableDef in logicalFiles. The one-entry lookup is then reset so it points at nothing.
SqlForAbal::~SqlForAbal() {
    if (tableExistsCache) {
        while (!tableExistsCache->empty()) delete static_cast<TableExistsEntry*>(tableExistsCache->removeFirst());
        delete tableExistsCache;
        tableExistsCache = nullptr;
    }
    for (std::string* s : queryCache) delete s;
    queryCache.clear();
    while (!logicalFiles.empty()) delete static_cast<TableDef*>(logicalFiles.removeFirst());
    lastLookupNumber = -1;
    lastLookupEntry = nullptr;
}

// A hit is remembered in the one-entry cache, so the next findTable for the same number skips the
// list walk.
TableDef* SqlForAbal::findTableInList(int32_t numLogico) {
    if (!logicalFiles.seek(numLogico, true)) return nullptr;
    lastLookupNumber = numLogico;
    lastLookupEntry = static_cast<TableDef*>(logicalFiles.getPayload());
    return lastLookupEntry;
}

bool SqlForAbal::registerTable(int32_t numLogico, TableDef* table) {
    // A null table or an already registered number gives false, and the list does not take the
    // table. On success the list owns the TableDef, and removeTable or the destructor deletes it.
    if (!table || findTable(numLogico)) return false;
    if (!logicalFiles.addNewLast(table, numLogico)) return false;
    lastLookupNumber = numLogico;
    lastLookupEntry = table;
    return true;
}

void SqlForAbal::removeTable(int32_t numLogico) {
    // The definition is ours, but a result bound to the number belongs to the back-end's client.
    dbFreeResult(numLogico);
    // The cache is cleared before the delete, so findTable never returns the freed definition.
    // This happens even when the number is not in the list.
    if (numLogico == lastLookupNumber) {
        lastLookupNumber = -1;
        lastLookupEntry = nullptr;
    }
    if (!logicalFiles.seek(numLogico, true)) return;
    delete static_cast<TableDef*>(logicalFiles.removeCurrent());
}

bool SqlForAbal::currentRow(int32_t numLogico, RowView& out) {
    // The view is reset first, so a false return leaves it empty.
    out = RowView();
    if (!hasCurrentRow(numLogico)) return false;
    out.columns = std::max(resultColumnCount(numLogico), 0);
    // The values point into rowViewValues_. A later currentRow call on this instance may
    // reallocate that storage, so the values last only until then.
    rowViewValues_.resize(static_cast<size_t>(out.columns));
    for (int32_t c = 0; c < out.columns; ++c) rowViewValues_[static_cast<size_t>(c)] = resultColumnValue(numLogico, c);
    out.values = rowViewValues_.data();
    // Without a way to tell, each column is asked whether it is exact.
    out.converted = true;
    return true;
}

int32_t SqlForAbal::currentColumn(int32_t numLogico, int32_t column, const char*& name, const char*& value) {
    if (!hasCurrentRow(numLogico)) return -1;
    const int32_t columns = std::max(resultColumnCount(numLogico), 0);
    // An out-of-range column leaves name and value untouched. The caller must compare column with
    // the returned count.
    if (column >= 0 && column < columns) {
        name = resultColumnName(numLogico, column);
        value = resultColumnValue(numLogico, column);
    }
    return columns;
}

const char* SqlForAbal::tableNameOf(int32_t numLogico) {
    TableDef* t = findTable(numLogico);
    return t ? t->tableName.c_str() : "(null)";
}

int32_t SqlForAbal::initCaches(int32_t cacheSize, bool describe) {
    // A size outside 2 to 10000 gives 5559, for example 1 or 10001.
    if (cacheSize < 2 || cacheSize > 10000) return 5559;
    try {
        // The old texts are freed before assign replaces their pointers with nulls. Without this
        // step they would leak on a second initialisation.
        for (std::string* text : queryCache) delete text;
        queryCache.assign(static_cast<size_t>(cacheSize), nullptr);
        queryCacheSize = cacheSize;
        queryCacheCount = 0;
        for (std::string& entry : lastStatements) entry.clear();
        lastStatementNewest = 0;
    } catch (const std::bad_alloc&) {
        return 5558;
    }
    describeQueries = describe;
    charConv.build();
    // On a repeated initialisation the existing list is emptied rather than replaced, which drops
    // every remembered existence status.
    if (tableExistsCache) {
        while (!tableExistsCache->empty()) delete static_cast<TableExistsEntry*>(tableExistsCache->removeFirst());
    } else {
        tableExistsCache = new (std::nothrow) sDynaList();
        if (!tableExistsCache) return 5558;
    }
    return 0;
}

void SqlForAbal::logTabConversioneCaratteri(int32_t level) {
    if (!TraceOn(level)) return;
    static constexpr const char* where = "SqlForAbal::logTabConversioneCaratteri";
    Trace(level, "CODEPAGECVT_Win-Dos.INIT", where, -1, "", charConv.changedWinToDos().c_str());
    Trace(level, "CODEPAGECVT_Dos-Win.INIT", where, -1, "", charConv.changedDosToWin().c_str());
}
