// The log-control exports: level toggle and query, caller-appended lines, the error file and
// the last statements, called as the caller calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "backend/factory.h"
#include "frame/config.h"
#include "frame/framed.h"
#include "frame/state.h"
#include "log/log2File.h"
#include "pirasql.h"
#include "platform/platform.h"
#include "tabledef/TableDef.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::readLines;

namespace {

// Expected first line of the trace and error files when the log writes its title; the history file
// in the composed-at-once test has "Date;" in front of it.
const char* kTitle = "Level;Argument;CodeLocation;intValue;strValue;Message";

class LogControl : public ::testing::Test {
protected:
    // Any process-wide log and back-end left by an earlier test is released first, so every test
    // starts with no gTraceLog. The directory is named after the test and emptied before it is
    // made, which also clears what a crashed run left behind.
    void SetUp() override {
        releaseProcessState();
        dir = std::string("ctl_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        testsupport::removeTree(dir);
        fs::create_directories(dir);
    }
    // State is released before the tree is removed, so the open trace and error files are closed
    // before their directory goes.
    void TearDown() override {
        releaseProcessState();
        testsupport::removeTree(dir);
    }
    // A trace log writing to dir/PiraSqlLog.csv; history from level 200.
    void openLog(int32_t flags, int32_t minLevel = 0) {
        // An ASSERT inside a void helper only returns from the helper, so the calling test goes on
        // even when the open fails.
        ASSERT_EQ(SqlForAbal::OpenLog(dir.c_str(), "PiraSqlLog", minLevel, 200, flags, 21, 1000, 50), 0);
    }
    void makeBackend() {
        gBackend = createBackend(kDbTypeMySql);
        ASSERT_NE(gBackend, nullptr);
    }
    // Flushing stdio and closing the log puts every buffered line on disk before the file is read.
    // gTraceLog stays allocated but closed, so this is a test's last use of the log.
    std::vector<std::string> traceLines() {
        std::fflush(nullptr);
        gTraceLog->Close();
        return readLines(dir + "/PiraSqlLog.csv");
    }

    std::string dir;
};

// With no trace log yet, a toggle back to the configured level succeeds without creating one, and
// the level query reports -1 for the missing log.
TEST_F(LogControl, ToggleBackToConfiguredLevelBeforeInitCreatesNothing) {
    EXPECT_EQ(Sql_LogToggle(-1), 0);
    EXPECT_EQ(gTraceLog, nullptr);
    EXPECT_EQ(Sql_LogLevelInfo(), -1);
}

// A positive level with no back-end still creates a trace log with no file, then refuses with
// 5558; the level query reads 0 from that bare log.
TEST_F(LogControl, ToggleWithoutBackendCreatesABareLogAndRefuses) {
    EXPECT_EQ(Sql_LogToggle(5), 5558);
    ASSERT_NE(gTraceLog, nullptr);
    EXPECT_FALSE(gTraceLog->IsOpen());
    EXPECT_EQ(Sql_LogLevelInfo(), 0);
}

TEST_F(LogControl, ToggleChangesTheLevelOnlyWithAnOpenFile) {
    makeBackend();
    gConfiguredLogLevel = 0;
    gTraceLog = new log2File();  // bare: no file, error level 0 keeps every line
    // A back-end but no open file: the toggle returns 5562 and leaves the level at 0. Its end
    // line, carrying that code, still enters the history, which keeps every line at error level 0.
    EXPECT_EQ(Sql_LogToggle(7), 5562);
    EXPECT_EQ(gTraceLog->GetLevel(), 0);
    EXPECT_STREQ(gTraceLog->GetLatestError(0), "901;ZEMOK;eSql_LogToggle;-1;;error = 5562\r\n");

    openLog(0x20001);
    EXPECT_EQ(Sql_LogToggle(5), 0);
    EXPECT_EQ(Sql_LogToggle(5), 0);   // already in force: begin line only
    EXPECT_EQ(Sql_LogToggle(-3), 0);  // back to the configured level
    EXPECT_EQ(Sql_LogLevelInfo(), 0);
    // Each toggle writes a begin line with the level it asks for. An end line appears only when
    // the level changes, so the repeated 5 has none, and -3 resolves to the configured 0. The
    // level query adds a line of its own.
    EXPECT_EQ(traceLines(), (std::vector<std::string>{
                                kTitle,
                                "901;ZEMOK;bSql_LogToggle;-1;;level=5",
                                "901;ZEMOK;eSql_LogToggle;-1;;Level changed, new level=5",
                                "901;ZEMOK;bSql_LogToggle;-1;;level=5",
                                "901;ZEMOK;bSql_LogToggle;-1;;level=-3",
                                "901;ZEMOK;eSql_LogToggle;-1;;Level changed, new level=0",
                                "901;ZEMOK;Sql_LogLevelInfo;-1;;Log Level=0",
                            }));
}

TEST_F(LogControl, AppendWritesCallerLinesFromLevel999) {
    char msg[] = "hello;\x82";
    // Levels below 999 are refused with 5562 even before any log exists.
    EXPECT_EQ(Sql_LogAppend(998, "loc", 3, msg), 5562);
    EXPECT_EQ(Sql_LogAppend(999, "loc", 3, msg), 0);  // no trace log: nothing to do
    // Minimum level 999: only the caller's lines, none of the library's own routine ones.
    openLog(0xA0001, 999);
    // Level -1 is accepted but writes nothing: the file ends up with only the title and three
    // caller lines.
    EXPECT_EQ(Sql_LogAppend(-1, "loc", 3, msg), 0);
    EXPECT_EQ(Sql_LogAppend(998, "loc", 3, msg), 5562);
    EXPECT_EQ(Sql_LogAppend(999, "loc", 3, msg), 0);  // no back-end: the text goes as given
    // With no back-end the caller's buffer is left exactly as given.
    EXPECT_STREQ(msg, "hello;\x82");

    makeBackend();
    // With the back-end's character table built, the append converts the caller's buffer in place.
    // Byte 0x82 becomes charConv.toWin(0x82), and that converted text is also what the trace line
    // holds.
    gBackend->charConv.build();
    auto* table = new TableDef;
    table->tableName = "clienti";
    // Registering table 4 as "clienti" puts that name in the strValue column of lines for 4; the
    // unregistered 5 shows "(null)".
    ASSERT_TRUE(gBackend->registerTable(4, table));
    char converted[] = "again\x82";
    EXPECT_EQ(Sql_LogAppend(1000, "loc2", 4, converted), 0);
    std::string expectedText = std::string("again") + static_cast<char>(gBackend->charConv.toWin(0x82));
    EXPECT_EQ(std::string(converted), expectedText);
    char other[] = "x";
    EXPECT_EQ(Sql_LogAppend(1000, "loc3", 5, other), 0);

    auto l = traceLines();
    ASSERT_EQ(l.size(), 4u);
    // The ';' inside the caller's message is written as '^', so it cannot open a new column.
    EXPECT_EQ(l[1], ";999;FromABAL;loc;3;(null);hello^\x82");
    EXPECT_EQ(l[2], ";1000;FromABAL;loc2;4;clienti;" + expectedText);
    EXPECT_EQ(l[3], ";1000;FromABAL;loc3;5;(null);x");
}

TEST_F(LogControl, LatestLogFileWritesTheHistoryNewestFirst) {
    char buf[512];
    // With no trace log the export fails with 5104.
    EXPECT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 5104);
    openLog(0x20001);
    const std::string errFile = dir + "/PiraSqlErr.csv";

