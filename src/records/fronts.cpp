// Export fronts of append, update and delete: the caller's buffers terminated and converted
// DOS to Windows in place, the begin line, the dumps, the operation, the end line.
#include "navigation/fronts.h"

#include <string>

#include "backend/SqlForAbal.h"
#include "frame/framed.h"

using frame::Msg;

namespace fronts {

namespace {

// Null when the backend is not ready or numLogico names no table. Every step below then leaves the
// caller's buffers untouched.
TableDef* openEntry(int32_t numLogico) { return gBackend->stato == 0 ? gBackend->findTable(numLogico) : nullptr; }

// Terminates a part of the caller's record at its length and converts its string fields.
void prepare(TableDef* t, int32_t parts, char* buffer) {
    // Writes a zero just past the part, the key at keyLength and the data at dataLength, so each
    // buffer must hold one byte more than its part. The conversion then rewrites the bytes in
    // place.
    if (!t || !buffer) return;
    buffer[parts == 1 ? t->keyLength : t->dataLength] = '\0';
    if (parts == 1)
        gBackend->convertKey(*t, buffer, true);
    else
        gBackend->convertFields(*t, parts, buffer, true);
}

// Dumps only while a trace log exists, using the part's full length, so bytes past an embedded
// zero show too.
void dump(TableDef* t, int32_t numLogico, const char* location, const char* bytes, int32_t length) {
    if (t && bytes && gTraceLog)
        SqlForAbal::TraceDump(900, "ZEMOK", location, numLogico, t->tableName.c_str(), bytes, length);
}

// Without an open entry the buffers were never terminated, so the begin line prints them as empty
// instead of reading them.
const char* shown(TableDef* t, const char* buffer) { return t && buffer ? buffer : ""; }

}  // namespace

// Returns kNotInitialized before touching anything when there is no backend. Otherwise the guarded
// call runs prepare, begin line, dumps, the append and the end line in that order.
int32_t appendRecord(int32_t numLogico, char* pChiave, char* pDati) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_Append_Record", [&]() -> int32_t {
        TableDef* t = openEntry(numLogico);
        // Termination and conversion come before the begin line, which prints both buffers as
        // strings, and before the append, which receives the converted bytes.
        prepare(t, 1, pChiave);
        prepare(t, 2, pDati);
        const frame::TableName tn(numLogico);
        frame::beginLine("Sql_Append_Record", numLogico, tn.c_str(),
                         Msg("numLogico=%d, pChiave='%s', pDati='%s'", numLogico, shown(t, pChiave), shown(t, pDati)));
        if (t) {
            dump(t, numLogico, "Sql_Append_Record - chiave", pChiave, t->keyLength);
            dump(t, numLogico, "Sql_Append_Record - dati", pDati, t->dataLength);
        }
        const int32_t r = gBackend->appendrecord(numLogico, pChiave, pDati);
        // The end line carries both the numeric result and its text.
        frame::endLineF("Sql_Append_Record", numLogico, tn.c_str(), "returned=(%d)%s", r, errorText(r));
        return r;
    });
}

// Same sequence as appendRecord, except that the backend also gets the key's length, and the end
// line takes only the result code.
int32_t updateRecord(int32_t numLogico, char* chiave, char* dati) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_UpdateRecord", [&]() -> int32_t {
        TableDef* t = openEntry(numLogico);
        prepare(t, 1, chiave);
        prepare(t, 2, dati);
        const frame::TableName tn(numLogico);
        frame::beginLine("Sql_UpdateRecord", numLogico, tn.c_str(),
                         Msg("numLogico=%d, chiave(fino al primo chr0)='%s', dati(fino al primo chr0)='%s'", numLogico,
                             shown(t, chiave), shown(t, dati)));
        if (t) {
            dump(t, numLogico, "Sql_Append_Record - chiave", chiave, t->keyLength);
            dump(t, numLogico, "Sql_Append_Record - dati", dati, t->dataLength);
        }
        // Without an open entry the key length is unknown; the operation answers 5104.
        const size_t keyLen = t ? static_cast<size_t>(t->keyLength) : 0;
        const int32_t r = gBackend->updaterecord(numLogico, chiave, keyLen, dati);
        frame::endLine("Sql_UpdateRecord", numLogico, tn.c_str(), r);
        return r;
    });
}

int32_t deleteRecord(int32_t numLogico, char* chiave) noexcept {
    if (!gBackend) return frame::kNotInitialized;
    return frame::guarded("Sql_DeleteRecord", [&]() -> int32_t {
        TableDef* t = openEntry(numLogico);
        prepare(t, 1, chiave);
        const frame::TableName tn(numLogico);
        frame::beginLine("Sql_DeleteRecord", numLogico, tn.c_str(),
                         Msg("numLogico=%d, chiave(fino al primo chr0)='%s'", numLogico, shown(t, chiave)));
        if (t) dump(t, numLogico, "Sql_Append_Record - chiave", chiave, t->keyLength);
        // Not open: the key's extent is unknown, so it is not read at all.
        const int32_t r = gBackend->deleterecord(numLogico, t ? chiave : (chiave ? "" : nullptr));
        frame::endLine("Sql_DeleteRecord", numLogico, tn.c_str(), r);
        return r;
    });
}

}  // namespace fronts
