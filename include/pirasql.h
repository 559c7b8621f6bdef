/* pirasql: keyed-file access for Abal programs over MySQL/MariaDB.
 *
 * The only public header. Every argument and result is 32 bits wide; texts are
 * zero-terminated single-byte strings in the caller's DOS code page.
 *
 * Buffers. Each export below says how long its buffers must be. A buffer that comes with a size
 * receives at most size - 1 bytes and a zero unless its export says otherwise. The key and data
 * buffers of search, append, update and delete are one byte longer than their part of the
 * record: the export writes a zero byte right after the part (at the key length, or the data
 * length, that Sql_GetLength gives for parts 1 and 2) and converts their text fields to the
 * Windows code page in place. */
#ifndef PIRASQL_H
#define PIRASQL_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PIRASQL_CALL __stdcall
#else
#define PIRASQL_CALL
#endif

#if defined(_WIN32)
#if defined(PIRASQL_BUILDING)
#define PIRASQL_API __declspec(dllexport)
#else
#define PIRASQL_API __declspec(dllimport)
#endif
#else
#define PIRASQL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. 0 is success. */
enum {
    PIRASQL_OK = 0,
    PIRASQL_END_OF_TABLE = 48,
    PIRASQL_BEGIN_OF_TABLE = 64,
    PIRASQL_NOT_FOUND = 78,
    PIRASQL_FIELD_NOT_EXISTS = 5001,
    PIRASQL_TABLE_CREATION_ERROR = 5002,
    PIRASQL_APPEND_ERROR = 5003,
    PIRASQL_DELETE_ERROR = 5004,
    PIRASQL_DROP_TABLE_ERROR = 5005,
    PIRASQL_FETCH_ERROR = 5006,
    PIRASQL_UPDATE_ERROR = 5007,
    PIRASQL_RECORD_EXISTS = 5008,
    PIRASQL_INDEX_EXISTS = 5009,
    PIRASQL_TRIGGER_EXISTS = 5010,
    PIRASQL_TRIGGER_NOT_EXISTS = 5011,
    PIRASQL_NO_TRIGGER_INDEX = 5012,
    PIRASQL_INVALID_QUERY = 5099,
    PIRASQL_NO_DBMS_CONNECTION = 5100,
    PIRASQL_NO_SYSTEM_TABLES = 5101,
    PIRASQL_EMPTY_RECORD = 5102,
    PIRASQL_LOGIC_NUMBER_OPEN = 5103,
    PIRASQL_NOT_INITIALIZED = 5104,
    PIRASQL_CANNOT_OPEN_TABLE = 5105,
    PIRASQL_NO_DBMS_MEMORY = 5106,
    PIRASQL_CANNOT_CONNECT = 5107,
    PIRASQL_INVALID_LOGIC_NUMBER = 5108,
    PIRASQL_TABLE_NOT_OPEN = 5109,
    PIRASQL_TABLE_EXISTS = 5110,
    PIRASQL_TABLE_NOT_EXISTS = 5111,
    PIRASQL_TABLE_NOT_OPEN_2 = 5112,
    PIRASQL_SHARING_LOCK = 5113,
    PIRASQL_ALREADY_LOCKED = 5114,
    PIRASQL_CANNOT_LOCK = 5115,
    PIRASQL_FIELD_ERROR = 5116,
    PIRASQL_BAD_DEFAULT_ITEM = 5117,
    PIRASQL_DUPLICATE_KEY = 5118,
    PIRASQL_CONNECTION_LOST = 5119,
    PIRASQL_GPF = 5555,
    PIRASQL_UNEXPECTED = 5556,
    PIRASQL_BUFFER_OVERFLOW = 5557,
    PIRASQL_NO_MEMORY = 5558,
    PIRASQL_INVALID_PARAMETERS = 5559,
    PIRASQL_INVALID_DBMS = 5560,
    PIRASQL_LOG_OPEN_ERROR = 5561,
    PIRASQL_LOG_ERROR = 5562,
    PIRASQL_SEARCH_MISSED = 5563,
    PIRASQL_INDEX_OUT_OF_RANGE = 5564,
    PIRASQL_BAD_TRIGGER = 5565
};

