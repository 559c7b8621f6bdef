// The trace report on small hand-made trace files: columns, pairing, results, errors, tables,
// and input that is cut, garbled, rotated or of the wrong kind.
#include <string>
#include <vector>

#include "trace_test_helpers.h"
#include "traceparse.h"

using namespace tracereport;
using namespace tracetest;

namespace {

// Title line with Date and Profiler as the optional leading columns, then the six fixed columns;
// sampleRun and the oversized-line file reuse it.
const std::string kTitleDP = "Date;Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;strValue;Message";

// Elapsed times of the form h:mm:ss.mmm'uuu become microseconds, and the hour field may exceed 24.
TEST(TraceColumns, ClockColumnsReadAsTheWriterPrintsThem) {
    int64_t us = 0;
    // 2 min 17 s is 137 s, so with 44 ms and 912 us the result is 137 * 1000000 + 44912 =
    // 137044912.
    ASSERT_TRUE(parseElapsed("0:02:17.044'912", us));
    EXPECT_EQ(us, 137044912);
    ASSERT_TRUE(parseElapsed("27:00:00.000'001", us));
    EXPECT_EQ(us, 27LL * 3600 * 1000000 + 1);
    // Each rejected form breaks one part of the shape: empty text, a one-digit minute, a dot where
    // the apostrophe goes, a non-digit hour, and a two-digit microsecond part.
    for (const char* bad : {"", "0:2:17.044'912", "0:02:17.044.912", "x:02:17.044'912", "0:02:17.044'91"})
        EXPECT_FALSE(parseElapsed(bad, us)) << bad;

    int64_t a = 0, b = 0;
    // Dates are parsed to microseconds so two stamps can be subtracted, and only the difference is
    // checked.
    ASSERT_TRUE(parseDate("2009/10/05 14:03:07.123", a));
    ASSERT_TRUE(parseDate("2009/10/06 00:00:00.000", b));
    // From 14:03:07.123 to the next midnight is 9 h 56 min 52 s 877 ms, so the parse crosses the
    // day boundary.
    EXPECT_EQ(b - a, (9 * 3600 + 56 * 60 + 52) * 1000000LL + 877000);
    // Rejected: dashes instead of slashes, month 13, and a stamp without milliseconds.
    for (const char* bad : {"2009-10-05 14:03:07.123", "2009/13/05 14:03:07.123", "2009/10/05 14:03:07"})
        EXPECT_FALSE(parseDate(bad, a)) << bad;

    // Profiler column cases: the (0) form gives zero microseconds, (1) and (2) carry an elapsed
    // time, an empty column succeeds with mode -1, and an unknown mode or a missing space fails.
    struct {
        const char* text;
        bool ok;
        int mode;
        int64_t us;
    } cases[] = {{"(0) Counter=0", true, 0, 0},
                 {"(1) 0:00:00.012'345", true, 1, 12345},
                 {"(2) 0:00:01.000'000", true, 2, 1000000},
                 {"", true, -1, 0},
                 {"(3) 0:00:00.012'345", false, 0, 0},
                 {"(1)0:00:00.012'345", false, 0, 0}};
    for (const auto& c : cases) {
        // Preset to 9 so that a successful parse which leaves the mode unset shows up as a
        // mismatch.
        int mode = 9;
        int64_t v = 0;
        EXPECT_EQ(parseProfiler(c.text, mode, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mode, c.mode) << c.text;
            EXPECT_EQ(v, c.us) << c.text;
        }
    }
}

// describe() names the optional leading columns in order, or "none" when there are none.
TEST(TraceColumns, TitleLineAndListGiveTheLayout) {
    Layout l;
    ASSERT_TRUE(parseTitle(kTitleDP, ';', l));
    EXPECT_EQ(l.describe(), "Date,Profiler");
    ASSERT_TRUE(
        parseTitle("logID;Date;gCounter(h:m:s.mmm'uuu);Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;"
                   "intValue;strValue;Message",
                   ';', l));
    EXPECT_EQ(l.describe(), "logID,Date,gCounter,Profiler");
    ASSERT_TRUE(parseTitle("Level;Argument;CodeLocation;intValue;strValue;Message", ';', l));
    EXPECT_EQ(l.describe(), "none");
    // A repeated column, a title without Message, and a data line offered as a title are all
    // refused.
    EXPECT_FALSE(parseTitle("Date;Date;Level;Argument;CodeLocation;intValue;strValue;Message", ';', l));
    EXPECT_FALSE(parseTitle("Date;Level;Argument;CodeLocation;intValue;strValue", ';', l));
    EXPECT_FALSE(parseTitle("2009/10/05 14:03:07.123;901;ZEMOK;bSql_Fetch;1;;numLogico=1", ';', l));

    std::string err;
    // A lowercase list with a space after the comma gives the same layout as the flags 0x90000.
    ASSERT_TRUE(Layout::fromList("date, profiler", l, err));
    EXPECT_EQ(l, Layout::fromFlags(0x90000));
    EXPECT_EQ(Layout::fromFlags(0x30076).describe(), "Date");
    // An unknown column name fails, and err names the offending entry.
    EXPECT_FALSE(Layout::fromList("Date,Time", l, err));
    EXPECT_NE(err.find("Time"), std::string::npos);
}

TEST(TraceColumns, AStrValueWithTheSeparatorKeepsTheMessageWhole) {
    TraceLine l;
    // With no optional columns a line has six fields, and this one splits into seven; the extra
    // separator stays inside strValue while Message takes the last piece.
    ASSERT_TRUE(parseLine("100;OPEN.ESITO;MySqlForAbal::opentable;4;odd;name;table open", Layout{}, ';', l));
    EXPECT_EQ(l.level, 100);
    EXPECT_EQ(l.intValue, 4);
    EXPECT_EQ(l.strValue, "odd;name");
    EXPECT_EQ(l.message, "table open");
    // A line missing its Level field and one with a non-numeric intValue both fail to parse.
    EXPECT_FALSE(parseLine("ZEMOK;bSql_Fetch;1;;numLogico=1", Layout{}, ';', l));
    EXPECT_FALSE(parseLine("901;ZEMOK;bSql_Fetch;one;;numLogico=1", Layout{}, ';', l));
}

// Each case pairs raw bytes in the named code page with the expected UTF-8; invalid UTF-8 input
// and control bytes come out as the replacement character.
TEST(TraceColumns, TextColumnsAreConvertedFromTheirCodePage) {
    EXPECT_EQ(toUtf8("\x80 caf\xE9", CodePage::cp1252), "\xE2\x82\xAC caf\xC3\xA9");
    EXPECT_EQ(toUtf8("caf\x82", CodePage::cp850), "caf\xC3\xA9");
    EXPECT_EQ(toUtf8("caf\xC3\xA9 \xFF", CodePage::utf8), "caf\xC3\xA9 \xEF\xBF\xBD");
    EXPECT_EQ(toUtf8("a\x1B[2Jb", CodePage::cp1252), "a\xEF\xBF\xBD[2Jb") << "no terminal control reaches the output";
}

// Accepted end messages: quoted or bare text, a "Function returned" prefix, spaces around '=',
// text after the closing quote, "error = n" and a level-change notice; a plain argument message is
// not a result.
TEST(TraceResults, EndLineVariantsGiveCodeAndText) {
    struct {
        const char* message;
        bool ok;
        int32_t code;
        const char* text;
    } cases[] = {
        {"returned=(5099)'Invalid SQL query'", true, 5099, "Invalid SQL query"},
        {"returned=(0)''", true, 0, ""},
        {"returned=(1062)Error1062", true, 1062, "Error1062"},
        {"Function returned=(5110)'Table already exists'", true, 5110, "Table already exists"},
        {"returned = (-1)", true, -1, ""},
        {"Scalar Result=42. Function returned=(0)''", true, 0, ""},
        {"returned=(0)'', serverDateTime=2009-10-05 14:03:07", true, 0, ""},
        {"error = 5562", true, 5562, ""},
        {"Level changed, new level=5", true, 0, ""},
        {"numLogico=3", false, 0, ""},
    };
    for (const auto& c : cases) {
        // Preset to -99 so an accepted message must set the code itself.
        int32_t code = -99;
        std::string text;
        EXPECT_EQ(Analyzer::parseResult(c.message, code, text), c.ok) << c.message;
        if (!c.ok) continue;
        EXPECT_EQ(code, c.code) << c.message;
        EXPECT_EQ(text, c.text) << c.message;
    }
    // One code can be an outcome for one export and a failure for another: 5006 is not a failure
    // for Sql_Fetch but is for Sql_Query, and Sql_Search's 78 is an outcome while its 5099 is a
    // failure.
    EXPECT_FALSE(Analyzer::isFailure("Sql_Search", 78));
    EXPECT_FALSE(Analyzer::isFailure("Sql_Down", 48));
    EXPECT_FALSE(Analyzer::isFailure("Sql_Fetch", 5006));
    EXPECT_FALSE(Analyzer::isFailure("Sql_get_stato", 1));
    EXPECT_TRUE(Analyzer::isFailure("Sql_UpdateRecord", 5007));
    EXPECT_TRUE(Analyzer::isFailure("Sql_Query", 5006));
    EXPECT_TRUE(Analyzer::isFailure("Sql_Search", 5099));
}

// A small run: a search with its statement, a failing insert, a read-ahead down without a
// statement, a nested call and a call that never ends.
std::vector<std::string> sampleRun() {
    // Field order follows kTitleDP; the line after the title is a level-9999 checkpoint with an
    // empty profiler column.
    return {kTitleDP, "2009/10/05 14:03:07.100;;9999;DEBUG;_logInit;0;;checkPoint",
            "2009/10/05 14:03:07.123;(0) Counter=0;901;ZEMOK;bSql_Search;3;clienti;numLogico=3",
            "2009/10/05 14:03:07.124;(1) 0:00:00.000'500;501;QUERY;MySqlForAbal::dbQuery;3;clienti;SELECT * FROM "
            "clienti WHERE k = 'A'",
            "2009/10/05 14:03:07.130;(1) 0:00:00.007'000;900;ZEMOK;eSql_Search;3;clienti;returned=(78)'Error78'",
            "2009/10/05 14:03:08.000;(0) Counter=0;901;ZEMOK;bSql_QueryNoResult;-1;;INSERT INTO x VALUES (1)",
            "2009/10/05 14:03:08.001;(1) 0:00:00.001'000;500;QUERY.ESITO;MySqlForAbal::dbQueryNoResult;-1;(null);"
            "ERROR ON SQL QUERY (1062): Duplicate entry '1' for key 'PRIMARY'",
            "2009/10/05 14:03:08.002;(1) 0:00:00.002'000;900;ZEMOK;eSql_QueryNoResult;-1;;returned=(5008)'Sql Record "
            "Already exists'",
            "2009/10/05 14:03:09.000;(0) Counter=0;901;ZEMOK;bSql_Down optimized;3;clienti;numLogico=3, cache=1/5",
            "2009/10/05 14:03:09.000;(1) 0:00:00.000'050;900;ZEMOK;eSql_Down optimized;3;clienti;returned=(0)''",
            // The outer call's profiler column restarts at the inner begin: the date column times it.
            "2009/10/05 14:03:10.000;(0) Counter=0;901;ZEMOK;bSql_Fetch;5;ordini;numLogico=5",
            "2009/10/05 14:03:10.100;(0) Counter=0;901;ZEMOK;bSql_get_stato;-1;;",
            "2009/10/05 14:03:10.101;(1) 0:00:00.001'000;900;ZEMOK;eSql_get_stato;-1;;returned=(0)''",
            "2009/10/05 14:03:10.400;(1) 0:00:00.300'000;900;ZEMOK;eSql_Fetch;5;ordini;returned=(0)''",
            "2009/10/05 14:03:11.000;(0) Counter=0;901;ZEMOK;bSql_Append_Record;3;clienti;numLogico=3"};
}

TEST(TracePairing, CallsAreTimedCountedAndGrouped) {
    std::string dir = testDir();
    Report r = analyse({writeFile(dir + "/PiraSqlLog_1.csv", crlf(sampleRun()))});
    // Five calls end: search, insert, down, fetch and get_stato. The append has only a begin, so
    // it counts as unfinished both overall and under its export.
    EXPECT_EQ(r.calls, 5u);
    EXPECT_EQ(r.unfinished, 1u);
    EXPECT_EQ(r.exports.at("Sql_Append_Record").unfinished, 1u);
    EXPECT_EQ(codeCount(r, "Sql_Search", 78), 1u);
    EXPECT_EQ(codeCount(r, "Sql_QueryNoResult", 5008), 1u);
    EXPECT_EQ(r.exports.at("Sql_QueryNoResult").codes.at(5008).text, "Sql Record Already exists");
    // The search is timed by the profiler value on its end line: 0:00:00.007'000 is 7000 us.
    EXPECT_EQ(r.exports.at("Sql_Search").durations.max(), 7000);
    EXPECT_EQ(r.exports.at("Sql_Down").readAheadCalls, 1u);
    // The fetch's end line shows 300 ms on the profiler, but the nested get_stato restarted that
    // clock, so the date difference from 10.000 to 10.400, 400000 us, is used.
    EXPECT_EQ(r.exports.at("Sql_Fetch").durations.max(), 400000) << "nested: timed by the date column";
    EXPECT_EQ(r.exports.at("Sql_get_stato").durations.max(), 1000);

    // Slowest order: fetch 400000, search 7000, insert 2000, get_stato 1000, down 50.
    ASSERT_EQ(r.slowest.size(), 5u);
    EXPECT_EQ(r.slowest[0].exportName, "Sql_Fetch");
    EXPECT_EQ(r.slowest[0].source, DurationSource::date);
    EXPECT_EQ(r.slowest[1].exportName, "Sql_Search");
    // The statement comes from the dbQuery line between the begin and the end; table and numLogico
    // come from the begin line.
    EXPECT_EQ(r.slowest[1].statement, "SELECT * FROM clienti WHERE k = 'A'");
    EXPECT_EQ(r.slowest[1].table, "clienti");
    EXPECT_EQ(r.slowest[1].numLogico, 3);
    EXPECT_EQ(r.slowest[2].statement, "INSERT INTO x VALUES (1)") << "the caller's statement of a free query";

    // Groups are keyed by kind and a label of code plus text; first.when is the date column of the
    // end line that gave the result.
    const ErrorGroup* dup = errorGroup(r.errors, "result", "5008 Sql Record Already exists");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->count, 1u);
    EXPECT_EQ(dup->first.when, "2009/10/05 14:03:08.002");
    // Code 1062 is taken from the QUERY.ESITO message, the text after the colon is kept as the
    // sample, and the group is charged to the enclosing export.
    const ErrorGroup* server = errorGroup(r.errors, "server error", "1062");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->sample, "Duplicate entry '1' for key 'PRIMARY'");
    EXPECT_EQ(server->exports.at("Sql_QueryNoResult"), 1u);
    EXPECT_EQ(errorGroup(r.errors, "result", "78 Error78"), nullptr) << "not found is an outcome, not an error";

    // For clienti there is one search and one browse step from the read-ahead Down, which had no
    // statement line.
    const TableStats& t = r.tables.at("clienti");
    EXPECT_EQ(t.searches, 1u);
    EXPECT_EQ(t.browseSteps, 1u);
    EXPECT_EQ(t.browseWithoutStatement, 1u);
    EXPECT_EQ(t.readAheadSteps, 1u);
    EXPECT_TRUE(r.statementsVisible);

    // Outermost calls took 7 + 2 + 0.05 + 400 ms of the run from 07.123 to 10.400.
    ASSERT_TRUE(r.gapsKnown);
    // Only outermost calls add up, so get_stato's 1000 us lies inside the fetch's 400000 and is
    // not counted twice.
    EXPECT_EQ(r.insideUs, 7000 + 2000 + 50 + 400000);
    // Inside plus between spans 07.123 to 10.400, which is 3.277 s; the checkpoint at 07.100 and
    // the unfinished append at 11.000 do not widen it.
    EXPECT_EQ(r.insideUs + r.betweenUs, 3277000);
    EXPECT_EQ(r.runs, 1u);
}

