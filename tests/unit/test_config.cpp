// Settings read from the registry at initialisation: defaults, validation, the three write-backs,
// the auto-off date, the trace directory and the start of the trace log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "backend/factory.h"
#include "frame/config.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "pirasql.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "tracecapture.h"

namespace fs = std::filesystem;

namespace {

// Registry key that the auto-off cases read SqlLogFlags back from, to check what startLog stored.
const char* kKey = config::kKeyPath;
// Expected first line of a trace file when flag 0x20001 is set: the column names, separated by
// semicolons.
const char* kTitle = "Level;Argument;CodeLocation;intValue;strValue;Message";
// Check-point line that the log start writes after the title, at level 9999 from _logInit.
const char* kCheckPoint = "9999;DEBUG;_logInit;0;;checkPoint";
// Sql_Init against this address returns 5107 in these cases, unless opening the log fails first
// and it returns 5561.
const char* kUnreachable = "127.0.0.1:1";  // refuses at once, so Sql_Init gets past the log start

// Builds a dword value line in .reg text form, with the value as eight lowercase hex digits; for
// example, dword("SqlCacheSize", 100) gives "SqlCacheSize"=dword:00000064, because 100 is 0x64.
std::string dword(const char* name, uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return std::string("\"") + name + "\"=dword:" + buf;
}
// Builds a string value line, "name"="v", with v inserted as given.
std::string text(const char* name, const std::string& v) { return std::string("\"") + name + "\"=\"" + v + "\""; }

// Whole registry file, compared before and after a call to prove that nothing was written back.
std::string registryText() { return testsupport::readFile(platform::registryFilePath()); }

// The value lines of the registry file, in file order.
std::vector<std::string> registryValues() {
    std::vector<std::string> out;
    // Keeps only lines starting with a quote (named values) or @ (the default value), so key
    // headers and blank lines don't affect comparisons.
    for (const auto& l : testsupport::readLines(platform::registryFilePath()))
        if (!l.empty() && (l[0] == '"' || l[0] == '@')) out.push_back(l);
    return out;
}

// Local time shifted by seconds, as YYYYMMDDhhmm.
std::string localStamp(long seconds) {
    // Used to build auto-off dates relative to the current time, in local time as the auto-off
    // check reads them.
    std::time_t t = std::time(nullptr) + seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    // Gives twelve digits, the same length as the part of SqlLogAutoOffDate that the check
    // compares.
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M", &tm);
    return buf;
}

// Every case runs in a fresh working directory with an empty registry and no process state.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        // Sets XDG_CONFIG_HOME under the starting directory only when the environment has none.
        // This runs before home_ is recorded, while the current path is still the starting one.
        if (!std::getenv("XDG_CONFIG_HOME")) setenv("XDG_CONFIG_HOME", (fs::current_path() / "config").c_str(), 1);
        // Recorded before any move, so TearDown and enterFreshDirectory can always return to the
        // same base.
        home_ = fs::current_path();
        // Each test gets its own directory, case_<test name>.
        enterFreshDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears any gTraceLog or backend left over from an earlier case, so the case starts with
        // no process state.
        releaseProcessState();
    }
    void TearDown() override {
        // State is released while the case directory is still current, and only then does the
        // process go back home.
        releaseProcessState();
        fs::current_path(home_);
    }
    // Always steps back to home_ first, so repeated calls don't nest directories. Calling it again
    // with the same name wipes the previous run's files and resets the registry to empty.
    void enterFreshDirectory(const std::string& name) {
        fs::current_path(home_);
        cwd_ = (home_ / ("case_" + name)).string();
        testsupport::removeTree(cwd_);
        fs::create_directories(cwd_);
        fs::current_path(cwd_);
        testsupport::resetRegistry();
    }
    fs::path home_;
    std::string cwd_;
};