/* dbType argument of Sql_Init and Sql_CreateDb. */
enum { PIRASQL_DBTYPE_MYSQL = 1, PIRASQL_DBTYPE_SQLSERVER = 2 };

/* Connection */
PIRASQL_API int32_t PIRASQL_CALL Sql_Init(int32_t dbType, const char* server, const char* schema, const char* utente,
                                          const char* password, const char* logNamePrefix);
PIRASQL_API void PIRASQL_CALL Sql_Close(void);
/* message: messageSize bytes for the outcome's text (nothing when NULL or messageSize < 1). */
PIRASQL_API int32_t PIRASQL_CALL Sql_CreateDb(int32_t dbType, const char* server, const char* schema,
                                              const char* utente, const char* password, char* message,
                                              int32_t messageSize);
PIRASQL_API int32_t PIRASQL_CALL Sql_TestConnection(void);
/* text: textSize bytes; gets an empty text (a zero byte) when textSize >= 1. The two version texts
 * belong to the library. */
PIRASQL_API int32_t PIRASQL_CALL Sql_DbInfo(int16_t* dbType, char* text, int32_t textSize, const char** serverVersion,
                                            const char** clientVersion);

/* State and errors */
PIRASQL_API int32_t PIRASQL_CALL Sql_get_stato(void);
PIRASQL_API int32_t PIRASQL_CALL Sql_GetLastErrorNumber(int32_t numLogico);
PIRASQL_API const char* PIRASQL_CALL Sql_GetLastErrorDesc(void);

/* Free SQL */
PIRASQL_API int32_t PIRASQL_CALL Sql_Query(int32_t numLogico, const char* sql);
PIRASQL_API int32_t PIRASQL_CALL Sql_Fetch(int32_t numLogico);
PIRASQL_API int32_t PIRASQL_CALL Sql_QueryNoResult(const char* sql);
PIRASQL_API int32_t PIRASQL_CALL Sql_QueryScalarResult(const char* sql, int32_t* result);
/* serverDateTime: serverDateTime_len bytes; the server's NOW() as YYYY-MM-DD hh:mm:ss needs 20
 * (19 characters and a zero), a shorter buffer gets the start of it. */
PIRASQL_API int32_t PIRASQL_CALL Sql_GetServerDateTime(char* serverDateTime, int32_t serverDateTime_len);

/* Caches */
PIRASQL_API int32_t PIRASQL_CALL Sql_QueryCacheStatus(int32_t command);
PIRASQL_API const char* PIRASQL_CALL Sql_QueryCacheRead(int32_t index);

/* Record reads and text preparation */
/* strRetBuffer: at least Sql_GetLength(numLogico, 3) bytes with opzione non-zero (key part,
 * separator byte, data part), Sql_GetLength(numLogico, 2) with opzione 0 (data part); a smaller
 * sizeRetBuffer gives 5557, and one of 0 or below gives 5557 without touching the buffer. With one
 * byte more the record is followed by a zero. The separator byte keeps what the caller put there. */
PIRASQL_API int32_t PIRASQL_CALL Sql_get_record(int32_t numLogico, int32_t opzione, char* strRetBuffer,
                                                int32_t sizeRetBuffer);
/* strRetNomeCampo: sizeRetNome bytes for the column's name; strRetValoreCampo: sizeRetValore bytes
 * for its value. Each gets its text and a zero: 5557 unless the text is shorter than its size. */
PIRASQL_API int32_t PIRASQL_CALL Sql_readfield(int32_t numLogico, int32_t numCampo, char* strRetNomeCampo,
                                               int32_t sizeRetNome, char* strRetValoreCampo, int32_t sizeRetValore);
/* strRetBuffer: sizeRetBuffer bytes for the value and a zero: 5557 unless the value is shorter than
 * sizeRetBuffer. */
