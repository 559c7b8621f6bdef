// The logic behind the log-control exports: level toggle and query, caller-appended lines,
// the error file and the last statements. None of them needs an initialised library.
#include "log/logcontrol.h"

#include <cstring>
#include <string>

#include "backend/SqlForAbal.h"
#include "frame/config.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "platform/platform.h"

namespace logcontrol {

namespace {
constexpr int32_t kNoBackend = 5558;
constexpr int32_t kBadArgument = 5559;
constexpr int32_t kTooLong = 5557;
constexpr int32_t kNotInitialized = 5104;
constexpr int32_t kCannotCreate = 5105;
constexpr int32_t kLogOpenError = 5561;
constexpr int32_t kLogError = 5562;
constexpr int32_t kCallerLevel = 999;  // caller-appended lines start here
}  // namespace

int32_t toggle(int32_t level) {
    if (gTraceLog) gTraceLog->LogF(901, 0, "ZEMOK", "bSql_LogToggle", -1, "", "level=%d", level);
    if (!gTraceLog) {
        if (level == -1) return 0;
        gTraceLog = new log2File();
    }
    if (level < 0) level = gConfiguredLogLevel;
    if (level == gTraceLog->GetLevel()) return 0;
    if (!gBackend) return kNoBackend;

    int32_t result = kLogError;
    if (gTraceLog->IsOpen()) {
        gTraceLog->SetLevel(level);
        result = 0;
    }
    if (result == 0)
        gTraceLog->LogF(901, 1, "ZEMOK", "eSql_LogToggle", -1, "", "Level changed, new level=%d", level);
    else
        gTraceLog->LogF(901, 1, "ZEMOK", "eSql_LogToggle", -1, "", "error = %d", result);
    return result;
}

int32_t levelInfo() {
    if (!gTraceLog) return -1;
    int32_t level = gTraceLog->GetLevel();
    gTraceLog->LogF(901, 1, "ZEMOK", "Sql_LogLevelInfo", -1, "", "Log Level=%d", level);
    return level;
}

int32_t append(int32_t level, const char* codeLocation, int32_t numLogico, char* message) {
    if (level < 0) return 0;
    if (level < kCallerLevel) return kLogError;
    if (!gTraceLog || !gTraceLog->IsOpen()) return 0;
    // Without a back-end there are no conversion tables: the text is written as given.
    if (gBackend && message) gBackend->charConv.dosToWinText(message);
    std::string table = gBackend ? gBackend->tableNameOf(numLogico) : "(null)";
    const int r = gTraceLog->Log(level, -1, "FromABAL", codeLocation ? codeLocation : "", numLogico, table.c_str(),
                                 message ? message : "");
    // A line the file system had no room for is dropped whole and its gap marked later: the
    // caller's call does not fail for it.
    return r == log2File::kShortWrite ? 0 : r;
}

int32_t latestLogFile(char* buffer, int32_t size) {
    if (!gTraceLog) return kNotInitialized;
    if (!buffer || size < 1) return kBadArgument;

    std::string path;
    if (const char* traceFile = gTraceLog->GetFileName()) {
        std::string name = traceFile;
        size_t slash = name.find_last_of("/\\");
        path = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + "PiraSqlErr.csv";
    } else {
        std::string dir;
        if (!config::logDirectory(dir)) return kLogOpenError;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        path = dir + "PiraSqlErr.csv";
    }
    gTraceLog->MakeUniqueName(path, true);
    if (gTraceLog->GetFlags() & log2File::kPurge) log2File::PurgeOldFiles(path, gTraceLog->GetKeepDays());

    std::FILE* f = platform::openShared(path, true);
    if (!f) return kCannotCreate;
    bool ok = true;
    if (gTraceLog->GetFlags() & log2File::kHeader) {
        std::string header = gTraceLog->HeaderLine();
        ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    }
    for (int i = 0; ok; ++i) {
        const char* line = gTraceLog->GetLatestError(i);
        if (!line) break;
        size_t n = std::strlen(line);
        ok = std::fwrite(line, 1, n, f) == n;
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        // A file that could not be written whole (a full disk) is not left behind, empty or cut.
        platform::removeFileIfUnused(path);
        return kCannotCreate;
    }

    // The file is there for whoever looks for it; only its name does not fit the caller's buffer.
    if (path.size() + 1 > static_cast<size_t>(size)) {
        buffer[0] = 0;
        return kTooLong;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

const char* sqlRead(int32_t index) {
    static const char kEmpty[] = "";
    if (!gBackend) return kEmpty;
    if (index < 0 || index >= SqlForAbal::kLastStatements) return nullptr;
    const std::string& entry = gBackend->lastStatement(index);
    return entry.empty() ? kEmpty : entry.c_str();
}

}  // namespace logcontrol
