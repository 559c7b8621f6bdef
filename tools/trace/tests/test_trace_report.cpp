// The trace report on traces of real calls against the private server, with every optional
// column switched on: the counts and codes of the calls the test made, the errors they
// caused, and as the slowest call the statement that waited on another connection's lock.
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pirasql.h"
#include "testsupport.h"
#include "trace_test_helpers.h"

using namespace tracereport;
using namespace tracetest;

namespace {

// The test creates this table on the private server, fills it and drops it.
constexpr const char* kTable = "pirasql_trace_report";
// How long the holder keeps the lock after the library's statement is seen waiting; the slowest
// call must last at least this long.
constexpr auto kLockHeld = std::chrono::milliseconds(1000);

// Owns a direct server connection outside the library and closes it on destruction; m may be null,
// which the test asserts against.
struct Conn {
    MYSQL* m;
    explicit Conn(const std::string& schema) : m(testsupport::connectDirect(schema)) {}
    ~Conn() {
        if (m) mysql_close(m);
    }
    std::string exec(const std::string& sql) { return testsupport::exec(m, sql); }
    std::string scalar(const std::string& sql) { return testsupport::scalar(m, sql); }
};

// Replaces every "T@" with kTable, searching again from the start after each replacement.
std::string t(const std::string& text) {
    std::string s = text;
    for (size_t p = s.find("T@"); p != std::string::npos; p = s.find("T@")) s.replace(p, 2, kTable);
    return s;
}

TEST(TraceReportOfLibrary, CountsCodesErrorsAndTheCallThatWaitedOnALock) {
    testsupport::ServerData sd;
    ASSERT_TRUE(testsupport::serverData(sd)) << "no private server: start it with scripts/server-start.sh";
    // Removing the Log directory first leaves only this test's trace file for filesIn to find.
    testsupport::removeTree("Log");
    // Every optional column and the title line; stamp and process id in the file name.
    testsupport::writeRegistry({"\"SqlLogFlags\"=dword:002f002f", "\"SqlLogLevel\"=dword:00000000",
                                "\"SqlLogSizeLimitLines\"=dword:000f4240"});
    Conn setup(sd.schema);
    ASSERT_NE(setup.m, nullptr);
    ASSERT_EQ(setup.exec(t("DROP TABLE IF EXISTS T@")), "");
    ASSERT_EQ(setup.exec(t("CREATE TABLE T@ (id INT PRIMARY KEY, v INT) ENGINE=InnoDB")), "");

    const std::string server = sd.serverArg();
    // Calls made: eight Sql_QueryNoResult (five inserts, a duplicate key, a malformed statement
    // and the final drop), four Sql_QueryScalarResult, one Sql_Query and six Sql_Fetch, the last
    // returning 5006.
    ASSERT_EQ(Sql_Init(1, server.c_str(), sd.schema.c_str(), sd.user.c_str(), sd.password.c_str(), nullptr), 0);
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(Sql_QueryNoResult(t("INSERT INTO T@ VALUES (" + std::to_string(i) + ", 1)").c_str()), 0);
    EXPECT_EQ(Sql_QueryNoResult(t("INSERT INTO T@ VALUES (1, 1)").c_str()), 5008);
    EXPECT_EQ(Sql_QueryNoResult("SELEC nothing at all"), 5099);
    int32_t n = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Sql_QueryScalarResult(t("SELECT COUNT(*) FROM T@").c_str(), &n), 0);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(Sql_Query(7, t("SELECT id FROM T@ ORDER BY id").c_str()), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Sql_Fetch(7), 0);
    EXPECT_EQ(Sql_Fetch(7), 5006);

