// The two caches of the base back-end: the FIFO of statements that table creation and trigger
// management write instead of running them, and the table-existence cache.
#include <new>

#include "backend/SqlForAbal.h"
#include "util/strutil.h"

namespace {
// Turns a null pointer into an empty text, so names and statements can be traced, compared and
// copied.
const char* orEmpty(const char* text) { return text ? text : ""; }
}  // namespace

// ---- Query cache --------------------------------------------------------------------------

int32_t SqlForAbal::SqlQueryCacheStatus(int32_t command) {
    static constexpr const char* where = "SqlForAbal::SqlQueryCacheStatus";
    // Command 0 switches caching off, 1 switches it on, 2 empties the cache and 3 returns the
    // count; any other value returns -1. Switching leaves the stored statements alone.
    switch (command) {
        case 0:
            queryCacheOn = false;
            Trace(500, "SQLCACHE", where, -1, "", "Cache ->Off");
            return 0;
        case 1:
            queryCacheOn = true;
            Trace(500, "SQLCACHE", where, -1, "", "Cache ->On");
            return 1;
        case 2:
            // Each slot's string is freed and its pointer nulled, so the next write allocates a
            // new one.
            for (size_t i = queryCache.size(); i-- > 0;) {
                delete queryCache[i];
                queryCache[i] = nullptr;
            }
            queryCacheCount = 0;
            Trace(500, "SQLCACHE", where, -1, "", "Cache Cleared");
            return 0;
        case 3:
            TraceF(500, "SQLCACHE", where, -1, "", "Cache has %d elements", queryCacheCount);
            return queryCacheCount;
        default:
            TraceF(900, "SQLCACHE", where, -1, "", "Invalid input parameter: %d", command);
            return -1;
    }
}

int32_t SqlForAbal::SqlQueryCacheWrite(int32_t numLogico, const char* statement) {
    static constexpr const char* where = "SqlForAbal::SqlQueryCacheWrite";
    // A write needs a count from zero up to below both queryCacheSize and the vector's size;
    // otherwise it returns 5557 and stores nothing.
    if (queryCacheCount < 0 || queryCacheCount >= queryCacheSize ||
        static_cast<size_t>(queryCacheCount) >= queryCache.size()) {
        if (TraceOn(900))
            TraceF(900, "SQLCACHE", where, numLogico, tableNameOf(numLogico),
                   "Sql-Cache is full. Actual cache size = %d. You need to recompile", queryCacheSize);
        return 5557;
    }
    // A reference to the pointer in the vector, so a string allocated here stays in its slot and
    // later writes reuse its capacity.
    std::string*& slot = queryCache[static_cast<size_t>(queryCacheCount)];
    try {
        if (!slot) {
            slot = new std::string();
            slot->reserve(64);
        }
        slot->assign(orEmpty(statement));
    } catch (const std::bad_alloc&) {
        return 5558;
    }
    // The post-increment keeps the index just written for the trace.
    int32_t written = queryCacheCount++;
    if (TraceOn(500))
        TraceF(500, "SQLCACHE", where, numLogico, tableNameOf(numLogico), "Cache Written: Cache[%d] <- '%s'", written,
               slot->c_str());
    return 0;
}

const char* SqlForAbal::SqlQueryCacheRead(int32_t index) {
    static constexpr const char* where = "SqlForAbal::SqlQueryCacheRead";
    // Index -1 pops the oldest statement. With three entries A, B and C, the slots become B, C, A,
    // the count becomes 2, and A's text is returned.
    if (index == -1) {
        if (queryCacheCount <= 0) return nullptr;
        // The taken text moves to the first free slot, so it stays readable until the next write
        // reuses that slot.
        std::string* taken = queryCache[0];
        for (int32_t i = 1; i < queryCacheCount; ++i) queryCache[static_cast<size_t>(i) - 1] = queryCache[i];
        --queryCacheCount;
        queryCache[static_cast<size_t>(queryCacheCount)] = taken;
        const char* text = taken ? taken->c_str() : "";
        TraceF(500, "SQLCACHE", where, -1, "", "Cache FIFO-pop (after this read %d elements in cache): '%s'",
               queryCacheCount, text);
        return text;
    }
    // Any other index is read in place without removing it; an index outside zero to count minus
    // one gives nullptr.
    if (index < 0 || index >= queryCacheCount) return nullptr;
    const std::string* slot = queryCache[static_cast<size_t>(index)];
    const char* text = slot ? slot->c_str() : "";
    TraceF(500, "SQLCACHE", where, -1, "", "Read Cache[%d]: '%s'", index, text);
    return text;
}

// ---- Table-existence cache ----------------------------------------------------------------

int32_t SqlForAbal::bTableExistCacheOnly(const char* tableName) {
    const char* name = orEmpty(tableName);
    int32_t status = 2;
    // A linear, case-insensitive scan where the first matching entry wins. Status stays 2 when
    // there is no list, the list is empty or nothing matches.
    if (tableExistsCache && tableExistsCache->first()) {
        do {
            auto* entry = static_cast<TableExistsEntry*>(tableExistsCache->getPayload());
            if (entry && equalsNoCase(entry->name.c_str(), name)) {
                status = entry->status;
                break;
            }
        } while (tableExistsCache->next());
    }
    TraceF(100, "CACHE", "SqlForAbal::bTableExistCacheOnly", -1, "", "tabella=%s, status=%d", name, status);
    return status;
}

int32_t SqlForAbal::tableExists(const char* tableName) {
    int32_t cached = bTableExistCacheOnly(tableName);
    // Cached 0 and 1 are returned as they are. Status 2 asks the server: its 0 for an existing
    // table becomes 1 here, and any other code becomes 0.
    if (cached == 0 || cached == 1) return cached;
    // The server's answer is not remembered: only create, rename and drop update the cache.
    return bTableExist(orEmpty(tableName)) == 0 ? 1 : 0;
}

int32_t SqlForAbal::TableExistsCacheUpdate(const char* tableName, int32_t status, bool checkForEntry) {
    const char* name = orEmpty(tableName);
    TraceF(100, "CACHE", "bSqlForAbal::TableExistsCacheUpdate", -1, "",
           "tabella=%s, status=%d, bControllaSeVoceEsiste=%d", name, status, checkForEntry ? 1 : 0);
    // The list is made on first use. If that allocation fails nothing is stored, but the result is
    // still 0.
    if (!tableExistsCache) tableExistsCache = new (std::nothrow) sDynaList();
    if (tableExistsCache) {
        bool updated = false;
        // Exact, case-sensitive match here, unlike the lookup.
        if (checkForEntry && tableExistsCache->first()) {
            do {
                auto* entry = static_cast<TableExistsEntry*>(tableExistsCache->getPayload());
                if (entry && entry->name == name) {
                    entry->status = status;
                    updated = true;
                    break;
                }
            } while (tableExistsCache->next());
        }
        if (!updated) {
            // An entry the list does not take is deleted. Neither an allocation failure nor an
            // append failure is reported.
            auto* entry = new (std::nothrow) TableExistsEntry{name, status};
            if (entry && !tableExistsCache->addNewLast(entry, 0)) delete entry;
        }
    }
    TraceF(100, "CACHE", "eSqlForAbal::TableExistsCacheUpdate", -1, "", "tabella=%s, status=%d", name, status);
    return 0;
}