PIRASQL_API int32_t PIRASQL_CALL Sql_readfield_str(int32_t numLogico, const char* nomecampo, char* strRetBuffer,
                                                   int32_t sizeRetBuffer);
PIRASQL_API int32_t PIRASQL_CALL Sql_GetLength(int32_t numLogico, int32_t parts);
/* source: sourceLength bytes, or up to its zero with -1; read only. destination: destinationSize
 * bytes for the quoted literal and a zero; twice the text's length plus 3 always suffice; 5557
 * when it does not fit. */
PIRASQL_API int32_t PIRASQL_CALL Sql_prepareString(const char* source, int32_t sourceLength, char* destination,
                                                   int32_t destinationSize);
/* campi: a text the export converts to the Windows code page in place. */
PIRASQL_API int32_t PIRASQL_CALL Sql_SetXDefaultValue(int32_t numLogico, char* campi);

/* Logical files */
PIRASQL_API int32_t PIRASQL_CALL Sql_OpenTable(const char* nome, int32_t numLogico, const char* struttura,
                                               const char* indici, const char* indice, int32_t azzeraCampi,
                                               int32_t controlli, int32_t bMainTable);
/* triggerText: NULL, or a text of the caller's own trigger statements; left as given. */
PIRASQL_API int32_t PIRASQL_CALL Sql_Create_Table(const char* nome, int32_t numLogico, const char* struttura,
                                                  const char* indici, const char* indice, int32_t bMainTable,
                                                  char* triggerText, int32_t creationOptions);
PIRASQL_API int32_t PIRASQL_CALL Sql_CloseTable(int32_t numLogico);
PIRASQL_API int32_t PIRASQL_CALL Sql_CloseAllTables(void);
/* name: size bytes for the table name and a zero (nothing when NULL or size < 1). */
PIRASQL_API int32_t PIRASQL_CALL Sql_IsOpenTable(int32_t numLogico, char* name, int32_t size);
PIRASQL_API int32_t PIRASQL_CALL Sql_IsIndexPrimary(int32_t numLogico);
PIRASQL_API int32_t PIRASQL_CALL Sql_MiniOpen(int32_t numLogico, const char* name);
PIRASQL_API int32_t PIRASQL_CALL Sql_MiniClose(int32_t numLogico);

/* Table maintenance */
PIRASQL_API int32_t PIRASQL_CALL Sql_RenameTable(int32_t numLogico, const char* newName);
PIRASQL_API int32_t PIRASQL_CALL Sql_DropTable(int32_t numLogico);
/* listaCampiIndice: the index's fields, read only. */
PIRASQL_API int32_t PIRASQL_CALL Sql_CreateIndex(const char* nomeTabella, const char* nomeIndice,
                                                 char* listaCampiIndice);
PIRASQL_API int32_t PIRASQL_CALL Sql_DropIndex(const char* nomeTabella, const char* nomeIndice);
/* text: size bytes. Op 2 writes the trigger's code there (at most size - 1 bytes and a zero); ops
 * 1 and 11 read the caller's statements from it (up to its zero, within size bytes when size is
 * above 0) and trim their blanks in place. */
PIRASQL_API int32_t PIRASQL_CALL Sql_ManageTriggers(int32_t op, int32_t* trigger_time, int32_t* trigger_event,
                                                    int32_t numLogico, char* text, int32_t size);

/* Search and browse */
/* chiave: the key part and one byte more, Sql_GetLength(numLogico, 1) + 1 bytes: a zero is
 * written after the key part. */
PIRASQL_API int32_t PIRASQL_CALL Sql_Search(int32_t numLogico, char* chiave, int32_t qtCache);
/* chiave: as for Sql_Search, Sql_GetLength(numLogico, 1) + 1 bytes. dati: datiSize bytes, at least
 * Sql_GetLength(numLogico, 2) (5557 otherwise); it receives the data part. */
PIRASQL_API int32_t PIRASQL_CALL Sql_SearchOptimized(int32_t numLogico, int32_t numLogicoRif, char* chiave, char* dati,
                                                     int32_t datiSize);