TEST_F(Config, FreshUserGetsCacheSizeAndSqlFlagsWrittenAndNothingElse) {
    // 5107 is the connection failure. It comes after the registry has been read and the log
    // started, so everything below can be checked.
    EXPECT_EQ(Sql_Init(1, kUnreachable, "pirasql_cfg", "u", "p", nullptr), 5107);
    // Exactly the two cache settings are written back, in this order. Nothing else reaches the
    // registry.
    EXPECT_EQ(registryValues(), (std::vector<std::string>{dword("SqlCacheSize", 100), dword("SqlSqlFlags", 0)}));

    // Default log settings: logging off, every level, error level 200; ./Log made anyway.
    ASSERT_NE(gTraceLog, nullptr);
    // Bit 0 is clear, and the auto-off cases tie bit 0 to whether the log file is open.
    EXPECT_EQ(gTraceLog->GetFlags(), 0x30076u);
    EXPECT_EQ(gTraceLog->GetLevel(), -1);
    EXPECT_EQ(gTraceLog->GetErrLevel(), 200);
    EXPECT_EQ(gTraceLog->GetKeepDays(), 21);
    EXPECT_EQ(gConfiguredLogLevel, -1);
    EXPECT_FALSE(gTraceLog->IsOpen());
    // The directory is created even though no file is opened in it.
    EXPECT_TRUE(fs::is_directory(cwd_ + "/Log"));
    EXPECT_TRUE(testsupport::filesIn(cwd_ + "/Log").empty());
    Sql_Close();
    // Sql_Close adds nothing to the registry.
    EXPECT_EQ(registryValues().size(), 2u);
}

// Only a missing cache value is written back: case two gains SqlSqlFlags=0. Values of the wrong
// type are left untouched and their defaults are used.
TEST_F(Config, CacheSettingsAreWrittenBackOnlyWhenAbsent) {
    const struct {
        std::vector<std::string> lines;
        int32_t cacheSize, sqlFlags;
        std::vector<std::string> after;
    } cases[] = {
        {{dword("SqlCacheSize", 500), dword("SqlSqlFlags", 1)},
         500,
         1,
         {dword("SqlCacheSize", 500), dword("SqlSqlFlags", 1)}},
        {{dword("SqlCacheSize", 1)}, 1, 0, {dword("SqlCacheSize", 1), dword("SqlSqlFlags", 0)}},
        // Present but of the wrong type: the default is used and nothing is written over it.
        {{text("SqlCacheSize", "500"), "\"SqlSqlFlags\"=hex:01,00,00,00"},
         100,
         0,
         {text("SqlCacheSize", "500"), "\"SqlSqlFlags\"=hex:01,00,00,00"}},
    };
    for (const auto& c : cases) {
        testsupport::writeRegistry(c.lines);
        // Seeded with -5, so an output the reader failed to set would show up.
        int32_t cacheSize = -5, sqlFlags = -5;
        config::readCacheSettings(cacheSize, sqlFlags);
        // The first registry line identifies the failing case.
        EXPECT_EQ(cacheSize, c.cacheSize) << c.lines[0];
        EXPECT_EQ(sqlFlags, c.sqlFlags) << c.lines[0];
        EXPECT_EQ(registryValues(), c.after) << c.lines[0];
    }
}