TEST(TracePairing, SameCallsUnderAnyLayoutWithoutTitle) {
    // The same lines with every set of leading columns, without title line: recognised from the lines.
    std::string dir = testDir();
    for (int i = 0; i < 16; ++i) {
        // Each of the 16 indexes selects one set of the four optional columns, and the line
        // builder below writes exactly those.
        Layout l = Layout::byIndex(i);
        SCOPED_TRACE(l.describe());
        std::vector<std::string> lines;
        int id = 0;
        // The counter starts at 5 s and advances 2500 us per line, so each begin/end pair is 2500
        // us apart, the same gap each end line's profiler value reports.
        int64_t counter = 5000000;
        auto add = [&](const std::string& profiler, const std::string& rest) {
            std::string s;
            if (l.logId) s += std::to_string(++id) + ";";
            if (l.date) s += "2009/10/05 14:03:07.123;";
            if (l.counter) {
                char buf[40];
                // 5000000 prints as 0:00:05.000'000, and the next line's value as 0:00:05.002'500.
                std::snprintf(buf, sizeof buf, "0:00:%02lld.%03lld'%03lld;", (long long)(counter / 1000000),
                              (long long)(counter / 1000 % 1000), (long long)(counter % 1000));
                s += buf;
                counter += 2500;
            }
            if (l.profiler) s += profiler + ";";
            lines.push_back(s + rest);
        };
        for (int k = 0; k < 3; ++k) {
            add("(0) Counter=0", "901;ZEMOK;bSql_Fetch;1;;numLogico=1");
            // The third call (k == 2) ends with 5006 and a text; the first two return 0.
            add("(1) 0:00:00.002'500", "900;ZEMOK;eSql_Fetch;1;;returned=(" + std::string(k == 2 ? "5006" : "0") +
                                           ")'" + (k == 2 ? "Sql Fetch Error" : "") + "'");
        }
        Report r = analyse({writeFile(dir + "/t" + std::to_string(i) + ".csv", crlf(lines))});
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_EQ(r.files[0].layout, l.describe());
        EXPECT_EQ(r.files[0].garbage, 0u);
        EXPECT_EQ(codeCount(r, "Sql_Fetch", 0), 2u);
        EXPECT_EQ(codeCount(r, "Sql_Fetch", 5006), 1u);
        // With profiler or counter the 2500 us gap is measured, and the profiler wins as main
        // source; with only a date all stamps are equal but three durations are still recorded,
        // and with no clock there are none.
        if (l.profiler || l.counter) {
            EXPECT_EQ(r.exports.at("Sql_Fetch").durations.max(), 2500);
            EXPECT_EQ(r.mainSource(), l.profiler ? DurationSource::profiler : DurationSource::counter);
        } else {
            EXPECT_EQ(r.exports.at("Sql_Fetch").durations.count(), l.date ? 3u : 0u);
        }
    }
}