    // The error file is written beside the trace file, and its full path is copied into buf.
    ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), errFile);
    EXPECT_EQ(readFile(errFile), std::string(kTitle) + "\r\n");  // empty history: title only

    // The history keeps only lines at or above its level of 200, newest first: 300 and 301 are
    // kept, 100 is not.
    gTraceLog->Log(300, 1, "A", "L", 1, "", "first");
    gTraceLog->Log(100, 1, "A", "L", 2, "", "not an error");
    gTraceLog->Log(301, 1, "A", "L", 3, "", "second");
    ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
    EXPECT_EQ(readLines(errFile), (std::vector<std::string>{kTitle, "301;A;L;3;;second", "300;A;L;1;;first"}));

    // Without the title bit the file holds only the history.
    openLog(0x00001);
    ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
    EXPECT_EQ(readFile(errFile), "301;A;L;3;;second\r\n300;A;L;1;;first\r\n");
}

// Every kind of line that the library keeps in the error history.
void traceEveryKindOfLine() {
    using frame::Msg;
    const std::string longValue(300, 'v');
    frame::beginLine("Sql_Fetch", 7, "clienti", Msg("numLogico=%d", 7));
    frame::beginLine("Sql_Query", 7, "a;b", Msg("%s", "SELECT 1;\r\n"));
    frame::beginLine("Sql_readfield", 7, "",
                     Msg("p=%ph, n=%d, w=%5d|%-4s|%c|%lld|%zu|%08X|%s", static_cast<void*>(nullptr), -3, 42, "ab", 'z',
                         -5LL, static_cast<size_t>(9), 0xbeefu, static_cast<const char*>(nullptr)));
    frame::beginLine("Sql_prepareString", -1, "", "chiamata Sql_prepareString()");
    frame::endLine("Sql_Fetch", 7, "clienti", 5006);
    frame::endLine("Sql_Fetch", 7, "clienti", 4242);
    errorText(4343);  // reuses the text buffer of the line before
    frame::endLineF("Sql_readfield", 7, "", "returned=(%d)'%s', nomeCampo=%s, valoreCampo=%s", 0, "", "name",
                    longValue.c_str());
    SqlForAbal::Trace(500, "QUERY.ESITO", "MySqlForAbal::dbFetch", 7, "clienti", "esito = ci sono dati");
    std::string statement = "SELECT 2;";
    SqlForAbal::Trace(500, "QUERY", "MySqlForAbal::dbQuery", 7, "", statement.c_str());
    statement.assign(40, 'x');
    SqlForAbal::TraceF(500, "QUERY;ESITO", "loc", 7, "t", "n=%d s=%s", 3, "x\n");
    SqlForAbal::TraceF(500, "A", "loc", 7, "t", "%.2f", 2.5);
    char record[] = "K1;\r\nx";
    SqlForAbal::TraceV(500, "GETRECORD.VALORE", "SqlForAbal::get_record", 7, "clienti", "record len = %d, record = %*s",
                       7, 9, static_cast<const char*>(record));
    SqlForAbal::TraceV(500, "DOWN.EXECUTE", "MySqlForAbal::downOptimized", 7, "clienti", "downLetti=%d", 3);
    std::memset(record, '#', 3);
    gTraceLog->Log(1000, 1, "A;B", "L\n", 1, "s;t", "m\r");
}

