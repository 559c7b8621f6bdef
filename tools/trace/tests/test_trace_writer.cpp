// The trace report on files written by the library's own log writer, with every set of
// optional columns, with and without the title line, and across a rotation; and the
// pirasql-trace program on them.
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log2File.h"
#include "trace_test_helpers.h"

using namespace tracereport;
using namespace tracetest;

namespace {

// Sleep inside the slow search; it is the lower bound on that call's measured duration.
constexpr auto kSlowCall = std::chrono::milliseconds(200);

// Writes the lines an export writes: begin, the back-end's statements, end.
struct Writer {
    log2File log;
    // Writes a begin at level 901 and an end at 900, with a QUERY and QUERY.ESITO pair for each
    // statement between them; optimized adds " optimized" to both names, which the report counts
    // as read-ahead.
    void call(const std::string& name, int32_t n, const char* table, int32_t code, const char* text,
              const std::vector<std::string>& statements = {}, bool optimized = false) {
        std::string b = "b" + name + (optimized ? " optimized" : ""), e = "e" + name + (optimized ? " optimized" : "");
        log.LogF(901, 0, "ZEMOK", b.c_str(), n, table, "numLogico=%d", n);
        for (const std::string& s : statements) {
            log.Log(501, 1, "QUERY", "MySqlForAbal::dbQuery", n, table, s.c_str());
            log.Log(500, 1, "QUERY.ESITO", "MySqlForAbal::dbQuery", n, table, "QUERY OK");
        }
        log.LogF(900, 1, "ZEMOK", e.c_str(), n, table, "returned=(%d)'%s'", code, text);
    }
};

// A run with known counts: returns the path of the file.
std::string writeRun(const std::string& dir, uint32_t flags) {
    auto w = std::make_unique<Writer>();
    // Open must return 0; the flags choose the columns and whether a title line is written.
    EXPECT_EQ(w->log.Open(dir.c_str(), "PiraSqlLog", 0, 200, static_cast<int32_t>(flags), 21, 100000, 50, ';'), 0);
    w->log.Log(9999, 1, "DEBUG", "_logInit", 0, "", "checkPoint");
    // Four searches on clienti, each with one statement; the fourth returns 78.
    for (int i = 0; i < 4; ++i)
        w->call("Sql_Search", 1, "clienti", i == 3 ? 78 : 0, i == 3 ? "Error78" : "",
                {"SELECT * FROM clienti WHERE k = '" + std::to_string(i) + "' Limit 0,1"});
    // Six read-ahead downs; only i = 0 and i = 3 carry a statement, so four have none.
    for (int i = 0; i < 6; ++i)
        w->call(
            "Sql_Down", 1, "clienti", 0, "",
            i % 3 == 0 ? std::vector<std::string>{"SELECT * FROM clienti WHERE k > 'x'"} : std::vector<std::string>{},
            true);
    w->call("Sql_Append_Record", 2, "ordini", 0, "", {"INSERT INTO ordini VALUES (1)"});
    w->call("Sql_Append_Record", 2, "ordini", 5003, "Sql Record Append Error", {"INSERT INTO ordini VALUES (1)"});
    // A server error line after the failing append and outside any call, still grouped as server
    // error 1062.
    w->log.Log(500, 1, "QUERY.ESITO", "MySqlForAbal::dbQueryNoResult", 2, "ordini",
               "ERROR ON SQL QUERY (1062): Duplicate entry '1' for key 'PRIMARY'");
    w->call("Sql_UpdateRecord", 2, "ordini", 0, "", {"UPDATE ordini SET a = 1"});
    w->call("Sql_DeleteRecord", 2, "ordini", 0, "", {"DELETE FROM ordini WHERE k = '1'"});
    // No statement for the lock. Calls total 4 + 6 + 2 + 1 + 1 + 1 plus the slow search, which is
    // 16; statements total 4 + 2 + 2 + 1 + 1 + 1 = 11.
    w->call("Sql_LockRecord", 2, "ordini", 5114, "Already Locked");
    // The slow one: its statement waits.
    w->log.LogF(901, 0, "ZEMOK", "bSql_Search", 2, "ordini", "numLogico=%d", 2);
    w->log.Log(501, 1, "QUERY", "MySqlForAbal::dbQuery", 2, "ordini", "SELECT * FROM ordini WHERE slow = 1");
    std::this_thread::sleep_for(kSlowCall);
    w->log.LogF(900, 1, "ZEMOK", "eSql_Search", 2, "ordini", "returned=(%d)'%s'", 0, "");
    // The name is read before the Writer is destroyed at return.
    std::string path = w->log.GetFileName();
    return path;
}

TEST(TraceFromWriter, EveryColumnLayoutGivesTheSameFigures) {
    const uint32_t columnBits[] = {log2File::kColLogId, log2File::kColDate, log2File::kColCounter,
                                   log2File::kColProfiler};
    // 16 column sets, each with and without a title, give 32 files, each in its own directory.
    for (int i = 0; i < 16; ++i) {
        for (bool title : {true, false}) {
            uint32_t flags = log2File::kEnabled | log2File::kFlushEachLine | (title ? log2File::kHeader : 0);
            for (int b = 0; b < 4; ++b)
                if (i & (1 << b)) flags |= columnBits[b];
            // fromFlags must pick out, from the writer's own flags, the same columns the writer
            // puts in the lines.
            Layout layout = Layout::fromFlags(flags);
            SCOPED_TRACE(layout.describe() + (title ? " with title" : " without title"));
            std::string dir = testDir() + "/" + std::to_string(i) + (title ? "t" : "n");
            std::filesystem::create_directories(dir);
            std::string file = writeRun(dir, flags);
            Report r = analyse({file});

            ASSERT_EQ(r.files.size(), 1u);
            EXPECT_EQ(r.files[0].layout, layout.describe());
            // Without a title the layout is inferred from the lines.
            EXPECT_EQ(r.files[0].layoutSource, title ? "title line" : "guessed from the lines");
            EXPECT_EQ(r.files[0].garbage, 0u);
            EXPECT_EQ(r.calls, 16u);
            EXPECT_EQ(r.unfinished, 0u);
            EXPECT_EQ(r.exports.at("Sql_Search").calls, 5u);
            EXPECT_EQ(codeCount(r, "Sql_Search", 0), 4u);
            EXPECT_EQ(codeCount(r, "Sql_Search", 78), 1u);
            EXPECT_EQ(r.exports.at("Sql_Down").calls, 6u);
            EXPECT_EQ(r.exports.at("Sql_Down").readAheadCalls, 6u);
            EXPECT_EQ(codeCount(r, "Sql_Append_Record", 5003), 1u);
            EXPECT_EQ(r.exports.at("Sql_Append_Record").codes.at(5003).text, "Sql Record Append Error");
            EXPECT_EQ(r.statements, 11u);

            const TableStats& c = r.tables.at("clienti");
            EXPECT_EQ(c.searches, 4u);
            EXPECT_EQ(c.browseSteps, 6u);
            // Four of the six downs on clienti had no statement line.
            EXPECT_EQ(c.browseWithoutStatement, 4u);
            const TableStats& o = r.tables.at("ordini");
            EXPECT_EQ(o.searches, 1u);
            EXPECT_EQ(o.appends, 2u);
            EXPECT_EQ(o.updates, 1u);
            EXPECT_EQ(o.deletes, 1u);
            EXPECT_EQ(o.locks, 1u);

            const ErrorGroup* append = errorGroup(r.errors, "result", "5003 Sql Record Append Error");
            ASSERT_NE(append, nullptr);
            EXPECT_EQ(append->exports.at("Sql_Append_Record"), 1u);
            EXPECT_NE(errorGroup(r.errors, "result", "5114 Already Locked"), nullptr);
            EXPECT_NE(errorGroup(r.errors, "server error", "1062"), nullptr);
            // Search's 78 is an outcome, so the error groups are exactly the append failure, the
            // lock failure and server error 1062.
            EXPECT_EQ(r.errors.size(), 3u);

            // Any clock column allows timing; with none there are no durations and no slowest
            // list.
            const bool timed = layout.profiler || layout.counter || layout.date;
            if (!timed) {
                EXPECT_EQ(r.mainSource(), DurationSource::none);
                EXPECT_TRUE(r.slowest.empty());
                continue;
            }
            // Source precedence: profiler, then counter, then date.
            EXPECT_EQ(r.mainSource(), layout.profiler  ? DurationSource::profiler
                                      : layout.counter ? DurationSource::counter
                                                       : DurationSource::date);
            ASSERT_FALSE(r.slowest.empty());
            const SlowCall& s = r.slowest[0];
            EXPECT_EQ(s.exportName, "Sql_Search");
            EXPECT_EQ(s.table, "ordini");
            EXPECT_EQ(s.numLogico, 2);
            EXPECT_EQ(s.statement, "SELECT * FROM ordini WHERE slow = 1");
            EXPECT_GE(s.us, std::chrono::microseconds(kSlowCall).count());
            EXPECT_EQ(r.exports.at("Sql_Search").durations.max(), s.us);
            // With only the profiler column gapsKnown stays false; counter or date provide a
            // running clock across calls.
            if (layout.counter || layout.date) {
                EXPECT_TRUE(r.gapsKnown);
                // The inside time may fall up to 1000 us short of the sleep.
                EXPECT_GE(r.insideUs, std::chrono::microseconds(kSlowCall).count() - 1000);
            } else {
                EXPECT_FALSE(r.gapsKnown);
            }
        }
    }
}

TEST(TraceFromWriter, RotatedFilesGivenNewestFirstPairAcrossTheRotation) {
    std::string dir = testDir();
    uint32_t flags = log2File::kEnabled | log2File::kFlushEachLine | log2File::kHeader | log2File::kRotate |
                     log2File::kColProfiler | log2File::kColCounter;
    {
        // The Writer lives only in this block, so it is destroyed before the files are read.
        auto w = std::make_unique<Writer>();
        ASSERT_EQ(w->log.Open(dir.c_str(), "PiraSqlLog", 0, 200, static_cast<int32_t>(flags), 21, 10, 50, ';'), 0);
        // 16 lines: the first file takes 9, the begin line of the fifth call is its last.
        for (int i = 0; i < 8; ++i)
            w->call("Sql_Fetch", 4, "righe", i == 7 ? 5006 : 0, i == 7 ? "Sql Fetch Error" : "");
    }
    // The rotated file's name is the current name with "-1.csv" appended.
    std::string current = dir + "/PiraSqlLog.csv", older = current + "-1.csv";
    ASSERT_TRUE(std::filesystem::exists(older));
    // The files are given newest first; the report reorders them so the call split across the
    // rotation pairs.
    Report r = analyse({current, older});
    EXPECT_EQ(r.calls, 8u);
    EXPECT_EQ(r.unfinished, 0u);
    EXPECT_EQ(r.endsWithoutBegin, 0u);
    EXPECT_EQ(codeCount(r, "Sql_Fetch", 5006), 1u);
    EXPECT_EQ(r.exports.at("Sql_Fetch").durations.count(), 8u);

    // The program itself: exit status 0, the counts in its text, a word about the file it cannot read.
    int status = -1;
    // nothing.csv does not exist; stderr goes to err.txt so its messages can be checked.
    std::string out = run(std::string(PIRASQL_TRACE_TOOL) + " " + current + " " + older + " " + dir +
                              "/nothing.csv 2>" + dir + "/err.txt",
                          status);
    // Exit status is 0 here even though one input cannot be read.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_search(out, std::regex("\n  Sql_Fetch +8 +0 "))) << out;
    EXPECT_NE(out.find("5006 x1 'Sql Fetch Error'"), std::string::npos) << out;
    std::string err;
    {
        std::ifstream f(dir + "/err.txt");
        err.assign(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_NE(err.find("nothing.csv: cannot be opened"), std::string::npos) << err;
    EXPECT_EQ(err.find("reading:"), std::string::npos) << "no progress line when nobody watches";

    // Exit status is 1 when the only input is missing, and 2 for an unknown column in --layout.
    out = run(std::string(PIRASQL_TRACE_TOOL) + " " + dir + "/nothing.csv 2>/dev/null", status);
    EXPECT_EQ(status, 1);
    out = run(std::string(PIRASQL_TRACE_TOOL) + " --layout Date,Time " + current + " 2>/dev/null", status);
    EXPECT_EQ(status, 2);
}

}  // namespace