TEST(TracePairing, LayoutFromTheCommandLineWins) {
    std::string dir = testDir();
    // Under the given layout (Date) these lines do not read; under none they would.
    std::string f = writeFile(dir + "/a.csv", crlf({"901;ZEMOK;bSql_Fetch;1;;numLogico=1"}));
    InputOptions o;
    o.layoutGiven = true;
    // A layout given on the command line is applied to the file whatever its lines look like.
    o.layout = Layout::fromFlags(0x10000);
    Report r = analyse({f}, o);
    EXPECT_EQ(r.files[0].layoutSource, "command line");
    // Nothing parses under the forced layout, so the file is marked skipped; layoutSource records
    // where the layout came from.
    EXPECT_EQ(r.files[0].parsed, 0u);
    EXPECT_TRUE(r.files[0].skipped);
}

// The older file ends with a begin, and its end opens the newer file.
TEST(TraceInput, RotatedFilesInAnyOrderPairAcrossTheRotation) {
    std::string dir = testDir();
    std::string title = "Level;Argument;CodeLocation;intValue;strValue;Message";
    std::string older = writeFile(dir + "/PiraSqlLog_1.csv-1.csv", crlf({title, "901;ZEMOK;bSql_Fetch;1;;numLogico=1",
                                                                         "900;ZEMOK;eSql_Fetch;1;;returned=(0)''",
                                                                         "901;ZEMOK;bSql_Fetch;1;;numLogico=1"}));
    std::string newer = writeFile(dir + "/PiraSqlLog_1.csv", crlf({title, "900;ZEMOK;eSql_Fetch;1;;returned=(0)''"}));
    // orderFiles returns the reading order as indexes into its argument: the rotated "-1.csv" file
    // (index 1) comes before the current one.
    EXPECT_EQ(orderFiles({newer, older}), (std::vector<size_t>{1, 0}));
    // newer is given twice and in the wrong position; duplicates collapse and the order is
    // restored, giving one run with two complete calls.
    Report r = analyse({newer, older, newer});
    EXPECT_EQ(r.files.size(), 2u) << "a file given twice is read once";
    EXPECT_EQ(r.calls, 2u);
    EXPECT_EQ(r.unfinished, 0u);
    EXPECT_EQ(r.endsWithoutBegin, 0u);
    EXPECT_EQ(r.runs, 1u);

    // Without its predecessor the end line has no begin: counted, not paired.
    Report alone = analyse({newer});
    EXPECT_EQ(alone.endsWithoutBegin, 1u);
    EXPECT_EQ(codeCount(alone, "Sql_Fetch", 0), 1u);
}