TEST_F(Config, CharacterSetCollationAndCodePage) {
    // Default code page name, "CP" plus the platform's ANSI code page number; for example, 1252
    // gives CP1252.
    const std::string cp = "CP" + std::to_string(platform::defaultAnsiCodePage());
    // A 31-character name is accepted; a 32-character one falls back to the default for that value
    // only.
    const std::string max31(31, 'c'), over31(32, 'c');
    const struct {
        std::vector<std::string> lines;
        std::string charSet, collation, codePage;
    } cases[] = {
        {{}, "utf8", "utf8_bin", cp},
        {{dword("SqlCharSet", 1), dword("SqlCollate", 2), dword("SqlCodepage", 3)}, "utf8", "utf8_bin", cp},
        {{text("SqlCharSet", "latin1"), text("SqlCollate", "latin1_swedish_ci"), text("SqlCodepage", "CP850")},
         "latin1",
         "latin1_swedish_ci",
         "CP850"},
        {{text("SqlCodepage", "")}, "utf8", "utf8_bin", cp},
        {{text("SqlCharSet", max31), text("SqlCollate", over31)}, max31, "utf8_bin", cp},
        // Expandable and multi strings count as text (UTF-16LE data, as regedit writes it).
        {{"\"SqlCharSet\"=hex(2):6c,00,61,00,74,00,69,00,6e,00,31,00,00,00",
          "\"SqlCollate\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
         "latin1",
         "a",
         cp},
    };
    for (const auto& c : cases) {
        testsupport::writeRegistry(c.lines);
        // A fresh backend for each case, so values from the previous case can't carry over.
        std::unique_ptr<SqlForAbal> backend(createBackend(1));
        ASSERT_NE(backend, nullptr);
        backend->charSet = backend->collation = "before";  // the default replaces what was there
        config::readCharSet(backend.get());
        SCOPED_TRACE(c.lines.empty() ? "no values" : c.lines[0]);
        EXPECT_EQ(backend->charSet, c.charSet);
        EXPECT_EQ(backend->collation, c.collation);
        EXPECT_EQ(backend->codePageName, c.codePage);
    }
    // A null backend must be tolerated; this passes as long as it returns.
    config::readCharSet(nullptr);
}

// The error level is accepted in 0..999, otherwise it is 200. The history size is accepted in
// 1..100, otherwise it is 50. For example, 0xffffffff is read as -1 and gives 200, and 101 lines
// gives 50.
TEST_F(Config, ErrorLevelAndHistorySizeAreValidated) {
    const struct {
        std::vector<std::string> lines;
        int32_t errLevel, historySize;
    } cases[] = {
        {{}, 200, 50},
        {{dword("SqlErrLevel", 1000), dword("SqlMaxQtErrLines", 0)}, 200, 50},
        {{dword("SqlErrLevel", 0), dword("SqlMaxQtErrLines", 100)}, 0, 100},
        {{dword("SqlErrLevel", 0xffffffff), dword("SqlMaxQtErrLines", 101)}, 200, 50},
        {{dword("SqlErrLevel", 999), dword("SqlMaxQtErrLines", 1)}, 999, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "no values" : c.lines[0]);
        testsupport::writeRegistry(c.lines);
        // Returns 0 with logging off, with no prefix and no level override (-1).
        ASSERT_EQ(config::startLog(nullptr, -1), 0);
        ASSERT_NE(gTraceLog, nullptr);
        EXPECT_EQ(gTraceLog->GetErrLevel(), c.errLevel);
        // The history keeps as many lines as its size allows, and no more are reachable.
        for (int i = 0; i < 101; ++i) gTraceLog->Log(999, 1, "T", "test", i, "", "kept");
        // Indexing starts at 0, so with size 50, index 49 is reachable and index 50 returns null.
        EXPECT_NE(gTraceLog->GetLatestError(c.historySize - 1), nullptr);
        EXPECT_EQ(gTraceLog->GetLatestError(c.historySize), nullptr);
        // Released so that the next startLog builds a new gTraceLog from the new registry.
        releaseProcessState();
    }
}

// SqlLogKeepDays replaces the default of 21.
TEST_F(Config, LogLevelBecomesTheConfiguredLevelAndAnOverrideWinsForTheFile) {
    testsupport::writeRegistry({dword("SqlLogLevel", 5), dword("SqlLogKeepDays", 3)});
    ASSERT_EQ(config::startLog(nullptr, -1), 0);
    EXPECT_EQ(gTraceLog->GetLevel(), 5);
    EXPECT_EQ(gTraceLog->GetKeepDays(), 3);
    EXPECT_EQ(gConfiguredLogLevel, 5);
    // An override of 7 sets the file's level, but gConfiguredLogLevel keeps the registry value 5.
    ASSERT_EQ(config::startLog(nullptr, 7), 0);
    EXPECT_EQ(gTraceLog->GetLevel(), 7);
    EXPECT_EQ(gConfiguredLogLevel, 5);
}

// Flag 0x40 puts the auto-off date in force. Once the date is reached, or is absent, not a string,
// or too long to read, bit 0 is cleared and the new flags are written back. Other bits such as
// 0x30000 survive. The current minute counts as reached, and only the first twelve characters are
// compared.
TEST_F(Config, AutoOffDateSwitchesLoggingOffOnceReached) {
    // 45 characters is longer than the reader accepts, so the date counts as unreadable.
    const std::string longDate(45, '9');
    const struct {
        const char* what;
        uint32_t flags;
        std::vector<std::string> dateLines;
        uint32_t flagsAfter;
        bool written;
    } cases[] = {
        {"in the past", 0x41, {text("SqlLogAutoOffDate", "200001010000")}, 0x40, true},
        {"a day ahead", 0x41, {text("SqlLogAutoOffDate", localStamp(86400))}, 0x41, false},
        {"this minute", 0x41, {text("SqlLogAutoOffDate", localStamp(0))}, 0x40, true},
        {"absent", 0x41, {}, 0x40, true},
        {"not a text", 0x41, {dword("SqlLogAutoOffDate", 0x7fffffff)}, 0x40, true},
        {"too long to read", 0x41, {text("SqlLogAutoOffDate", longDate)}, 0x40, true},
        {"only the first 12 count", 0x30041, {text("SqlLogAutoOffDate", localStamp(0) + "99")}, 0x30040, true},
        {"date not in force", 0x01, {text("SqlLogAutoOffDate", "200001010000")}, 0x01, false},
        {"logging already off", 0x40, {}, 0x40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = {dword("SqlLogFlags", c.flags)};
        lines.insert(lines.end(), c.dateLines.begin(), c.dateLines.end());
        testsupport::writeRegistry(lines);
        // Snapshot for the cases that must leave the registry byte for byte unchanged.
        const std::string before = registryText();

        ASSERT_EQ(config::startLog(nullptr, -1), 0);
        ASSERT_NE(gTraceLog, nullptr);
        EXPECT_EQ(gTraceLog->GetFlags(), c.flagsAfter);
        // The file is open exactly when bit 0 is still set after the check.
        EXPECT_EQ(gTraceLog->IsOpen(), (c.flagsAfter & 1) != 0);
        int32_t stored = 0;
        // In unchanged cases the stored value is still the original, which equals flagsAfter.
        EXPECT_EQ(platform::regReadDword(kKey, "SqlLogFlags", &stored), 0);
        EXPECT_EQ(static_cast<uint32_t>(stored), c.flagsAfter);
        if (!c.written) {
            EXPECT_EQ(registryText(), before);
        }
        releaseProcessState();
    }
}

// Relative paths resolve against the current directory. A trailing slash is dropped, "./" is
// folded away, and an expandable string is decoded from UTF-16LE. An empty value, a non-string, or
// a value too long to read or too long once made absolute falls back to the Log directory.
TEST_F(Config, TraceDirectoryRule) {
    const std::string longRelative(250, 'r');  // readable, but too long once made absolute
    const struct {
        const char* what;
        std::vector<std::string> lines;
        std::string expected;  // "~" stands for the current directory
    } cases[] = {
        {"absent", {}, "~/Log"},
        {"relative", {text("SqlLogPath", "logs/here")}, "~/logs/here"},
        {"empty: no path to make absolute", {text("SqlLogPath", "")}, "~/Log"},
        {"dot relative", {text("SqlLogPath", "./mine")}, "~/mine"},
        {"absolute", {text("SqlLogPath", "/var/tmp/pira/")}, "/var/tmp/pira"},
        {"expandable string", {"\"SqlLogPath\"=hex(2):2f,00,78,00,00,00"}, "/x"},
        {"not a text", {dword("SqlLogPath", 1)}, "~/Log"},
        {"too long to read", {text("SqlLogPath", std::string(300, 'p'))}, "~/Log"},
        {"too long when absolute", {text("SqlLogPath", longRelative)}, "~/Log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeRegistry(c.lines);
        std::string dir;
        ASSERT_TRUE(config::logDirectory(dir));
        // Replaces the leading "~" with this case's directory.
        std::string expected = c.expected[0] == '~' ? cwd_ + c.expected.substr(1) : c.expected;
        EXPECT_EQ(dir, expected);
    }
}

// Once the current directory has been deleted, the default and relative paths resolve to the
// executable's directory. An absolute path is still used as it stands.
TEST_F(Config, WithoutCurrentDirectoryTheProgramsDirectoryServes) {
    const std::string program = fs::read_symlink("/proc/self/exe").parent_path().string();
    const struct {
        std::vector<std::string> lines;
        std::string expected;
    } cases[] = {
        {{}, program},
        {{text("SqlLogPath", "relative")}, program},
        {{text("SqlLogPath", "/var/tmp/abs")}, "/var/tmp/abs"},
    };
    for (const auto& c : cases) {
        // The same name is reused each time, so each pass starts from a newly made directory
        // before removing it.
        enterFreshDirectory("gone");
        fs::remove(cwd_);  // the process now stands in a directory that no longer exists
        testsupport::writeRegistry(c.lines);
        std::string dir;
        ASSERT_TRUE(config::logDirectory(dir));
        EXPECT_EQ(dir, c.expected);
    }
}

// The file name is the prefix, an underscore and PiraSqlLog.csv. A null prefix drops the
// underscore, but an empty prefix keeps it. The file sits in the resolved trace directory.
TEST_F(Config, LogStartNamesTheFileAndWritesTheCheckPoint) {
    const struct {
        const char* prefix;
        std::vector<std::string> lines;
        std::string file;  // relative to the current directory
    } cases[] = {
        {nullptr, {}, "Log/PiraSqlLog.csv"},
        {"X", {}, "Log/X_PiraSqlLog.csv"},
        {"", {}, "Log/_PiraSqlLog.csv"},
        {"X", {text("SqlLogPath", "relative")}, "relative/X_PiraSqlLog.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        enterFreshDirectory("start");
        std::vector<std::string> lines = {dword("SqlLogFlags", 0x20001)};  // on, title line, plain name
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        testsupport::writeRegistry(lines);

        ASSERT_EQ(config::startLog(c.prefix, -1), 0);
        ASSERT_NE(gTraceLog, nullptr);
        ASSERT_NE(gTraceLog->GetFileName(), nullptr);
        // The stored name is absolute even though the configured path may be relative.
        EXPECT_EQ(std::string(gTraceLog->GetFileName()), cwd_ + "/" + c.file);
        releaseProcessState();
        // The file is read only after release, and holds exactly the title and the check-point.
        EXPECT_EQ(testsupport::readLines(cwd_ + "/" + c.file), (std::vector<std::string>{kTitle, kCheckPoint}));
    }
}

TEST_F(Config, LogThatCannotBeOpenedFailsInitWith5561) {
    // A regular file named afile means afile/sub can never be created as a directory.
    std::ofstream(cwd_ + "/afile") << "x";
    // 0x30037 has bit 0 set, so the log must be opened and the failure surfaces.
    testsupport::writeRegistry({dword("SqlLogFlags", 0x30037), text("SqlLogPath", "afile/sub")});
    EXPECT_EQ(config::startLog("X", -1), 5561);

    // Sql_Init returns the log failure code, yet leaves gBackend set.
    EXPECT_EQ(Sql_Init(1, kUnreachable, "pirasql_cfg", "u", "p", "X"), 5561);
    EXPECT_NE(gBackend, nullptr);  // the instance stays installed
    Sql_Close();

    // With logging off nothing is opened, so the same directory is no obstacle.
    testsupport::writeRegistry({dword("SqlLogFlags", 0x30076), text("SqlLogPath", "afile/sub")});
    EXPECT_EQ(config::startLog("X", -1), 0);
}

// The mode must be 0..3, otherwise it becomes 0 and exactly one INIT.TLS line is traced. For
// example, 0xffffffff is reported as -1. Values of the wrong type keep their defaults. A
// 1023-character CA is kept, while a 1024-character one leaves the CA empty but the mode
// unchanged.
TEST_F(Config, TlsSettingsAreReadAsTheyStandAndAnUnusableModeLeavesTlsOff) {
    const std::string longest(1023, 'a'), tooLong(1024, 'a');
    const char* kNotOneOf =
        "100;INIT.TLS;_tlsInit;-1;;SqlTlsMode %d is not one of 0..3: the connection is not encrypted";
    const char* kNotNumber =
        "100;INIT.TLS;_tlsInit;-1;;SqlTlsMode is not a 32-bit number: the connection is not encrypted";
    // Fills the reported mode into the expected trace line.
    auto notOneOf = [&](int mode) {
        char line[160];
        std::snprintf(line, sizeof line, kNotOneOf, mode);
        return std::string(line);
    };
    const struct {
        std::vector<std::string> lines;
        int32_t mode;
        std::string ca, cert, key, traceLine;  // traceLine: "" when none is expected
    } cases[] = {
        {{}, 0, "", "", "", ""},
        {{dword("SqlTlsMode", 2), text("SqlTlsCa", "/etc/ca.pem"), text("SqlTlsCert", "c.pem"),
          text("SqlTlsKey", "k.pem")},
         2,
         "/etc/ca.pem",
         "c.pem",
         "k.pem",
         ""},
        {{dword("SqlTlsMode", 1)}, 1, "", "", "", ""},
        {{dword("SqlTlsMode", 3), text("SqlTlsCa", longest)}, 3, longest, "", "", ""},
        {{dword("SqlTlsMode", 7)}, 0, "", "", "", notOneOf(7)},
        {{dword("SqlTlsMode", 4)}, 0, "", "", "", notOneOf(4)},
        {{dword("SqlTlsMode", 0xffffffff)}, 0, "", "", "", notOneOf(-1)},
        // A text where a number belongs, and numbers where texts belong: the defaults hold.
        {{text("SqlTlsMode", "2"), dword("SqlTlsCa", 1), dword("SqlTlsKey", 2)}, 0, "", "", "", kNotNumber},
        {{dword("SqlTlsMode", 2), text("SqlTlsCa", tooLong)}, 2, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "no values" : c.lines[0]);
        testsupport::writeRegistry(c.lines);
        const std::string before = registryText();
        // Collects the trace lines produced while the settings are read.
        testsupport::TraceCapture trace(0);
        std::unique_ptr<SqlForAbal> backend(createBackend(1));
        ASSERT_NE(backend, nullptr);
        // Mode 9 and "before" make it visible that every field is overwritten, even with defaults.
        backend->tls.mode = 9;
        backend->tls.ca = backend->tls.cert = backend->tls.key = "before";  // the defaults replace it
        config::readTlsSettings(backend.get());
        EXPECT_EQ(backend->tls.mode, c.mode);
        EXPECT_EQ(backend->tls.ca, c.ca);
        EXPECT_EQ(backend->tls.cert, c.cert);
        EXPECT_EQ(backend->tls.key, c.key);
        int tlsLines = 0;
        // Only INIT.TLS lines are checked. Each is rebuilt in the semicolon form used by the
        // expected lines.
        for (const auto& l : trace.lines()) {
            if (l.argument != "INIT.TLS") continue;
            ++tlsLines;
            EXPECT_EQ(
                l.level + ";" + l.argument + ";" + l.location + ";" + l.intValue + ";" + l.strValue + ";" + l.message,
                c.traceLine);
        }
        EXPECT_EQ(tlsLines, c.traceLine.empty() ? 0 : 1);
        EXPECT_EQ(registryText(), before);  // nothing is written back
    }
    // A null backend must be tolerated here as well.
    config::readTlsSettings(nullptr);
}

// Modes 2 and 3 check the server against a CA file: without one there is nothing to connect
// with, and no connection is tried.
TEST_F(Config, CertificateCheckWithoutCaFileFailsBeforeConnecting) {
    // Modes 2 and 3 with no SqlTlsCa must fail with 5107 before any connection attempt.
    for (uint32_t mode : {2u, 3u}) {
        SCOPED_TRACE(mode);
        enterFreshDirectory("noca");
        // Flags 0x3000f and level 0 open the log and keep every line, so the error can be found in
        // the file.
        testsupport::writeRegistry({dword("SqlTlsMode", mode), dword("SqlLogFlags", 0x3000f), dword("SqlLogLevel", 0)});
        EXPECT_EQ(Sql_Init(1, kUnreachable, "pirasql_cfg", "u", "p", nullptr), 5107);
        Sql_Close();
        std::string log;
        // Joins every file in Log, so the search doesn't depend on the file's name.
        for (const auto& f : testsupport::filesIn(cwd_ + "/Log")) log += testsupport::readFile(f);
        // The match starts at the semicolon before level 900, skipping any leading field, and ends
        // with CRLF.
        EXPECT_NE(log.find(";900;INIT.ERRORE;MySqlForAbal::init;1;;Impossibile connettersi. SqlTlsMode 2 and 3 check "
                           "the server's certificate against SqlTlsCa, which is not set\r\n"),
                  std::string::npos)
            << log;
        // A connection attempt would have logged a "MySql Error" line.
        EXPECT_EQ(log.find("MySql Error"), std::string::npos) << "no connection was tried";

        char message[200];
        // Sql_CreateDb gives the same code, and the same text is copied into the caller's buffer.
        EXPECT_EQ(Sql_CreateDb(1, kUnreachable, "pirasql_cfg", "u", "p", message, sizeof message), 5107);
        EXPECT_STREQ(message,
                     "Impossibile connettersi. SqlTlsMode 2 and 3 check the server's certificate against SqlTlsCa, "
                     "which is not set");
        Sql_Close();
    }
}

}  // namespace
