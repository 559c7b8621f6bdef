// The 58 exported functions. Each states its own trace texts and the back-end operation it
// runs; the begin/end protocol lives in framed.h.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "backend/SqlForAbal.h"
#include "backend/factory.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/framed.h"
#include "frame/state.h"
#include "log/logcontrol.h"
#include "navigation/fronts.h"
#include "pirasql.h"
#include "tabledef/codec.h"
#include "util/qvhash.h"
#include "util/strutil.h"

using frame::framed;
using frame::Msg;

namespace {

// Puts "(null)" in place of a null text so trace formats never receive a null %s argument; the
// back-end calls get "" instead wherever they need a text.
const char* s(const char* p) { return p ? p : "(null)"; }

// framedNum hands framed the caller's logical number with the flag true; framedNoNum below passes
// -1 with the flag false, for calls that act on no single logical file.
template <typename Op>
int32_t framedNum(frame::Name name, int32_t numLogico, const Msg& msg, Op&& op) {
    return framed(name, numLogico, true, msg, std::forward<Op>(op));
}

template <typename Op>
int32_t framedNoNum(frame::Name name, const Msg& msg, Op&& op) {
    return framed(name, -1, false, msg, std::forward<Op>(op));
}

}  // namespace

extern "C" {

// ---- Connection ---------------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_Init(int32_t dbType, const char* server, const char* schema, const char* utente,
                                          const char* password, const char* logNamePrefix) {
    // Order matters here: the type is checked before anything is created, the caches are built
    // before the log opens, and the TLS settings are read only once the log is up. A failure
    // before the log starts returns with no trace line. The connection is attempted last, and its
    // result becomes the call's result.
    return frame::guarded("Sql_Init", [&]() -> int32_t {
        // An invalid type returns 5560 before any existing instance is touched.
        if (!isValidDbType(dbType)) return 5560;
        SqlForAbal* created = createBackend(dbType);
        // A previous instance is replaced, and released so that its connection does not leak.
        if (gBackend && gBackend != created) delete gBackend;
        gBackend = created;
        // When createBackend yields null, gBackend stays null, so every later call takes its
        // no-instance path.
        if (!gBackend) return 5558;

        config::readCharSet(gBackend);
        // Defaults of 100 entries and no flags hold when the settings leave them unchanged. Only
        // bit 0 of SqlSqlFlags reaches initCaches, so a flags value of 3 passes true and a value
        // of 2 passes false.
        int32_t cacheSize = 100, sqlFlags = 0;
        config::readCacheSettings(cacheSize, sqlFlags);
        int32_t rc = gBackend->initCaches(cacheSize, (sqlFlags & 1) != 0);
        // A cache failure discards the new instance entirely, so later calls take their
        // no-instance path rather than using a half-built back-end.
        if (rc != 0) {
            delete gBackend;
            gBackend = nullptr;
            return rc;
        }
        // When the log cannot start, the call returns 5561 while the new instance stays in
        // gBackend, not yet connected.
        if (config::startLog(logNamePrefix, -1) != 0) return 5561;
        frame::logF(901, 0, "ZEMOK", "Sql_Init", -1, "", "server='%s', schema='%s', utente='%s'", s(server), s(schema),
                    s(utente));
        // Read with the log open, so that a mode it cannot use leaves its line.
        config::readTlsSettings(gBackend);
        // Writes the character conversion table to the trace at level 500 before the connection is
        // tried.
        gBackend->logTabConversioneCaratteri(500);
        return gBackend->init(server, schema, utente, password);
    });
}

// Needs no instance: the level-900 line is written first, then releaseProcessState runs.
PIRASQL_API void PIRASQL_CALL Sql_Close(void) {
    frame::logF(900, 0, "ZEMOK", "Sql_Close", -1, "", "%s", "");
    releaseProcessState();
}