// A second title line followed by a _logInit checkpoint in the same file starts a new run, and
// pairing does not cross it.
TEST(TraceInput, AppendedRunsInOneFileAreSeparateRuns) {
    std::string dir = testDir();
    std::string title = "Level;Argument;CodeLocation;intValue;strValue;Message";
    Report r = analyse(
        {writeFile(dir + "/PiraSqlLog_20091005.csv",
                   crlf({title, "9999;DEBUG;_logInit;0;;checkPoint", "901;ZEMOK;bSql_Fetch;1;;numLogico=1", title,
                         "9999;DEBUG;_logInit;0;;checkPoint", "900;ZEMOK;eSql_Fetch;1;;returned=(0)''"}))});
    EXPECT_EQ(r.runs, 2u);
    EXPECT_EQ(r.unfinished, 1u) << "a call of the first run does not end in the second";
    EXPECT_EQ(r.endsWithoutBegin, 1u);
}

// Eight inputs, each with a different kind of trouble, are analysed together; each gets a file
// entry with its problems while the readable ones are still reported.
TEST(TraceInput, BadFilesGetAMessageAndTheRestIsReported) {
    std::string dir = testDir();
    std::string good = writeFile(dir + "/good.csv", crlf(sampleRun()));
    // Cut in the middle of its last line, with a garbage line and a line cut at the writer's limit.
    std::vector<std::string> cutLines = sampleRun();
    // The garbage goes between the search's begin and its dbQuery line; the next line is about
    // 40000 bytes, under the 65536-byte limit.
    cutLines.insert(cutLines.begin() + 3, "\x01\x02 not a line at all");
    cutLines.insert(cutLines.begin() + 4,
                    "2009/10/05 14:03:07.123;(1) 0:00:00.000'100;501;QUERY;MySqlForAbal::dbQuery;"
                    "3;clienti;SELECT '" +
                        std::string(39900, 'x'));
    std::string cut = crlf(cutLines);
    cut.resize(cut.size() - 5);  // CR LF and the end of the message
    std::string cutPath = writeFile(dir + "/cut.csv", cut);
    // A 200000-byte line sits between the title and a search begin; it is reported as over the
    // limit, and only the begin counts as parsed.
    std::string huge = writeFile(dir + "/huge.csv", crlf({kTitleDP, std::string(200000, 'y'), sampleRun()[2]}));
    std::string other;
    // 300 comma-separated lines of another format, more than the at most 200 the reader may
    // inspect before giving up.
    for (int i = 0; i < 300; ++i) other += "name,street,town," + std::to_string(i) + "\n";
    std::string wrong = writeFile(dir + "/addresses.csv", other);
    // The literal holds NUL bytes, so the explicit length 11 keeps all of them in the string.
    std::string binary = writeFile(dir + "/image.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11));
    std::string empty = writeFile(dir + "/empty.csv", "");
    std::string missing = dir + "/missing.csv";

    // The test directory itself is passed as one of the inputs.
    Report r = analyse({good, cutPath, huge, wrong, binary, empty, missing, dir});
    EXPECT_EQ(r.files.size(), 8u);
    EXPECT_TRUE(hasProblem(fileInfo(r, "missing.csv"), "cannot be opened"));
    EXPECT_TRUE(hasProblem(fileInfo(r, "addresses.csv"), "not a pirasql trace file"));
    EXPECT_TRUE(fileInfo(r, "addresses.csv")->skipped);
    EXPECT_LE(fileInfo(r, "addresses.csv")->lines, 200u) << "gives up early on a file of the wrong kind";
    EXPECT_TRUE(hasProblem(fileInfo(r, "image.csv"), "not a pirasql trace file"));
    EXPECT_TRUE(hasProblem(fileInfo(r, "empty.csv"), "empty file"));
    EXPECT_TRUE(hasProblem(fileInfo(r, dir.substr(5)), "is a directory"));
    EXPECT_TRUE(hasProblem(fileInfo(r, "cut.csv"), "ends in the middle of a line"));
    EXPECT_TRUE(hasProblem(fileInfo(r, "cut.csv"), "1 line is not a trace line"));
    EXPECT_EQ(fileInfo(r, "cut.csv")->parsed, sampleRun().size());
    EXPECT_TRUE(hasProblem(fileInfo(r, "huge.csv"), "longer than 65536 bytes"));
    EXPECT_EQ(fileInfo(r, "huge.csv")->parsed, 1u);
    // Two good copies of the run (the cut one lost only the end of its last line).
    EXPECT_EQ(codeCount(r, "Sql_Search", 78), 2u);
    // good, cut and huge are readable; the other five are not.
    EXPECT_EQ(r.readableFiles(), 3u);
    std::string text = textOf(r);
    EXPECT_NE(text.find("missing.csv"), std::string::npos);
    EXPECT_NE(text.find("Sql_Search"), std::string::npos);
}

TEST(TraceInput, EndlessDistinctNamesDoNotGrowTheReport) {
    // Lines made up to look like calls, each with a new export, table and error: the report
    // keeps a bounded number of each and folds the rest together.
    std::string dir = testDir();
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        // Each iteration writes a begin for a new export and table, a library error line with a
        // three-letter tag, and an end with the new code 6000 + i.
        text += "901;ZEMOK;bSql_Made" + n + ";1;table" + n + ";numLogico=1\r\n";
        // The tag letters are the base-26 digits of i, so all 3000 tags differ.
        text += "200;X" + n + ".ESITO;MySqlForAbal::down;1;table" + n + ";ERRORE " + std::string(1, 'A' + i % 26) +
                std::string(1, 'A' + i / 26 % 26) + std::string(1, 'A' + i / 676) + "\r\n";
        text += "900;ZEMOK;eSql_Made" + n + ";1;table" + n + ";returned=(" + std::to_string(6000 + i) + ")''\r\n";
    }
    Report r = analyse({writeFile(dir + "/many.csv", text)});
    EXPECT_EQ(r.calls, 3000u);
    // Bounds: 500 named exports plus "(other)"; tables and error groups are likewise bounded with
    // one extra entry.
    EXPECT_LE(r.exports.size(), 501u);
    EXPECT_LE(r.tables.size(), 5001u);
    EXPECT_LE(r.errors.size(), 501u);
    ASSERT_TRUE(r.exports.count("(other)"));
    // 3000 exports minus the 500 kept by name leaves 2500 calls folded into "(other)".
    EXPECT_EQ(r.exports.at("(other)").calls, 2500u);
    uint64_t errors = 0;
    for (const auto& [k, g] : r.errors) errors += g.count;
    // Each iteration yields two errors, the library line and the nonzero result, so folding keeps
    // every count: 2 * 3000.
    EXPECT_EQ(errors, 6000u);
    EXPECT_FALSE(textOf(r).empty());
}

