// Helpers shared by the MySQL back-end's source files; nothing outside src/backend/ sees them.
#pragma once

#include <cstdint>
#include <string>

#include "util/printf_format.h"

typedef struct st_mysql MYSQL;

namespace mysqlbackend {

// MariaDB's latin1 is Windows-1252, the caller's Windows code page. The client library's own
// default (utf8mb4) would reject or mangle those bytes.
constexpr const char* kConnectionCharset = "latin1";
// No connect, and no single wait for the server's answer, may block the caller without end.
// The read and write bounds are generous: long DDL statements must still finish.
constexpr unsigned int kConnectTimeoutSeconds = 30;
constexpr unsigned int kReadTimeoutSeconds = 600;
constexpr unsigned int kWriteTimeoutSeconds = 600;

MYSQL* newHandle();
// Connects h with the library's connection options (character set, time-outs); port 0 is the
// client library's default.
bool connectHandle(MYSQL* h, const char* host, const char* user, const char* password, const char* database,
                   int32_t port);
// Reads and frees whatever results the last statement left, so the next one can run.
void discardResults(MYSQL* h);
// The same for the results after the first one, which the caller keeps.
void discardMoreResults(MYSQL* h);
// Client error number to the library's result code.
int32_t mapClientError(unsigned int error);
// "host:port" into host and port: digits after the colon (0 when none); no colon gives 3306.
void splitServer(const char* text, std::string& host, int32_t& port);
std::string format(const char* fmt, ...) PIRASQL_PRINTF_FORMAT(1, 2);

}  // namespace mysqlbackend