TEST_F(LogControl, LatestLogFileWritesTheSameLinesWhetherKeptAsPartsOrComposedAtOnce) {
    // Minimum level 1000: the lines below it go only to the history and are kept as their
    // parts; minimum level 0: they are written to the file and kept composed.
    char buf[512];
    // files[0] holds the run with minimum level 1000 and files[1] the run with 0, picked by
    // minLevel == 0.
    std::vector<std::string> files[2];
    for (int32_t minLevel : {1000, 0}) {
        openLog(0x30001, minLevel);
        traceEveryKindOfLine();
        ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
        std::vector<std::string>& lines = files[minLevel == 0];
        lines = readLines(buf);
        // The title plus the 14 history lines that traceEveryKindOfLine leaves at level 200 or
        // above.
        ASSERT_EQ(lines.size(), 15u);
        // The date column differs at most in its milliseconds; compare after it.
        for (size_t i = 1; i < lines.size(); ++i) {
            ASSERT_GT(lines[i].size(), 24u);
            EXPECT_EQ(lines[i][23], ';');
            // Dropping 24 characters removes the 23-character date and its separator, so what is
            // compared starts at the level.
            lines[i] = lines[i].substr(24);
        }
        // Releasing the state closes the log, so the second pass starts with an empty history.
        // Removing the file lets it be written again.
        releaseProcessState();
        fs::remove(buf);
    }
    EXPECT_EQ(files[0], files[1]);
    const std::string longValue(300, 'v');
    // A null pointer reads as the C library prints it ("(nil)" with glibc).
    char nullPointer[32];
    // The expected pointer text is printed by the same C library, so the comparison holds whatever
    // that library writes for null.
    std::snprintf(nullPointer, sizeof nullPointer, "%p", static_cast<void*>(nullptr));
    // Newest first. ';', CR and LF in any column read as '^'. The record "K1;\r\nx" is 6 bytes in
    // a width of 9, so it gets 3 leading spaces, and it was kept before memset overwrote it.
    // "SELECT 2^" was kept before the statement was reassigned. The end line for 4242 reads
    // 'Error4242' even though errorText(4343) reused the text buffer afterwards.
    EXPECT_EQ(files[0], (std::vector<std::string>{
                            "Date;" + std::string(kTitle),
                            "1000;A^B;L^;1;s^t;m^",
                            "500;DOWN.EXECUTE;MySqlForAbal::downOptimized;7;clienti;downLetti=3",
                            "500;GETRECORD.VALORE;SqlForAbal::get_record;7;clienti;record len = 7, record =    K1^^^x",
                            "500;A;loc;7;t;2.50",
                            "500;QUERY^ESITO;loc;7;t;n=3 s=x^",
                            "500;QUERY;MySqlForAbal::dbQuery;7;;SELECT 2^",
                            "500;QUERY.ESITO;MySqlForAbal::dbFetch;7;clienti;esito = ci sono dati",
                            "900;ZEMOK;eSql_readfield;7;;returned=(0)'', nomeCampo=name, valoreCampo=" + longValue,
                            "900;ZEMOK;eSql_Fetch;7;clienti;returned=(4242)'Error4242'",
                            "900;ZEMOK;eSql_Fetch;7;clienti;returned=(5006)'Sql Fetch Error'",
                            "901;ZEMOK;bSql_prepareString;-1;;chiamata Sql_prepareString()",
                            "901;ZEMOK;bSql_readfield;7;;p=" + std::string(nullPointer) +
                                "h, n=-3, w=   42|ab  |z|-5|9|0000BEEF|(null)",
                            "901;ZEMOK;bSql_Query;7;a^b;SELECT 1^^^",
                            "901;ZEMOK;bSql_Fetch;7;clienti;numLogico=7",
                        }));
}