TEST(TraceInput, ErrorFileIsReadNewestFirstAndKeptApart) {
    std::string dir = testDir();
    std::string title = "Date;Level;Argument;CodeLocation;intValue;strValue;Message";
    // Lines run newest first, yet first and last are still taken by time.
    std::string f = writeFile(
        dir + "/PiraSqlErr_20091005150000_1234.csv",
        crlf({title, "2009/10/05 14:05:00.000;900;ZEMOK;eSql_QueryNoResult;-1;;returned=(5099)'Invalid SQL query'",
              "2009/10/05 14:04:00.000;900;ZEMOK;eSql_QueryNoResult;-1;;returned=(5099)'Invalid SQL query'",
              "2009/10/05 14:03:00.000;900;ZEMOK;eSql_Fetch;-1;;returned=(5104)'Sql not initialized yet'"}));
    Report r = analyse({f});
    EXPECT_EQ(r.files[0].kind, "error file");
    // Results from an error file go to errorFileGroups, never into the trace's errors or call
    // counts.
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.calls, 0u);
    const ErrorGroup* g = errorGroup(r.errorFileGroups, "result", "5099 Invalid SQL query");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->count, 2u);
    // Of the two 5099 lines, 14:04 is the earlier, so it becomes first and 14:05 becomes last.
    EXPECT_EQ(g->first.when, "2009/10/05 14:04:00.000");
    EXPECT_EQ(g->last.when, "2009/10/05 14:05:00.000");
}

