/*
 * Fronts for the search, filter and browse exports. Every one returns frame::kNotInitialized when
 * there is no back-end, and otherwise does its work inside frame::guarded. Most of them frame the
 * back-end call between a begin line and an end line that carries the result. Search fronts
 * terminate the caller's key at the key length and convert it to the Windows code page before the
 * back-end sees it, and give 5112 without calling the back-end when the number has no open entry.
 * Up and down share browseFront, which names their lines after the read-ahead mode.
 */
#include "navigation/fronts.h"

#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "frame/framed.h"
#include "log/log2File.h"

using frame::Msg;

namespace fronts {

namespace {

// The open entry of numLogico, or nullptr when the number is not open or the back-end not
// initialised: the fronts then leave the caller's buffers alone.
TableDef* openEntry(int32_t numLogico) { return gBackend->stato == 0 ? gBackend->findTable(numLogico) : nullptr; }

// Gives trace lines a table name even when numLogico has no open entry.
const char* tableNameOf(TableDef* t) { return t ? t->tableName.c_str() : "(null)"; }

// dumpKey reads t->tableName, so it is called only where an entry is in hand.
void dumpKey(TableDef* t, int32_t numLogico, const char* location, const char* bytes, int32_t length) {
    // Skipped without a trace log or key bytes; whether level 900 is written is left to TraceDump.
    if (gTraceLog && bytes)
        SqlForAbal::TraceDump(900, "ZEMOK", location, numLogico, t->tableName.c_str(), bytes, length);
}

// Terminates the caller's key at its length and converts it to the Windows code page.
void prepareKey(TableDef* t, char* chiave) {
    // Without an entry there is no key length, so the caller's key stays exactly as given.
    if (!t || !chiave) return;
    // Precondition: chiave has room for keyLength+1 bytes; with keyLength 10 the zero lands at
    // chiave[10].
    chiave[t->keyLength] = '\0';
    // true selects DOS-to-Windows; done before the begin line, so the line shows the key the
    // back-end searches for.
    gBackend->convertKey(*t, chiave, true);
}

}  // namespace

int32_t search(int32_t numLogico, char* chiave, int32_t qtCache) noexcept {
    // Checked outside guarded because everything inside dereferences gBackend; nothing is traced
    // in this case.
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_Search", [&]() -> int32_t {
        SqlForAbal& b = *gBackend;
        TableDef* t = openEntry(numLogico);
        prepareKey(t, chiave);
        const char* tn = tableNameOf(t);
        frame::beginLine("Sql_Search", numLogico, tn,
                         Msg("numLogico=%d, chiave(fino al 1o chr0)='%s', qtCache=%d", numLogico,
                             t && chiave ? chiave : "", qtCache));
        // 5112 stands when the number has no open entry, and the back-end is then never called.
        int32_t r = 5112;
        if (t) {
            dumpKey(t, numLogico, "Sql_Append_Record - chiave", chiave, t->keyLength);
            // A null key is passed with length zero rather than the table's key length.
            r = b.search(numLogico, chiave, chiave ? static_cast<size_t>(t->keyLength) : 0, qtCache);
        }
        frame::endLine("Sql_Search", numLogico, tn, r);
        return r;
    });
}

int32_t searchOptimized(int32_t numLogico, int32_t numLogicoRif, char* chiave, char* dati, int32_t datiSize) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_SearchOptimized", [&]() -> int32_t {
        SqlForAbal& b = *gBackend;
        TableDef* t = openEntry(numLogico);
        prepareKey(t, chiave);
        const char* tn = tableNameOf(t);
        frame::beginLine("Sql_SearchOptimized", numLogico, tn,
                         Msg("numLogico=%d, numLogicoRif=%d, chiave(fino al 1o chr0)='%s'", numLogico, numLogicoRif,
                             t && chiave ? chiave : ""));
        // As in search, an unopened number yields 5112 without a back-end call.
        const int32_t r = t ? b.searchOptimized(numLogico, numLogicoRif, chiave, dati, datiSize) : 5112;
        // The record line costs a scan of dati, so it is built only when level 900 would be
        // written.
        if (gTraceLog && gTraceLog->CheckLevel(900) == log2File::kProceed) {
            // dati need not hold a zero byte: it is shown up to one within its size.
            const int shown = dati && datiSize > 0 ? static_cast<int>(strnlen(dati, static_cast<size_t>(datiSize))) : 0;
            frame::logF(900, 1, "ZEMOK", "Sql_SearchOptimized", numLogico, tn,
                        "returned=(%d)'%s', record(fino al 1o chr0)='%.*s'", r, errorText(r), shown, dati ? dati : "");
            if (r == 0 && t)
                SqlForAbal::TraceDump(900, "ZEMOK", "Sql_SearchOptimized", numLogico, tn, dati, t->dataLength);
        }
        // Runs after the trace lines, so they show the record in the Windows code page; it is
        // converted back only when dati holds the whole data part.
        if (t && dati && datiSize >= t->dataLength) b.convertFields(*t, 2, dati, false);
        frame::endLine("Sql_SearchOptimized", numLogico, tn, r);
        return r;
    });
}