TEST_F(LogControl, LatestLogFileWritesTheFileEvenWhenTheBufferCannotHoldThePath) {
    openLog(0x20011);
    gTraceLog->Log(300, 1, "A", "L", 1, "", "kept");
    const std::string errFile = dir + "/PiraSqlErr.csv";
    const std::string oldTrace = dir + "/PiraSqlLog_20090101000000_7.csv";
    // The path length plus its terminator; one byte less must give 5557.
    const int32_t fits = static_cast<int32_t>(errFile.size() + 1);
    struct {
        int32_t size;
        int32_t result;
    } const cases[] = {{fits - 1, 5557}, {1, 5557}, {0, 5559}, {-4, 5559}, {fits, 0}};
    // Files are aged by modification time here, so the trace file dated 30 days back counts as old
    // for the purge that writing the error file runs.
    platform::setCreationTimeFromModification(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<char> buf(600, 'X');
        fs::remove(errFile);
        // Every case removes the error file and remakes the old trace file, so each case shows on
        // its own whether the write and the purge happened.
        std::ofstream(oldTrace) << "old";
        fs::last_write_time(oldTrace, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
        EXPECT_EQ(Sql_GetLatestLogFile(buf.data(), c.size), c.result);
        // The file and the purge do not depend on the caller's buffer; bad arguments get neither.
        const bool written = c.result != 5559;
        EXPECT_EQ(fs::exists(oldTrace), !written);
        if (written) {
            EXPECT_EQ(readLines(errFile), (std::vector<std::string>{kTitle, "300;A;L;1;;kept"}));
        } else {
            EXPECT_FALSE(fs::exists(errFile));
        }
        // On success buf holds the path. For a positive size that is too small, only buf[0]
        // becomes the terminator and buf[1] keeps its 'X'. With a size of zero or below, buf is
        // not touched.
        if (c.result == 0) {
            EXPECT_EQ(std::string(buf.data()), errFile);
        } else if (c.size >= 1) {
            EXPECT_EQ(buf[0], '\0');
            EXPECT_EQ(buf[1], 'X');
        } else {
            EXPECT_EQ(buf[0], 'X');
        }
    }
    platform::setCreationTimeFromModification(false);
    // A null buffer is refused like a bad size, even with a size that would fit.
    EXPECT_EQ(Sql_GetLatestLogFile(nullptr, 100), 5559);
}

TEST_F(LogControl, ExportsThatTraceBeforeLookingForTheInstanceWriteTheirBeginLine) {
    // A bare trace log (no file, error level 0) exists without a back-end after Sql_LogToggle.
    EXPECT_EQ(Sql_LogToggle(5), 5558);
    ASSERT_NE(gTraceLog, nullptr);
    int32_t tt = 0, te = 1;
    char text[16];
    // These three exports write their begin line before looking for the instance, so they fail
    // with 5104 yet leave lines in the bare log's history. Sql_Fetch fails the same way but writes
    // none.
    EXPECT_EQ(Sql_ManageTriggers(1, &tt, &te, 4, text, sizeof text), 5104);
    EXPECT_EQ(Sql_DeleteLogTables("CONFIRM", "01"), 5104);
    EXPECT_EQ(Sql_CreateLogTable("01"), 5104);
    EXPECT_EQ(Sql_Fetch(4), 5104);  // the standard frame writes nothing
    // Newest first; each line up to its message.
    const char* const expected[] = {"901;ZEMOK;bSql_CreateLogTable;-1;-;", "901;ZEMOK;bSql_DeleteLogTables;-1;;",
                                    "901;ZEMOK;bSql_ManageTriggers;4;(null);op=1, trigger_time=0, trigger_event=1\r\n"};
    // Index 0 is the newest line. rfind at position 0 checks that each line starts with its
    // expected text.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(gTraceLog->GetLatestError(i), nullptr);
        EXPECT_EQ(std::string(gTraceLog->GetLatestError(i)).rfind(expected[i], 0), 0u) << gTraceLog->GetLatestError(i);
    }
    // Only those three lines were kept.
    EXPECT_EQ(gTraceLog->GetLatestError(3), nullptr);

    // With an instance the end line carries the begin line's int and str values.
    makeBackend();
    // The end line must carry the -1 and "-" that the begin line had for its int and str values.
    Sql_CreateLogTable("01");
    const std::string end = gTraceLog->GetLatestError(0);
    EXPECT_EQ(end.rfind("900;ZEMOK;eSql_CreateLogTable;-1;-;returned=(", 0), 0u) << end;
}