PIRASQL_API int32_t PIRASQL_CALL Sql_CreateDb(int32_t dbType, const char* server, const char* schema,
                                              const char* utente, const char* password, char* message,
                                              int32_t messageSize) {
    // Builds a back-end the way Sql_Init does, but without caches or the trace log, then asks it
    // to create the database. The message buffer receives the reason for the two failures handled
    // here; in every other case it holds whatever creaDb writes.
    return frame::guarded("Sql_CreateDb", [&]() -> int32_t {
        if (!isValidDbType(dbType)) {
            if (message && messageSize > 0) {
                // snprintf truncates to messageSize and always terminates, so a short buffer still
                // gets a terminated prefix.
                std::snprintf(message, static_cast<size_t>(messageSize), "Invalid Dbms type: %d", dbType);
            }
            return 5560;
        }
        // Replacement follows the same rule as in Sql_Init: an older instance is deleted unless
        // createBackend returned that same pointer.
        SqlForAbal* created = createBackend(dbType);
        if (gBackend && gBackend != created) delete gBackend;
        gBackend = created;
        if (!gBackend) {
            copyToBuffer(message, messageSize, "Memory allocation error");
            return 5558;
        }
        config::readCharSet(gBackend);
        config::readTlsSettings(gBackend);
        return gBackend->creaDb(server, schema, utente, password, message, messageSize);
    });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_TestConnection(void) {
    // With no instance the answer is -3, not 5104, and it comes back without a trace line.
    if (!gBackend) return -3;
    int32_t r = frame::guarded("Sql_TestConnection", [] { return gBackend->testConnection(); });
    frame::logF(900, 0, "ZEMOK", "Sql_TestConnection", -1, "", "return=%d", r);
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_DbInfo(int16_t* dbTypeOut, char* text, int32_t textSize,
                                            const char** serverVersionOut, const char** clientVersionOut) {
    // Each step leaves a line at level 0 with flag 1, so the trace shows how far the call got.
    auto trace = [](const char* message) { frame::logF(0, 1, "DEBUG", "Sql_DbInfo", -1, "", "%s", message); };
    trace("now in");
    if (!gBackend) return 5104;
    trace("ok, initialized class");
    // Any stato other than 0 is reported as -1, and no output is written.
    if (gBackend->stato != 0) {
        trace("not connected");
        return -1;
    }
    trace("ok, connected");
    // The back-end's dbType is narrowed to 16 bits for the caller.
    if (dbTypeOut) *dbTypeOut = static_cast<int16_t>(gBackend->dbType);
    // The text output only ever receives an empty text; a zero-size buffer gets nothing.
    if (text && textSize > 0) text[0] = '\0';
    // The version pointers point into strings owned by the instance. They stay valid only until
    // those strings change or the instance is deleted, as Sql_Init and Sql_CreateDb do when they
    // replace it.
    if (serverVersionOut) *serverVersionOut = gBackend->serverVersion.c_str();
    if (clientVersionOut) *clientVersionOut = gBackend->clientVersion.c_str();
    return 0;
}

// ---- State and errors -----------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_get_stato(void) {
    // The connection state itself is the result, so 0 here matches the "connected" test that the
    // other exports apply to stato.
    return framedNoNum("Sql_get_stato", Msg("%s", ""), [](SqlForAbal& b) { return b.stato; });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_GetLastErrorNumber(int32_t numLogico) {
    if (!gBackend) return 5104;
    // Traced by hand rather than through framed; the table name is looked up once and shared by
    // both lines.
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    frame::beginLine("Sql_GetLastErrorNumber", numLogico, tableText, Msg("numLogico=%d", numLogico));
    int32_t r = frame::guarded("Sql_GetLastErrorNumber", [&] { return gBackend->lastErrorNumber(numLogico); });
    frame::endLineF("Sql_GetLastErrorNumber", numLogico, tableText, "returned=(%d)%s", r, frame::resultText(r));
    return r;
}

PIRASQL_API const char* PIRASQL_CALL Sql_GetLastErrorDesc(void) {
    // Answers null rather than a text when there is no instance or stato is not 0; otherwise it
    // returns the back-end's own pointer.
    if (!gBackend || gBackend->stato != 0) return nullptr;
    return gBackend->lastErrorText();
}

// ---- Free SQL -------------------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_Query(int32_t numLogico, const char* sql) {
    // A null statement is traced as "(null)" but runs as an empty text.
    return framedNum("Sql_Query", numLogico, Msg("%s", s(sql)),
                     [&](SqlForAbal& b) { return b.dbQueryFromCaller(numLogico, sql ? sql : ""); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_Fetch(int32_t numLogico) {
    return framedNum("Sql_Fetch", numLogico, Msg("numLogico=%d", numLogico),
                     [&](SqlForAbal& b) { return b.fetch(numLogico); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_QueryNoResult(const char* sql) {
    return framedNoNum("Sql_QueryNoResult", Msg("%s", s(sql)),
                       [&](SqlForAbal& b) { return b.queryNoResult(-1, sql ? sql : ""); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_QueryScalarResult(const char* sql, int32_t* result) {
    if (!gBackend) return 5104;
    frame::beginLine("Sql_QueryScalarResult", -1, "", Msg("%s", s(sql)));
    // The back-end starts from the caller's current value, and the caller's integer changes only
    // when the query returns 0. With a null result pointer the back-end works on a local 0, and
    // the end line shows 0.
    int32_t value = result ? *result : 0;
    int32_t r = frame::guarded("Sql_QueryScalarResult", [&] {
        int32_t rc = gBackend->queryScalarResult(-1, sql ? sql : "", value);
        return rc;
    });
    if (r == 0 && result) *result = value;
    frame::endLineF("Sql_QueryScalarResult", -1, "", "Scalar Result=%d. Function returned=(%d)'%s'",
                    result ? *result : 0, r, frame::resultText(r));
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_GetServerDateTime(char* serverDateTime, int32_t serverDateTime_len) {
    if (!gBackend) return 5104;
    frame::beginLine(
        "Sql_GetServerDateTime", -1, "",
        Msg("serverDateTime(ptr)=%ph, serverDateTime_len=%d", static_cast<void*>(serverDateTime), serverDateTime_len));
    std::string text;
    // copyToBuffer is called whatever the result, with the caller's size as given; the end line
    // reads the buffer only when it is non-null with a positive size.
    int32_t r = frame::guarded("Sql_GetServerDateTime", [&] { return gBackend->serverDateTime(text); });
    copyToBuffer(serverDateTime, serverDateTime_len, text.c_str());
    frame::endLineF("Sql_GetServerDateTime", -1, "", "returned=(%d)'%s', serverDateTime=%s", r, frame::resultText(r),
                    serverDateTime && serverDateTime_len > 0 ? serverDateTime : "");
    return r;
}

// ---- Caches ---------------------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_QueryCacheStatus(int32_t command) {
    if (!gBackend) return 5104;
    frame::beginLine("Sql_QueryCacheStatus", -1, "", Msg("Query Cache Status Command = %d", command));
    // The back-end decides what the command means; its return value is both traced and returned.
    int32_t r = frame::guarded("Sql_QueryCacheStatus", [&] { return gBackend->SqlQueryCacheStatus(command); });
    frame::endLineF("Sql_QueryCacheStatus", -1, "", "returned = (%d)", r);
    return r;
}

PIRASQL_API const char* PIRASQL_CALL Sql_QueryCacheRead(int32_t index) {
    if (!gBackend) return nullptr;
    frame::beginLine("Sql_QueryCacheRead", -1, "", Msg("Cached Query idx = '%d'", index));
    const char* text = nullptr;
    // An exception from the back-end becomes a null text. A non-null text belongs to the back-end
    // and is returned unchanged.
    try {
        text = gBackend->SqlQueryCacheRead(index);
    } catch (...) {
        text = nullptr;
    }
    frame::endLineF("Sql_QueryCacheRead", -1, "", "Cache[%d] = '%s'", index, s(text));
    return text;
}

// ---- Record reads and text preparation ------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_get_record(int32_t numLogico, int32_t opzione, char* strRetBuffer,
                                                int32_t sizeRetBuffer) {
    static constexpr const char* kName = "Sql_get_record";
    if (!gBackend) return frame::kNotInitialized;
    // Option 0 reads the record in 2 parts and any other option in 3. The same count sizes the
    // terminator, the dump and the field range below.
    const int32_t parts = opzione ? 3 : 2;
    // A buffer of no bytes (or a negative size) holds no record, not even its terminator: refused
    // before anything reads or writes it.
    const bool noRoom = sizeRetBuffer <= 0;
    // Before the read, a zero is placed just past where the record will end, when that fits, so a
    // record shorter than the buffer reads back as terminated text. With length 20 and a 64-byte
    // buffer, byte 20 becomes 0; with length 64 nothing is written.
    int32_t r = noRoom ? int32_t{5557} : frame::guarded(kName, [&] {
        const int32_t length = gBackend->recordLength(numLogico, parts);
        if (strRetBuffer && length >= 0 && length < sizeRetBuffer) strRetBuffer[length] = '\0';
        return int32_t{0};
    });
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    // The begin line comes after that first pass, and the refusal for lack of room is traced after
    // it at level 900.
    frame::beginLine(kName, numLogico, tableText,
                     Msg("opzione=%d, strRetBuffer(ptr)=%ph, sizeRetBuffer=%d", opzione,
                         static_cast<void*>(strRetBuffer), sizeRetBuffer));
    if (noRoom)
        SqlForAbal::TraceF(900, "GETRECORD.ERRORE", kName, numLogico, tableText, "dimensione variabile = %d NON VALIDA",
                           sizeRetBuffer);
    if (r == 0)
        r = frame::guarded(kName, [&]() -> int32_t {
            SqlForAbal& b = *gBackend;
            // An unknown number or a missing connection still goes to get_record; only an open
            // view that is not the main table reads its index key instead.
            TableDef* t = b.stato == 0 ? b.findTable(numLogico) : nullptr;
            if (!t || t->isMainTable) return b.get_record(numLogico, opzione, strRetBuffer, sizeRetBuffer);
            int32_t written = 0;
            return b.readIndexKey(numLogico, strRetBuffer, strRetBuffer ? sizeRetBuffer : 0, written);
        });
    // shown never runs past the buffer. A 10-byte buffer holding no zero gives shown 10 and
    // terminated false, so a 10-character copy is traced rather than the buffer itself.
    const size_t shown = strRetBuffer && !noRoom ? strnlen(strRetBuffer, static_cast<size_t>(sizeRetBuffer)) : 0;
    // The buffer is its own terminated text unless it holds no zero byte at all.
    const bool terminated = strRetBuffer && !noRoom && shown < static_cast<size_t>(sizeRetBuffer);
    const std::string record = strRetBuffer && !terminated ? std::string(strRetBuffer, shown) : std::string();
    frame::endLineF(kName, numLogico, tableText, "returned=(%d)'%s', record(fino al 1o chr0)='%s'", r,
                    frame::resultText(r), terminated ? static_cast<const char*>(strRetBuffer) : record.c_str());
    if (r == 0) {
        const int32_t length = gBackend->recordLength(numLogico, parts);
        // The dump length is recordLength clamped to 0..sizeRetBuffer, so a negative length dumps
        // nothing.
        SqlForAbal::TraceDump(900, "ZEMOK", kName, numLogico, tableText, strRetBuffer,
                              std::max(0, std::min(length, sizeRetBuffer)));
        // String fields go back to the caller's code page, each at its place in the range; an
        // index-only view gave its key column, its key as a whole.
        int32_t first = -1, last = -1;
        const TableDef* t = gBackend->findTable(numLogico);
        // A view's key is converted only when its whole keyLength fits in the buffer.
        if (t && !t->isMainTable) {
            if (t->keyLength <= sizeRetBuffer) gBackend->convertKey(*t, strRetBuffer, false);
        } else if (t && !t->filledAsIs && gBackend->fieldRange(numLogico, parts, first, last) == 0 && first >= 0) {
            // base is the offset of the first field in range, which sits at buffer position 0. A
            // string field at offset 52 with base 40 and length 8 is converted at positions 12 to
            // 19, provided 20 does not exceed the buffer size.
            int32_t base = 0, length0 = 0, type = 0;
            fieldInfo(*t, first, base, length0, type);
            for (int32_t n = first; n <= last; ++n) {
                int32_t offset = 0, len = 0;
                // Fields whose info lookup fails, and fields that are not strings, are left as
                // read.
                if (fieldInfo(*t, n, offset, len, type) != 0 || type != kTypeString) continue;
                const int64_t at = static_cast<int64_t>(offset) - base;
                if (at < 0 || len <= 0 || at + len > sizeRetBuffer) continue;
                gBackend->charConv.winToDosBuffer(strRetBuffer + at, len);
            }
        }
    }
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_readfield(int32_t numLogico, int32_t numCampo, char* strRetNomeCampo,
                                               int32_t sizeRetNome, char* strRetValoreCampo, int32_t sizeRetValore) {
    static constexpr const char* kName = "Sql_readfield";
    if (!gBackend) return frame::kNotInitialized;
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    frame::beginLine(kName, numLogico, tableText,
                     Msg("numCampo=%d, strRetNomeCampo(ptr)=%ph, sizeRetNome=%d, strRetValoreCampo(ptr)=%ph, "
                         "sizeRetValore=%d",
                         numCampo, static_cast<void*>(strRetNomeCampo), sizeRetNome,
                         static_cast<void*>(strRetValoreCampo), sizeRetValore));
    int32_t r = frame::guarded(kName, [&] {
        return gBackend->readfield(numLogico, numCampo, strRetNomeCampo, sizeRetNome, strRetValoreCampo, sizeRetValore);
    });
    // The name and the value are traced only after a 0 result; on failure both show as empty.
    frame::endLineF(kName, numLogico, tableText, "returned=(%d)'%s', nomeCampo=%s, valoreCampo=%s", r,
                    frame::resultText(r), r == 0 ? strRetNomeCampo : "", r == 0 ? strRetValoreCampo : "");
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_readfield_str(int32_t numLogico, const char* nomecampo, char* strRetBuffer,
                                                   int32_t sizeRetBuffer) {
    static constexpr const char* kName = "Sql_readfield_str";
    if (!gBackend) return frame::kNotInitialized;
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    frame::beginLine(kName, numLogico, tableText,
                     Msg("nomecampo=%s, strRetBuffer(ptr)=%ph, sizeRetBuffer=%d", s(nomecampo),
                         static_cast<void*>(strRetBuffer), sizeRetBuffer));
    int32_t r = frame::guarded(
        kName, [&] { return gBackend->readfield_str(numLogico, nomecampo, strRetBuffer, sizeRetBuffer); });
    // On success the value is converted back to the caller's code page, up to its terminator,
    // after the read and before the end line.
    if (r == 0) gBackend->charConv.winToDosBuffer(strRetBuffer, static_cast<int32_t>(std::strlen(strRetBuffer)));
    frame::endLineF(kName, numLogico, tableText, "returned=(%d)'%s', nomecampo=%s", r, frame::resultText(r),
                    s(nomecampo));
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_GetLength(int32_t numLogico, int32_t parts) {
    if (!gBackend) return 5104;
    // Untraced: the length from recordLength is itself the return value.
    return frame::guarded("Sql_GetLength", [&] { return gBackend->recordLength(numLogico, parts); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_prepareString(const char* source, int32_t sourceLength, char* destination,
                                                   int32_t destinationSize) {
    static constexpr const char* kName = "Sql_prepareString";
    if (!gBackend) return frame::kNotInitialized;
    frame::beginLine(kName, -1, "", "chiamata Sql_prepareString()");
    std::string literal;
    // A null source is refused with 5559. The destination must hold the literal and its
    // terminator, so a 5-character literal needs destinationSize of at least 6; otherwise the call
    // returns 5557.
    int32_t r = frame::guarded(kName, [&]() -> int32_t {
        if (!source) return 5559;
        literal = gBackend->prepareString(source, sourceLength);
        if (!destination || destinationSize <= 0 || static_cast<size_t>(destinationSize) <= literal.size()) return 5557;
        std::memcpy(destination, literal.c_str(), literal.size() + 1);
        destination[destinationSize - 1] = '\0';
        return 0;
    });
    // The source is traced up to its first zero: a negative length reads to the terminator, and a
    // non-negative one stops after that many bytes.
    const std::string sourceText =
        source ? std::string(source, sourceLength < 0 ? std::strlen(source)
                                                      : strnlen(source, static_cast<size_t>(sourceLength)))
               : std::string("(null)");
    if (r == 0)
        frame::endLineF(kName, -1, "", "stringa di partenza(fino al 1o chr0)='%s', convertita in Sql=%s",
                        sourceText.c_str(), destination);
    else
        frame::endLineF(kName, -1, "",
                        "stringa di partenza(fino al 1o chr0)='%s', spazio insufficiente per la "
                        "stringa convertita",
                        sourceText.c_str());
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_SetXDefaultValue(int32_t numLogico, char* campi) {
    static constexpr const char* kName = "Sql_SetXDefaultValue";
    if (!gBackend) return frame::kNotInitialized;
    // The caller's field list is converted in place to the back-end's code page before both the
    // trace and the call, so the caller's buffer comes back changed.
    if (campi) gBackend->charConv.dosToWinText(campi);
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    frame::beginLine(kName, numLogico, tableText, Msg("campi: '%s'", s(campi)));
    // The back-end fills failedItem, and it is traced only when the result is not 0.
    int32_t failedItem = 0;
    int32_t r = frame::guarded(kName, [&] { return gBackend->SetXDefaultValue(numLogico, campi, failedItem); });
    if (r == 0)
        frame::endLineF(kName, numLogico, tableText, "returned=%d", r);
    else
        frame::endLineF(kName, numLogico, tableText, "returned Error %d (%s) for field #%d", r, frame::resultText(r),
                        failedItem);
    return r;
}

// ---- Logical files --------------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_OpenTable(const char* nome, int32_t numLogico, const char* struttura,
                                               const char* indici, const char* indice, int32_t azzeraCampi,
                                               int32_t controlli, int32_t bMainTable) {
    return framedNum("Sql_OpenTable", numLogico,
                     Msg("nome='%s', numLogico=%d, struttura='%s', indici='%s', indice='%s', azzeraCampi=%d, "
                         "controlli=%d, bMainTable=%d",
                         s(nome), numLogico, s(struttura), s(indici), s(indice), azzeraCampi, controlli, bMainTable),
                     [&](SqlForAbal& b) {
                         // Opening goes through CloseOpenTable with creation options -1 and no
                         // trigger text; null index lists become empty texts.
                         return b.CloseOpenTable(-1, nome, numLogico, struttura, indici ? indici : "",
                                                 indice ? indice : "", azzeraCampi, controlli, bMainTable, nullptr);
                     });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_Create_Table(const char* nome, int32_t numLogico, const char* struttura,
                                                  const char* indici, const char* indice, int32_t bMainTable,
                                                  char* triggerText, int32_t creationOptions) {
    static constexpr const char* kName = "Sql_Create_Table";
    if (!gBackend) return frame::kNotInitialized;
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    frame::beginLine(kName, numLogico, tableText,
                     Msg("nome='%s', numLogico=%d, struttura='%s', indici='%s', indice='%s', bMainTable=%d", s(nome),
                         numLogico, s(struttura), s(indici), s(indice), bMainTable));
    int32_t r = frame::guarded(kName, [&] {
        // Creating uses the same routine with the caller's creation options, azzeraCampi fixed at
        // 0, controlli fixed at 3, and the trigger text passed through.
        return gBackend->CloseOpenTable(creationOptions, nome, numLogico, struttura, indici ? indici : "",
                                        indice ? indice : "", 0, 3, bMainTable, triggerText);
    });
    frame::endLineF(kName, numLogico, tableText, "returned=(%d)%s", r, frame::resultText(r));
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_CloseTable(int32_t numLogico) {
    return framedNum("Sql_CloseTable", numLogico, Msg("numLogico=%d", numLogico), [&](SqlForAbal& b) {
        // Record locks are released first. When that fails, its code is returned and closetable is
        // not called.
        const int32_t rc = b.releaseLocksOnClose(numLogico, true);
        return rc != 0 ? rc : b.closetable(numLogico);
    });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_CloseAllTables(void) {
    return framedNoNum("Sql_CloseAllTables", Msg("%s", ""), [&](SqlForAbal& b) { return b.closealltables(); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_IsOpenTable(int32_t numLogico, char* name, int32_t size) {
    if (!gBackend) return 5104;
    // The name is emptied first, so a NO answer leaves an empty text. The result is 1 or 0, not a
    // result code, except for 5104 when there is no instance.
    if (name && size >= 1) name[0] = '\0';
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    frame::beginLine("Sql_IsOpenTable", numLogico, tableText, Msg("%d", numLogico));
    int32_t r = 0;
    if (gBackend->stato == 0 && gBackend->findTable(numLogico)) {
        copyToBuffer(name, size, gBackend->findTable(numLogico)->tableName.c_str());
        r = 1;
    }
    if (r)
        frame::endLineF("Sql_IsOpenTable", numLogico, tableText, "returned=YES table '%s' is open at %d", tableText,
                        numLogico);
    else
        frame::endLineF("Sql_IsOpenTable", numLogico, tableText, "returned=NO open tables at %d", numLogico);
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_IsIndexPrimary(int32_t numLogico) {
    // Without an instance the answer is simply "not a main table".
    if (!gBackend || gBackend->stato != 0) return 0;
    TableDef* t = gBackend->findTable(numLogico);
    return t && t->isMainTable ? 1 : 0;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_MiniOpen(int32_t numLogico, const char* name) {
    if (!gBackend) return 5104;
    // The begin line shows the table as "-" and the end line carries -1 with no table, whatever
    // number was passed.
    frame::beginLine("Sql_MiniOpen", numLogico, "-", Msg("numLogico=%d, name=%s", numLogico, name ? name : "<none>"));
    int32_t r = frame::guarded("Sql_MiniOpen", [&] { return gBackend->miniOpen(numLogico, name); });
    frame::endLineF("Sql_MiniOpen", -1, "", "Function returned=(%d)'%s'", r, frame::resultText(r));
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_MiniClose(int32_t numLogico) {
    if (!gBackend) return 5104;
    frame::beginLine("Sql_MiniClose", numLogico, "-", Msg("numLogico=%d", numLogico));
    int32_t r = frame::guarded("Sql_MiniClose", [&] { return gBackend->miniClose(numLogico); });
    frame::endLineF("Sql_MiniClose", -1, "", "Function returned=(%d)'%s'", r, frame::resultText(r));
    return r;
}

// ---- Table maintenance ----------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_RenameTable(int32_t numLogico, const char* newName) {
    return framedNum("Sql_RenameTable", numLogico, Msg("new name: %s", s(newName)),
                     [&](SqlForAbal& b) { return b.renametable(numLogico, newName); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_DropTable(int32_t numLogico) {
    return framedNum("Sql_DropTable", numLogico, Msg("numLogico=%d", numLogico),
                     [&](SqlForAbal& b) { return b.droptable(numLogico); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_CreateIndex(const char* nomeTabella, const char* nomeIndice,
                                                 char* listaCampiIndice) {
    // No logical number is involved: the table and index are named directly, and the field list is
    // passed through as the caller gave it.
    return framedNoNum(
        "Sql_CreateIndex",
        Msg("nomeTabella=%s, nomeIndice=%s, listaCampiIndice=%s", s(nomeTabella), s(nomeIndice), s(listaCampiIndice)),
        [&](SqlForAbal& b) { return b.createindex(nomeTabella, nomeIndice, listaCampiIndice); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_DropIndex(const char* nomeTabella, const char* nomeIndice) {
    return framedNoNum("Sql_DropIndex", Msg("nomeTabella=%s, nomeIndice=%s", s(nomeTabella), s(nomeIndice)),
                       [&](SqlForAbal& b) { return b.dropindex(nomeTabella, nomeIndice); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_ManageTriggers(int32_t op, int32_t* trigger_time, int32_t* trigger_event,
                                                    int32_t numLogico, char* text, int32_t size) {
    static constexpr const char* kName = "Sql_ManageTriggers";
    // Time and event are copied in, as 0 for a null pointer. Only op 2 writes them back, and it
    // does so even when it fails.
    int32_t tt = trigger_time ? *trigger_time : 0;
    int32_t te = trigger_event ? *trigger_event : 0;
    const frame::TableName table(numLogico);
    const char* const tableText = table.c_str();
    // The begin line comes before the instance check: without one the call ends there with 5104.
    frame::beginLine(kName, numLogico, tableText,
                     op == 2 ? Msg("op=%d", op) : Msg("op=%d, trigger_time=%d, trigger_event=%d", op, tt, te));
    if (!gBackend) return frame::kNotInitialized;
    int32_t r = frame::guarded(kName, [&] { return gBackend->ManageTriggers(op, tt, te, numLogico, text, size); });
    if (op == 2) {
        if (trigger_time) *trigger_time = tt;
        if (trigger_event) *trigger_event = te;
    }
    // A successful op 2 ends with the text itself, cut at its first zero or after size bytes;
    // every other case ends with the result code.
    if (op == 2 && r == 0) {
        const std::string body = text && size > 0 ? std::string(text, strnlen(text, static_cast<size_t>(size))) : "";
        frame::endLineF(kName, numLogico, tableText, "%s", body.c_str());
    } else {
        frame::endLine(kName, numLogico, tableText, r);
    }
    return r;
}

// ---- Search and browse ----------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_Search(int32_t numLogico, char* chiave, int32_t qtCache) {
    // Searching and browsing go straight to the fronts functions; nothing in this file adds
    // framing around them.
    return fronts::search(numLogico, chiave, qtCache);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_SearchOptimized(int32_t numLogico, int32_t numLogicoRif, char* chiave, char* dati,
                                                     int32_t datiSize) {
    return fronts::searchOptimized(numLogico, numLogicoRif, chiave, dati, datiSize);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_searchFieldsSet(int32_t numLogico, const char* fields) {
    return fronts::searchFieldsSet(numLogico, fields);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_searchFilterGet(int32_t numLogico, char* buffer, int32_t size) {
    return fronts::searchFilterGet(numLogico, buffer, size);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_searchFilterSet(int32_t numLogico, const char* filter) {
    return fronts::searchFilterSet(numLogico, filter);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_Up(int32_t numLogico) { return fronts::up(numLogico); }

PIRASQL_API int32_t PIRASQL_CALL Sql_Down(int32_t numLogico) { return fronts::down(numLogico); }

// ---- Append, update, delete -----------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_Append_Record(int32_t numLogico, char* pChiave, char* pDati) {
    // Appending, updating and deleting records pass through to fronts in the same way.
    return fronts::appendRecord(numLogico, pChiave, pDati);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_UpdateRecord(int32_t numLogico, char* chiave, char* dati) {
    return fronts::updateRecord(numLogico, chiave, dati);
}

PIRASQL_API int32_t PIRASQL_CALL Sql_DeleteRecord(int32_t numLogico, char* chiave) {
    return fronts::deleteRecord(numLogico, chiave);
}

// ---- Locks and system tables ----------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_LockRecord(int32_t numLogico, char* chiave) {
    // The key is shown up to its first zero byte and never beyond the key part; for a number
    // that is not open its length is unknown and the buffer is not read at all.
    int keyShown = 0;
    if (gBackend && chiave) {
        // With a keyLength of 8 and a key of "AB" followed by a zero, the trace shows "AB"; with
        // no zero in those 8 bytes it shows all 8.
        if (TableDef* t = gBackend->findTable(numLogico)) keyShown = t->keyLength > 0 ? t->keyLength : 0;
    }
    const std::string shown =
        keyShown > 0 ? std::string(chiave, strnlen(chiave, static_cast<size_t>(keyShown))) : std::string();
    return framedNum("Sql_LockRecord", numLogico,
                     Msg("numLogico=%d, chiave(fino al primo chr0)='%s'", numLogico, shown.c_str()),
                     [&](SqlForAbal& b) { return b.lockRecordFromCaller(numLogico, chiave); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_UnLockRecord(int32_t numLogico) {
    return framedNum("Sql_UnLockRecord", numLogico, Msg("numLogico=%d", numLogico),
                     [&](SqlForAbal& b) { return b.UnLockRecord(numLogico); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_LockTables(const char* tableNames) {
    return framedNoNum("Sql_LockTables", Msg("tableNames=%s", s(tableNames)),
                       [&](SqlForAbal& b) { return b.LockTables(tableNames); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_UnLockTables(void) {
    return framedNoNum("Sql_UnLockTables", Msg("%s", ""), [&](SqlForAbal& b) { return b.UnLockTables(); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_SetApplicationUser(const char* nomeUtente) {
    return framedNoNum("Sql_SetApplicationUser", Msg("nomeUtente='%s'", s(nomeUtente)),
                       [&](SqlForAbal& b) { return b.SetApplicationUser(nomeUtente); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_createLockTables(const char* confirm) {
    // The confirmation text is passed on but never traced.
    return framedNoNum("Sql_createLockTables", Msg("%s", ""),
                       [&](SqlForAbal& b) { return b.SystemCreateLockTable(confirm); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_CreateLogTable(const char* company) {
    // These two write their begin line before the instance test.
    frame::beginLine("Sql_CreateLogTable", -1, "-", "Going to create log Table for company '^.");
    if (!gBackend) return frame::kNotInitialized;
    int32_t r = frame::guarded("Sql_CreateLogTable", [&] { return gBackend->SystemCreateLogTable(company); });
    frame::endLine("Sql_CreateLogTable", -1, "-", r);
    return r;
}

PIRASQL_API int32_t PIRASQL_CALL Sql_DeleteLogTables(const char* confirm, const char* company) {
    // All log tables are meant when company is null, empty or starts with '*'; otherwise the line
    // names UpdatesLog followed by the company.
    const bool all = !company || !*company || company[0] == '*';
    // The temporary text built by Msg lives until beginLine returns, so its c_str pointer is valid
    // for the whole call.
    frame::beginLine("Sql_DeleteLogTables", -1, "",
                     all ? "Going to delete all dbUpdate log Tables"
                         : Msg("Going to delete log Table UpdatesLog%s", company).text().c_str());
    if (!gBackend) return frame::kNotInitialized;
    int32_t r =
        frame::guarded("Sql_DeleteLogTables", [&] { return gBackend->SystemDeleteLogTables(confirm, company); });
    frame::endLineF("Sql_DeleteLogTables", -1, "", "DeleteLogTables returned=(%d)'%s'", r, frame::resultText(r));
    return r;
}

// ---- Trace log control ----------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL Sql_LogToggle(int32_t level) {
    // The trace-control exports do no instance check here and pass their arguments straight to
    // logcontrol.
    return frame::guarded("Sql_LogToggle", [&] { return logcontrol::toggle(level); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_LogLevelInfo(void) {
    return frame::guarded("Sql_LogLevelInfo", [] { return logcontrol::levelInfo(); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_LogAppend(int32_t level, const char* codeLocation, int32_t numLogico,
                                               char* message) {
    return frame::guarded("Sql_LogAppend", [&] { return logcontrol::append(level, codeLocation, numLogico, message); });
}

PIRASQL_API int32_t PIRASQL_CALL Sql_GetLatestLogFile(char* buffer, int32_t size) {
    return frame::guarded("Sql_GetLatestLogFile", [&] { return logcontrol::latestLogFile(buffer, size); });
}

PIRASQL_API const char* PIRASQL_CALL Sql_LogSqlRead(int32_t index) {
    // Any exception becomes a null text.
    try {
        return logcontrol::sqlRead(index);
    } catch (...) {
        return nullptr;
    }
}

// ---- Digest ---------------------------------------------------------------------------------

PIRASQL_API int32_t PIRASQL_CALL qv_hash(int32_t algorithm, const char* text1, const char* text2, const char* text3,
                                         char* out, int32_t outSize) {
    // Any exception from the digest is reported as 5558.
    try {
        return qvHash(algorithm, text1, text2, text3, out, outSize);
    } catch (...) {
        return 5558;
    }
}

}  // extern "C"