int32_t searchFieldsSet(int32_t numLogico, const char* fields) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_searchFieldsSet", [&]() -> int32_t {
        // The back-end is called here whether or not the entry is open, and it alone decides the
        // result.
        const frame::TableName tn(numLogico);
        frame::beginLine("Sql_searchFieldsSet", numLogico, tn.c_str(),
                         Msg("search/up/down Fields=%c'%s'", ' ', fields ? fields : ""));
        const int32_t r = gBackend->searchFieldsSet(numLogico, fields);
        frame::endLineF("Sql_searchFieldsSet", numLogico, tn.c_str(), "Sql_searchFieldsSet() returned(%d)'%s'", r,
                        errorText(r));
        return r;
    });
}

int32_t searchFilterSet(int32_t numLogico, const char* filter) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_searchFilterSet", [&]() -> int32_t {
        const frame::TableName tn(numLogico);
        // The begin line is composed only when level 901 would be written; otherwise no begin line
        // appears.
        if (gTraceLog && gTraceLog->CheckLevel(901) == log2File::kProceed) {
            // The line shows at most what a statement could hold; a longer filter fits no statement.
            const size_t room = SqlForAbal::kStatementArea - 16;
            // strnlen stops at room, so an unterminated filter is never read past that many bytes.
            const size_t n = filter ? strnlen(filter, room) : 0;
            std::string message = "Filtro SQL='";
            message.append(filter ? filter : "", n);
            message += "'";
            frame::beginLine("Sql_searchFilterSet", numLogico, tn.c_str(), message.c_str());
        }
        const int32_t r = gBackend->searchFilterSet(numLogico, filter);
        frame::endLineF("Sql_searchFilterSet", numLogico, tn.c_str(), "Sql_searchFilterSet() returned(%d)'%s'", r,
                        errorText(r));
        return r;
    });
}

int32_t searchFilterGet(int32_t numLogico, char* buffer, int32_t size) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_searchFilterGet", [&]() -> int32_t {
        // Called before logging so the line can show what the back-end wrote into buffer.
        const int32_t r = gBackend->searchFilterGet(numLogico, buffer, size);
        const frame::TableName tn(numLogico);
        frame::logF(900, 0, "ZEMOK", "Sql_searchFilterGet", numLogico, tn.c_str(),
                    "Sql_searchFilterGet() returned(%d), SQL filter=%s", r, buffer && size > 0 ? buffer : "");
        return r;
    });
}

namespace {

template <typename Op>
int32_t browseFront(frame::Name name, frame::Name optimizedName, int32_t numLogico, Op&& op) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded(name.text, [&]() -> int32_t {
        SqlForAbal& b = *gBackend;
        // No stato check here, unlike openEntry; the back-end's up and down check stato
        // themselves.
        TableDef* t = b.findTable(numLogico);
        const char* tn = tableNameOf(t);
        // isReadAheadOn is asked only with an entry, so t is never null where the optimized line
        // reads its counts.
        const bool optimized = t && b.isReadAheadOn(numLogico);
        const frame::Name location = optimized ? optimizedName : name;
        if (optimized)
            frame::beginLine(location, numLogico, tn,
                             Msg("numLogico=%d, cache=%d/%d", numLogico, t->readAheadCount, t->readAheadSize));
        else
            frame::beginLine(location, numLogico, tn, Msg("numLogico=%d", numLogico));
        // The end line reuses the begin line's location even if op changes the read-ahead state.
        const int32_t r = op(b);
        frame::endLine(location, numLogico, tn, r);
        return r;
    });
}

}  // namespace

int32_t up(int32_t numLogico) noexcept {
    return browseFront("Sql_Up", "Sql_Up optimized", numLogico, [&](SqlForAbal& b) { return b.up(numLogico); });
}

int32_t down(int32_t numLogico) noexcept {
    // The back-end's down itself turns to downOptimized when readAheadSize is above one.
    return browseFront("Sql_Down", "Sql_Down optimized", numLogico, [&](SqlForAbal& b) { return b.down(numLogico); });
}

}  // namespace fronts
