// Settings from the current user's registry key. Every value has a default that holds when
// the value is absent, of the wrong type or too long; only three values are ever written back.
#include "frame/config.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "platform/platform.h"

namespace config {
namespace {

constexpr int32_t kLogOpenError = 5561;
constexpr uint32_t kLogEnabled = 0x01;
constexpr uint32_t kLogAutoOff = 0x40;

// A text value into a buffer of bufferSize bytes; false (out untouched) when it cannot be read.
bool readText(const char* name, uint32_t bufferSize, std::string& out) {
    std::vector<char> buf(bufferSize, '\0');
    uint32_t size = bufferSize;
    if (platform::regReadString(kKeyPath, name, buf.data(), &size) != platform::kErrorSuccess) return false;
    buf[bufferSize - 1] = '\0';
    out = buf.data();
    return true;
}

// A number value; the Windows error code of the read, value untouched unless it succeeded.
long readNumber(const char* name, int32_t& value) {
    int32_t v = 0;
    long rc = platform::regReadDword(kKeyPath, name, &v);
    if (rc == platform::kErrorSuccess) value = v;
    return rc;
}

// The value, or its default written back when it does not exist (a failed write is ignored).
void readNumberOrWriteDefault(const char* name, int32_t& value, int32_t defaultValue) {
    value = defaultValue;
    if (readNumber(name, value) == platform::kErrorFileNotFound)
        platform::regWriteDword(kKeyPath, name, defaultValue, true);
}

// The auto-off date has been reached when the stored YYYYMMDDhhmm is not later than now.
// A date that cannot be read counts as now, so logging switches off at once.
bool autoOffReached() {
    char now[40];
    platform::LocalTime t = platform::localTime();
    std::snprintf(now, sizeof now, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::string stored;
    if (!readText("SqlLogAutoOffDate", 40, stored)) stored = now;
    return std::strncmp(stored.c_str(), now, 12) <= 0;
}

}  // namespace

void readCharSet(SqlForAbal* backend) {
    if (!backend) return;
    constexpr uint32_t kNameBuffer = 32;  // at most 31 characters are used
    std::string text = "utf8";
    readText("SqlCharSet", kNameBuffer, text);
    backend->charSet = text;
    text = "utf8_bin";
    readText("SqlCollate", kNameBuffer, text);
    backend->collation = text;
    text.clear();
    if (readText("SqlCodepage", kNameBuffer, text) && !text.empty()) backend->codePageName = text;
}

void readTlsSettings(SqlForAbal* backend) {
    if (!backend) return;
    constexpr const char* kTlsInit = "_tlsInit";
    TlsSettings tls;
    int32_t mode = TlsSettings::kOff;
    long rc = readNumber("SqlTlsMode", mode);
    if (rc == platform::kErrorSuccess && (mode < TlsSettings::kOff || mode > TlsSettings::kVerifyHost)) {
        SqlForAbal::TraceF(100, "INIT.TLS", kTlsInit, -1, "",
                           "SqlTlsMode %d is not one of 0..3: the connection is not encrypted", mode);
        mode = TlsSettings::kOff;
    } else if (rc == platform::kErrorBadFormat) {
        SqlForAbal::Trace(100, "INIT.TLS", kTlsInit, -1, "",
                          "SqlTlsMode is not a 32-bit number: the connection is not encrypted");
    }
    tls.mode = mode;
    // Paths, not secrets: a longer value cannot be read and stays empty.
    constexpr uint32_t kPathBuffer = 1024;
    readText("SqlTlsCa", kPathBuffer, tls.ca);
    readText("SqlTlsCert", kPathBuffer, tls.cert);
    readText("SqlTlsKey", kPathBuffer, tls.key);
    backend->tls = tls;
}

void readCacheSettings(int32_t& cacheSize, int32_t& sqlFlags) {
    readNumberOrWriteDefault("SqlCacheSize", cacheSize, 100);
    readNumberOrWriteDefault("SqlSqlFlags", sqlFlags, 0);
}

bool logDirectory(std::string& out) {
    constexpr uint32_t kPathBuffer = 260;
    std::vector<char> buf(kPathBuffer, '\0');
    uint32_t size = kPathBuffer;
    long rc = platform::regReadString(kKeyPath, "SqlLogPath", buf.data(), &size);
    if (rc == platform::kErrorSuccess || rc == platform::kErrorFileNotFound) {
        buf[kPathBuffer - 1] = '\0';
        std::string path = rc == platform::kErrorSuccess ? std::string(buf.data()) : std::string("./Log");
        std::string absolute;
        // An empty path cannot be made absolute (as on Windows); the fallback below applies.
        if (!path.empty() && platform::absolutePath(path, absolute)) {
            out = absolute;
            return true;
        }
    }
    const char sep = platform::kPathSeparator;
    std::string cwd;
    if (platform::currentDirectory(cwd)) {
        out = cwd + (!cwd.empty() && cwd.back() == sep ? "Log" : std::string(1, sep) + "Log");
        return true;
    }
    // Without a current directory the program's own directory serves, as it stands.
    std::string program;
    if (platform::programFileName(program)) {
        size_t slash = program.rfind(sep);
        if (slash != std::string::npos) program.resize(slash);
        out = program.empty() ? std::string(1, sep) : program;
        return true;
    }
    // The home drive where there are drive letters; elsewhere the log cannot start.
    return platform::driveFallbackDirectory(out);
}

int32_t startLog(const char* logNamePrefix, int32_t levelOverride) {
    int32_t logLevel = -1;
    readNumber("SqlLogLevel", logLevel);
    gConfiguredLogLevel = logLevel;
    int32_t level = levelOverride >= 0 ? levelOverride : logLevel;

    int32_t errLevel = 200;
    readNumber("SqlErrLevel", errLevel);
    if (errLevel < 0 || errLevel > 999) errLevel = 200;

    int32_t maxQtErrLines = 50;
    readNumber("SqlMaxQtErrLines", maxQtErrLines);
    if (maxQtErrLines < 1 || maxQtErrLines > 100) maxQtErrLines = 50;

    int32_t flagsRead = 0x30076;
    readNumber("SqlLogFlags", flagsRead);
    auto flags = static_cast<uint32_t>(flagsRead);

    int32_t keepDays = 21;
    readNumber("SqlLogKeepDays", keepDays);
    int32_t maxLines = 1000;
    readNumber("SqlLogSizeLimitLines", maxLines);

    if ((flags & (kLogEnabled | kLogAutoOff)) == (kLogEnabled | kLogAutoOff) && autoOffReached()) {
        flags &= ~kLogEnabled;
        platform::regWriteDword(kKeyPath, "SqlLogFlags", static_cast<int32_t>(flags), true);
    }

    std::string directory;
    if (!logDirectory(directory)) return kLogOpenError;
    platform::makeDirectory(directory);  // a failure shows when the log file cannot be opened

    std::string baseName = "PiraSqlLog";
    if (logNamePrefix) baseName = std::string(logNamePrefix) + "_PiraSqlLog";

    if (SqlForAbal::OpenLog(directory.c_str(), baseName.c_str(), level, errLevel, static_cast<int32_t>(flags), keepDays,
                            maxLines, maxQtErrLines) != 0)
        return kLogOpenError;
    SqlForAbal::Trace(9999, "DEBUG", "_logInit", 0, "", "checkPoint");
    return 0;
}

}  // namespace config
