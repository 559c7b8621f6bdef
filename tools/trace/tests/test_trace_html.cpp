// The HTML report in a real headless browser: the page's script runs without errors and the
// page shows the figures of the trace; it loads nothing from elsewhere.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "trace_test_helpers.h"

using namespace tracetest;

namespace {

// The first line of the trace: the column titles.
const std::string kTitle = "Date;Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;strValue;Message";

// One run with four calls in four exports. Each call has a begin line (level 901) and an end line
// (level 900); a statement line (501) or a server error line (500) can sit between them. The last
// call's table name is markup ending in a non-ASCII byte, used to check escaping and the code page
// conversion.
std::vector<std::string> run1() {
    return {kTitle, "2009/10/05 14:03:07.100;;9999;DEBUG;_logInit;0;;checkPoint",
            "2009/10/05 14:03:07.123;(0) Counter=0;901;ZEMOK;bSql_Search;3;clienti;numLogico=3",
            "2009/10/05 14:03:07.124;(1) 0:00:00.000'500;501;QUERY;MySqlForAbal::dbQuery;3;clienti;SELECT * FROM "
            "clienti WHERE k = 'A<B'",
            "2009/10/05 14:03:07.130;(1) 0:00:00.007'000;900;ZEMOK;eSql_Search;3;clienti;returned=(78)'Error78'",
            "2009/10/05 14:03:08.000;(0) Counter=0;901;ZEMOK;bSql_QueryNoResult;-1;;INSERT INTO x VALUES (1)",
            "2009/10/05 14:03:08.001;(1) 0:00:00.001'000;500;QUERY.ESITO;MySqlForAbal::dbQueryNoResult;-1;(null);"
            "ERROR ON SQL QUERY (1062): Duplicate entry '1' for key 'PRIMARY'",
            "2009/10/05 14:03:08.002;(1) 0:00:00.002'000;900;ZEMOK;eSql_QueryNoResult;-1;;returned=(5008)'Sql Record "
            "Already exists'",
            "2009/10/05 14:03:09.000;(0) Counter=0;901;ZEMOK;bSql_Down optimized;3;clienti;numLogico=3, cache=1/5",
            "2009/10/05 14:03:09.000;(1) 0:00:00.000'050;900;ZEMOK;eSql_Down optimized;3;clienti;returned=(0)''",
            // A table name that looks like markup must stay text.
            "2009/10/05 14:03:10.000;(0) Counter=0;901;ZEMOK;bSql_Append_Record;5;<img src=x onerror=alert(1)>caff\xE8;"
            "numLogico=5",
            "2009/10/05 14:03:10.350;(1) 0:00:00.350'000;900;ZEMOK;eSql_Append_Record;5;<img src=x onerror=alert(1)>"
            "caff\xE8;returned=(0)''"};
}

// Asks the shell with command -v for each of the two names in turn and returns the first output
// line of the first one found, or an empty string if neither is found.
std::string browser() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        int status = -1;
        std::string path = run(std::string("command -v ") + name + " 2>/dev/null", status);
        if (status == 0 && !path.empty()) return path.substr(0, path.find('\n'));
    }
    return "";
}

// The page as the browser built it after its scripts ran.
std::string dumpDom(const std::string& html, const std::string& profileDir) {
    // A fresh profile for each run, so nothing left by an earlier run affects the page.
    std::filesystem::remove_all(profileDir);
    std::filesystem::create_directories(profileDir);
    // timeout bounds a hung browser, the switches keep it from background network work, and
    // --dump-dom prints the DOM after the scripts have run; stderr is discarded.
    std::string cmd = "timeout 180 " + browser() +
                      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --user-data-dir=" +
                      std::filesystem::absolute(profileDir).string() + " --dump-dom file://" +
                      std::filesystem::absolute(html).string() + " 2>/dev/null";
    int status = -1;
    std::string dom = run(cmd, status);
    // A non-zero exit, including a timeout, fails the test, but whatever DOM was printed is still
    // returned for the checks that follow.
    EXPECT_EQ(status, 0) << cmd;
    return dom;
}

