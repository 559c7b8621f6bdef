// Settings from the current user's registry key Software\Quorvane\Pira\Sql.
#pragma once

#include <cstdint>
#include <string>

class SqlForAbal;

namespace config {

constexpr const char* kKeyPath = "Software\\Quorvane\\Pira\\Sql";

// SqlCharSet, SqlCollate and SqlCodepage into the back-end; nothing without one.
void readCharSet(SqlForAbal* backend);

// SqlTlsMode, SqlTlsCa, SqlTlsCert and SqlTlsKey into the back-end; nothing without one.
// A mode outside 0..3, or one that is not a number, leaves the connection unencrypted, with a
// level-100 trace line.
void readTlsSettings(SqlForAbal* backend);

// SqlCacheSize (default 100) and SqlSqlFlags (default 0); each written back when absent.
void readCacheSettings(int32_t& cacheSize, int32_t& sqlFlags);

// The trace directory: SqlLogPath, ./Log, <cwd>/Log or the program's directory.
// False when none can be determined.
bool logDirectory(std::string& out);

// Reads the log values, applies the auto-off rule, creates the directory and opens the trace
// log. 0 on success, 5561 when no directory can be determined or the log cannot be opened.
// levelOverride >= 0 replaces SqlLogLevel.
int32_t startLog(const char* logNamePrefix, int32_t levelOverride);

}  // namespace config