    // Another connection holds the table; it lets go a known time after the library's
    // statement is seen waiting for it.
    const std::string slow = t("SELECT COUNT(*) FROM T@ WHERE v >= 0");
    Conn holder(sd.schema), watcher(sd.schema);
    ASSERT_NE(holder.m, nullptr);
    ASSERT_NE(watcher.m, nullptr);
    ASSERT_EQ(holder.exec(t("LOCK TABLES T@ WRITE")), "");
    std::atomic<bool> sawWait{false};
    // Polls the process list up to 600 times at 50 ms for the slow statement in a lock state, then
    // holds the lock kLockHeld longer; it unlocks even if the wait is never seen, so the main
    // thread's call can return.
    std::thread release([&] {
        for (int i = 0; i < 600 && !sawWait; ++i) {
            // The slow statement contains no quote, so it fits inside the quoted literal
            // unchanged.
            std::string waiting = watcher.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" +
                                                 slow + "' AND STATE LIKE '%lock%'");
            if (waiting == "1") {
                sawWait = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        std::this_thread::sleep_for(kLockHeld);
        holder.exec("UNLOCK TABLES");
    });
    // Blocks on the write lock until the release thread unlocks.
    EXPECT_EQ(Sql_QueryScalarResult(slow.c_str(), &n), 0);
    release.join();
    EXPECT_TRUE(sawWait);
    EXPECT_EQ(Sql_QueryNoResult(t("DROP TABLE T@").c_str()), 0);
    Sql_Close();

    std::vector<std::string> files = testsupport::filesIn("Log", "PiraSqlLog");
    ASSERT_EQ(files.size(), 1u);
    Report r = analyse(files);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].layout, "logID,Date,gCounter,Profiler");
    EXPECT_EQ(r.files[0].layoutSource, "title line");
    EXPECT_EQ(r.files[0].garbage, 0u) << r.files[0].problems.front();
    EXPECT_EQ(r.unfinished, 0u);
    EXPECT_EQ(r.endsWithoutBegin, 0u);

    // Six of the eight return 0: the five inserts and the drop.
    EXPECT_EQ(r.exports.at("Sql_QueryNoResult").calls, 8u);
    EXPECT_EQ(codeCount(r, "Sql_QueryNoResult", 0), 6u);
    EXPECT_EQ(codeCount(r, "Sql_QueryNoResult", 5008), 1u);
    EXPECT_EQ(codeCount(r, "Sql_QueryNoResult", 5099), 1u);
    EXPECT_EQ(r.exports.at("Sql_QueryNoResult").codes.at(5099).text, "Invalid SQL query");
    EXPECT_EQ(r.exports.at("Sql_QueryScalarResult").calls, 4u);
    EXPECT_EQ(codeCount(r, "Sql_QueryScalarResult", 0), 4u);
    EXPECT_EQ(codeCount(r, "Sql_Query", 0), 1u);
    EXPECT_EQ(codeCount(r, "Sql_Fetch", 0), 5u);
    EXPECT_EQ(codeCount(r, "Sql_Fetch", 5006), 1u);
    EXPECT_EQ(r.exports.at("Sql_Init").calls, 1u);
    EXPECT_EQ(r.mainSource(), DurationSource::profiler);
    EXPECT_TRUE(r.statementsVisible);

    ASSERT_FALSE(r.slowest.empty());
    const SlowCall& s = r.slowest[0];
    EXPECT_EQ(s.exportName, "Sql_QueryScalarResult");
    EXPECT_EQ(s.statement, slow);
    EXPECT_EQ(s.source, DurationSource::profiler);
    EXPECT_GE(s.us, std::chrono::microseconds(kLockHeld).count());
    EXPECT_EQ(r.exports.at("Sql_QueryScalarResult").durations.max(), s.us);

    const ErrorGroup* dup = errorGroup(r.errors, "result", "5008 Sql Record Already exists");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->count, 1u);
    EXPECT_EQ(dup->exports.at("Sql_QueryNoResult"), 1u);
    EXPECT_FALSE(dup->first.when.empty());
    ASSERT_NE(errorGroup(r.errors, "result", "5099 Invalid SQL query"), nullptr);
    const ErrorGroup* key = errorGroup(r.errors, "server error", "1062");
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->sample.find("Duplicate entry"), std::string::npos);
    // The malformed statement leaves a server error group under 1064.
    EXPECT_NE(errorGroup(r.errors, "server error", "1064"), nullptr);

    ASSERT_TRUE(r.gapsKnown);
    EXPECT_GE(r.insideUs, std::chrono::microseconds(kLockHeld).count());

    // The program's text shows the same.
    int status = -1;
    // The same file goes through the command-line tool; the regexes check that the
    // Sql_QueryNoResult row starts with 8 then 0 and that the scalar call heads the slowest list.
    std::string out = run(std::string(PIRASQL_TRACE_TOOL) + " --top 3 " + files[0], status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_search(out, std::regex("\n  Sql_QueryNoResult +8 +0 "))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Slowest calls\n +1 +[0-9.]+ s  Sql_QueryScalarResult"))) << out;
    EXPECT_NE(out.find(slow), std::string::npos);
}

}  // namespace