PIRASQL_API int32_t PIRASQL_CALL Sql_searchFieldsSet(int32_t numLogico, const char* fields);
/* buffer: size bytes for the filter and a zero. */
PIRASQL_API int32_t PIRASQL_CALL Sql_searchFilterGet(int32_t numLogico, char* buffer, int32_t size);
PIRASQL_API int32_t PIRASQL_CALL Sql_searchFilterSet(int32_t numLogico, const char* filter);
PIRASQL_API int32_t PIRASQL_CALL Sql_Up(int32_t numLogico);
PIRASQL_API int32_t PIRASQL_CALL Sql_Down(int32_t numLogico);

/* Append, update, delete */
/* pChiave: Sql_GetLength(numLogico, 1) + 1 bytes; pDati: Sql_GetLength(numLogico, 2) + 1 bytes. A
 * zero is written after each part. */
PIRASQL_API int32_t PIRASQL_CALL Sql_Append_Record(int32_t numLogico, char* pChiave, char* pDati);
/* chiave: Sql_GetLength(numLogico, 1) + 1 bytes; dati: Sql_GetLength(numLogico, 2) + 1 bytes. A zero
 * is written after each part. */
PIRASQL_API int32_t PIRASQL_CALL Sql_UpdateRecord(int32_t numLogico, char* chiave, char* dati);
/* chiave: Sql_GetLength(numLogico, 1) + 1 bytes; a zero is written after the key part. */
PIRASQL_API int32_t PIRASQL_CALL Sql_DeleteRecord(int32_t numLogico, char* chiave);

/* Locks and system tables */
/* chiave: Sql_GetLength(numLogico, 1) + 1 bytes; a zero is written after the key part (a record
 * buffer's separator byte), the key is read up to its first zero byte and its text is converted
 * to the Windows code page in place. */
PIRASQL_API int32_t PIRASQL_CALL Sql_LockRecord(int32_t numLogico, char* chiave);
PIRASQL_API int32_t PIRASQL_CALL Sql_UnLockRecord(int32_t numLogico);
PIRASQL_API int32_t PIRASQL_CALL Sql_LockTables(const char* tableNames);
PIRASQL_API int32_t PIRASQL_CALL Sql_UnLockTables(void);
PIRASQL_API int32_t PIRASQL_CALL Sql_SetApplicationUser(const char* nomeUtente);
PIRASQL_API int32_t PIRASQL_CALL Sql_createLockTables(const char* confirm);
PIRASQL_API int32_t PIRASQL_CALL Sql_CreateLogTable(const char* company);
PIRASQL_API int32_t PIRASQL_CALL Sql_DeleteLogTables(const char* confirm, const char* company);

/* Trace log control */
PIRASQL_API int32_t PIRASQL_CALL Sql_LogToggle(int32_t level);
PIRASQL_API int32_t PIRASQL_CALL Sql_LogLevelInfo(void);
/* message: a text the export converts to the Windows code page in place. */
PIRASQL_API int32_t PIRASQL_CALL Sql_LogAppend(int32_t level, const char* codeLocation, int32_t numLogico,
                                               char* message);
/* buffer: size bytes for the error file's path and a zero; 5557 and an empty text when the path
 * does not fit, 5559 when size < 1. */
PIRASQL_API int32_t PIRASQL_CALL Sql_GetLatestLogFile(char* buffer, int32_t size);
PIRASQL_API const char* PIRASQL_CALL Sql_LogSqlRead(int32_t index);

/* Digest: SHA-1 (1) or MD5 (5) of text2+text1+text3 as Base64. out: outSize bytes, at least 43 for
 * SHA-1 and 37 for MD5 (-1 below); the Base64 text and a zero, every byte after them '*'. */
PIRASQL_API int32_t PIRASQL_CALL qv_hash(int32_t algorithm, const char* text1, const char* text2, const char* text3,
                                         char* out, int32_t outSize);

#ifdef __cplusplus
}
#endif

#endif