TEST(TraceErrors, RecoveriesAndFaultsAreGroupedAndTimed) {
    std::string dir = testDir();
    const std::string loc = ";QUERY;MySqlForAbal::RecoverErrorQuery;-1;;";
    // Only the gCounter column is present, so all times come from it.
    Report r = analyse({writeFile(
        dir + "/r.csv", crlf({"gCounter(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;strValue;Message",
                              "0:00:01.000'000;901;ZEMOK;bSql_QueryNoResult;-1;;UPDATE t SET a = 1",
                              "0:00:01.100'000;500" + loc +
                                  "trying to recover mySql Error 2013: Lost connection to server during query",
                              "0:00:01.100'000;500" + loc + "Connection recover attempt#1: failed",
                              "0:08:21.100'000;501" + loc + "Connection recover attempt#2: successful",
                              "0:08:21.200'000;500;re-QUERY.ESITO;MySqlForAbal::dbQueryNoResult;-1;;re-QUERY OK",
                              "0:08:21.300'000;900;ZEMOK;eSql_QueryNoResult;-1;;returned=(0)''",
                              "0:08:22.000'000;100;ZEMOK;Sql_Search;-1;;ERRORE GPF ***",
                              "0:08:23.000'000;200;DOWN.ESITO;MySqlForAbal::down;3;clienti;ERRORE SQL !!!"}))});
    // The label is built from the code 2013 in the first recovery line and the number of the
    // successful attempt.
    const ErrorGroup* rec = errorGroup(r.errors, "recovery", "connection lost (2013), back at the second attempt");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->timed, 1u);
    // 0:00:01.100 to 0:08:21.100 is 500 s, or 500000000 us, from the first recovery line to the
    // successful attempt.
    EXPECT_EQ(rec->maxUs, 500000000);
    EXPECT_EQ(rec->exports.at("Sql_QueryNoResult"), 1u);
    EXPECT_NE(errorGroup(r.errors, "fault", "fault caught in Sql_Search"), nullptr);
    EXPECT_NE(errorGroup(r.errors, "library", "DOWN.ESITO: ERRORE SQL !!!"), nullptr);
    // The UPDATE text appears only in the begin message and there is no dbQuery line, so
    // statements count as not visible.
    EXPECT_EQ(r.statementsVisible, false);
    // Begin at 1.000 and end at 8:21.300 give 500.3 s, with the recovery included.
    EXPECT_EQ(r.exports.at("Sql_QueryNoResult").durations.max(), 500300000);
}

TEST(TraceDurations, PercentilesExactWhileFewAndCloseWhenMany) {
    DurationStats few;
    for (int v : {5, 1, 9, 3, 7, 2, 8, 4, 6, 10}) few.add(v);
    // For the ten values 1..10 the 95th percentile is the largest value and the median is 5.
    EXPECT_EQ(few.percentile(0.95), 10);
    EXPECT_EQ(few.percentile(0.5), 5);
    // The sum 55 over 10 values is asserted as a mean of 5.
    EXPECT_EQ(few.mean(), 5);
    EXPECT_TRUE(few.exact());

    DurationStats many;
    for (int v = 1; v <= 100000; ++v) many.add(v);
    // With 100000 values the stats no longer hold every value; the 95th percentile may be off by
    // 3%, while max and total stay exact.
    EXPECT_FALSE(many.exact());
    EXPECT_NEAR(static_cast<double>(many.percentile(0.95)), 95000.0, 95000.0 * 0.03);
    EXPECT_EQ(many.max(), 100000);
    // 1 + 2 + ... + 100000 = 5000050000.
    EXPECT_EQ(many.total(), 100000LL * 100001 / 2);
}

}  // namespace