TEST_F(LogControl, LatestLogFileSearchesAFreeNameEvenWhenTheLogKeepsItsName) {
    // With these flags the error file name carries the process id. That name is already taken, so
    // the search moves on to the "a" suffix, and the existing file keeps its content.
    openLog(0x20105);
    const std::string stem = dir + "/PiraSqlErr_" + std::to_string(platform::processId());
    std::ofstream(stem + ".csv") << "taken";
    char buf[512];
    ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), stem + "a.csv");
    EXPECT_EQ(readFile(stem + ".csv"), "taken");
}

TEST_F(LogControl, LatestLogFileWithoutTraceFileUsesTheLogDirectory) {
    // A bare log has no file, so the export uses the directory that config::logDirectory gives, or
    // fails with 5561 when there is none.
    gTraceLog = new log2File();
    char buf[512];
    std::string logDir;
    if (!config::logDirectory(logDir)) {
        EXPECT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 5561);
        return;
    }
    // Records whether the test creates the directory, so cleanup removes only a directory it made.
    bool made = !fs::exists(logDir);
    platform::makeDirectory(logDir);
    ASSERT_EQ(Sql_GetLatestLogFile(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), logDir + "/PiraSqlErr.csv");
    fs::remove(buf);
    if (made) fs::remove(logDir);
}

TEST_F(LogControl, SqlReadGivesTheRecordedStatements) {
    ASSERT_NE(Sql_LogSqlRead(0), nullptr);
    // Without a back-end, index 0 still gives an empty text rather than null.
    EXPECT_STREQ(Sql_LogSqlRead(0), "");  // no back-end
    makeBackend();
    gBackend->lastStatements[0] = "0 <- SELECT 1";
    EXPECT_STREQ(Sql_LogSqlRead(0), "0 <- SELECT 1");
    // Indexes 0 through 9 give a text, empty when unset; 10 and -1 fall outside and give null.
    EXPECT_STREQ(Sql_LogSqlRead(9), "");
    EXPECT_EQ(Sql_LogSqlRead(10), nullptr);
    EXPECT_EQ(Sql_LogSqlRead(-1), nullptr);
}

}  // namespace