// Writes the trace with CRLF line ends and renders it with --html. It then checks the raw file for
// outside references and unescaped markup, and finally checks the figures in the DOM the browser
// built.
TEST(TraceHtml, PageRunsItsScriptAndShowsTheFigures) {
    const std::string b = browser();
    // Asserted rather than skipped, so a machine without the browser fails this test.
    ASSERT_FALSE(b.empty()) << "chromium is missing: scripts/install-prereqs.sh installs it";
    std::string dir = testDir();
    std::string trace = writeFile(dir + "/PiraSqlLog_1.csv", crlf(run1()));
    std::string html = dir + "/report.html";
    int status = -1;
    run(std::string(PIRASQL_TRACE_TOOL) + " --html " + html + " " + trace + " > /dev/null", status);
    ASSERT_EQ(status, 0);

    // Self-contained: nothing is fetched from anywhere.
    std::string page;
    {
        std::ifstream f(html, std::ios::binary);
        page.assign(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_EQ(page.find("http://"), std::string::npos);
    EXPECT_EQ(page.find("https://"), std::string::npos);
    EXPECT_EQ(page.find("<script src"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    // The trace's table name contains "<img", so finding it in the raw page would mean the text
    // went out unescaped.
    EXPECT_EQ(page.find("<img"), std::string::npos) << "markup from the trace is escaped";

    std::string dom = dumpDom(html, dir + "/profile");
    ASSERT_FALSE(dom.empty());
    EXPECT_NE(dom.find("<html lang=\"en\"><head>"), std::string::npos)
        << "a script error marks the page: " << dom.substr(0, 200);
    EXPECT_NE(dom.find("<body data-ready=\"yes\">"), std::string::npos) << "the page's script did not finish";
    // The checkPoint line at level 9999 does not count, which leaves four calls.
    EXPECT_NE(dom.find("Report loaded: 4 calls in 4 exports."), std::string::npos);
    EXPECT_NE(dom.find("<b id=\"total-calls\">4</b>"), std::string::npos);

    // Per export: calls, the 95th percentile, the codes with their texts.
    EXPECT_TRUE(std::regex_search(dom, std::regex("<tr data-export=\"Sql_Search\"><td>Sql_Search</td>"
                                                  "<td class=\"n calls\">1</td>.*?<td class=\"n p95\" data-v=\"7000\">"
                                                  "7.0 ms</td>")));
    EXPECT_NE(dom.find("<span data-code=\"5008\">5008 ×1 <span class=\"dim\">Sql Record Already exists</span>"),
              std::string::npos);
    // The slowest call first, with its table converted from Windows-1252 and kept as text.
    EXPECT_TRUE(std::regex_search(
        dom,
        std::regex("<table id=\"slowest\">.*?<td class=\"n dur\" data-us=\"350000\">350.0 ms</td>"
                   "<td class=\"export\">Sql_Append_Record</td><td>&lt;img src=x onerror=alert\\(1\\)&gt;caffè</td>")));
    // Pictures: a histogram per export, the timeline with the failed call marked, the slowest calls.
    size_t hists = 0;
    // Each search restarts one byte past the last hit; four hits mean one histogram per export.
    for (size_t p = dom.find("class=\"hist\""); p != std::string::npos; p = dom.find("class=\"hist\"", p + 1)) ++hists;
    EXPECT_EQ(hists, 4u);
    EXPECT_NE(dom.find("<svg id=\"timeline\""), std::string::npos);
    // The title of the error mark joins the export, the result code and its text.
    EXPECT_NE(dom.find("Sql_QueryNoResult 5008 Sql Record Already exists</title>"), std::string::npos);
    EXPECT_NE(dom.find("<svg id=\"slowchart\""), std::string::npos);
    // The server error group comes from the QUERY.ESITO line with code 1062.
    EXPECT_NE(dom.find("server error: 1062"), std::string::npos);
    // From readAheadText: the one browse step, the optimized Down call, had no statement line.
    EXPECT_NE(dom.find("1/1 100.0%"), std::string::npos) << "read-ahead step without a statement";
}

}  // namespace
