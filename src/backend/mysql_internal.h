// Helpers shared by the MySQL back-end's source files; nothing outside src/backend/ sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/printf_format.h"

typedef struct st_mysql MYSQL;
struct TlsSettings;

namespace mysqlbackend {

// The connection carries UTF-8, so that the library sees the server's exact text whatever other
// programs wrote; statements and values are converted to and from the Windows code page at the
// connection (runQuery, toWindows), and a value the page cannot hold is known as such.
constexpr const char* kConnectionCharset = "utf8mb4";
// A connect that gets no answer gives up after this long. A statement has no client-side time
// limit: one that waits for a lock must not be given up (and then run again) while the server
// still has it queued.
constexpr unsigned int kConnectTimeoutSeconds = 30;

MYSQL* newHandle();
// Connects h with the library's connection options (character set, connect time-out, TLS from
// the settings); port 0 is the client library's default. With overTcp the connection goes to
// that port over TCP, also for "localhost", which the client library would otherwise reach
// through its socket. A connection that TLS was asked for and that came up in the clear is
// not kept: h is then replaced by a fresh handle that holds the client's error.
bool connectHandle(MYSQL*& h, const char* host, const char* user, const char* password, const char* database,
                   int32_t port, bool overTcp, const TlsSettings& tls);
// Whether h holds a live connection as far as the client knows: after a lost connection or a
// refused packet the client drops its socket.
bool isConnected(MYSQL* h);
// Reads and frees whatever results the last statement left, so the next one can run. Returns
// the client error number when one of those results failed (a stored procedure that breaks
// after its first result, rows that fail while they are sent), else 0.
unsigned int discardResults(MYSQL* h);
// The same for the results after the first one, which the caller keeps.
unsigned int discardMoreResults(MYSQL* h);
// The first row of a statement's result as texts, a null column as ""; empty when the statement
// fails or gives no row. Nothing is traced; any further results are discarded.
std::vector<std::string> firstRow(MYSQL* h, const char* sql);
// Client error number to the library's result code.
int32_t mapClientError(unsigned int error);
// "host:port" into host and port: digits after the colon (0 when none); no colon gives 3306.
// True when the text named a port (it had a colon).
bool splitServer(const char* text, std::string& host, int32_t& port);
// TLS: why the settings cannot give a connection (mode 2 or 3 without a CA file), else null.
const char* tlsSettingsProblem(const TlsSettings& tls);
// The client library's TLS options for the settings' mode; refuseClearServer makes the client
// refuse, before the login, a server that offers no TLS.
void applyTlsOptions(MYSQL* h, const TlsSettings& tls, bool refuseClearServer);
// Whether a connected handle is encrypted where the settings ask for it.
bool encryptedAsAsked(MYSQL* h, const TlsSettings& tls);
// Over TLS the client reports a connection that the server dropped (KILL, restart) as a TLS
// error (2026), not as a lost connection (2013): true when h's last error is that.
bool tlsConnectionLost(MYSQL* h);
// Whether a connection is encrypted, with the session's protocol and the cipher; no secret.
std::string tlsDescription(MYSQL* h, const TlsSettings& tls);

// mysql_query for a statement in the Windows code page: it travels as UTF-8.
int runQuery(MYSQL* h, const char* sql);
// A value from the server (UTF-8) in the Windows code page; false when a character had no place
// in it and became '?'.
bool toWindows(const char* value, size_t length, std::string& out);
// The connection's last error text in the Windows code page (the server may quote a statement).
std::string errorText(MYSQL* h);

std::string format(const char* fmt, ...) PIRASQL_PRINTF_FORMAT(1, 2);

}  // namespace mysqlbackend
