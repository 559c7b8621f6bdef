// The example program, run as a user runs it: a separate process linked against the shared
// library, against the private server, with a settings file of its own. Its output must show
// every call returning what the program expects and every record read back equal to the one
// written, in key order; the server must hold what the road left; the trace file it names must
// carry the detailed stretch and only that stretch. A second run on the same database must
// pass too (it drops the table of the first run and finds the lock tables in place).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport.h"

using namespace testsupport;

namespace {

constexpr const char* kSchema = "pirasql_example";

struct ExampleRun {
    int status = -1;
    std::string output;
    std::vector<std::string> lines;
};

ExampleRun runExample(const ServerData& sd) {
    ExampleRun run;
    setenv("PIRASQL_PASSWORD", sd.password.c_str(), 1);
    std::string cmd =
        std::string("'") + PIRASQL_EXAMPLE_PATH + "' '" + sd.serverArg() + "' " + kSchema + " '" + sd.user + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) run.output.append(chunk, n);
    int st = pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    size_t pos = 0;
    while (pos < run.output.size()) {
        size_t e = run.output.find('\n', pos);
        if (e == std::string::npos) e = run.output.size();
        run.lines.push_back(run.output.substr(pos, e - pos));
        pos = e + 1;
    }
    return run;
}

// What a command printed on its standard output.
std::string commandOutput(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
    return out;
}

// The number of calls that the trace report gives for an export; -1 when it lists none.
int reportedCalls(const std::string& report, const std::string& exportName) {
    size_t pos = 0;
    while (pos < report.size()) {
        size_t e = report.find('\n', pos);
        if (e == std::string::npos) e = report.size();
        char name[128];
        int calls = 0;
        if (std::sscanf(report.substr(pos, e - pos).c_str(), " %127s %d", name, &calls) == 2 && exportName == name)
            return calls;
        pos = e + 1;
    }
    return -1;
}

bool hasLine(const ExampleRun& run, const std::string& prefix) {
    for (const auto& l : run.lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

class Example : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(serverData(sd)) << "no private server known";
        MYSQL* root = connectDirect("", true);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(exec(root, std::string("DROP DATABASE IF EXISTS ") + kSchema), "");
        EXPECT_EQ(exec(root, std::string("CREATE DATABASE ") + kSchema + " DEFAULT CHARSET=utf8 COLLATE utf8_bin"), "");
        EXPECT_EQ(exec(root, std::string("CREATE VIEW ") + kSchema +
                                 ".netTables AS SELECT table_name FROM information_schema.tables "
                                 "WHERE table_schema = '" +
                                 kSchema + "'"),
                  "");
        mysql_close(root);
        logDir = (std::filesystem::current_path() / "Log").string();
        removeTree(logDir);
        std::filesystem::create_directories(logDir);
        // Logging on with the process id in the file name, level 900, no rotation in sight.
        writeRegistry({"\"SqlLogFlags\"=dword:00030035", "\"SqlLogLevel\"=dword:00000384",
                       "\"SqlLogSizeLimitLines\"=dword:000186a0", "\"SqlLogPath\"=\"" + logDir + "\""});
    }
    void TearDown() override {
        MYSQL* root = connectDirect("", true);
        if (root) {
            exec(root, std::string("DROP DATABASE IF EXISTS ") + kSchema);
            mysql_close(root);
        }
    }

    // Everything a passing run shows; returns the trace file it names.
    std::string checkRun(const ExampleRun& run) {
        EXPECT_EQ(run.status, 0) << run.output;
        for (const auto& l : run.lines) EXPECT_NE(l.rfind("!!", 0), 0u) << l;
        EXPECT_TRUE(hasLine(run, "All ")) << run.output;
        EXPECT_TRUE(hasLine(run, "   down: 300 of 300 records read back byte for byte equal, in key order"));
        EXPECT_TRUE(hasLine(run, "   up: 300 of 300 records read back byte for byte equal, in reverse key order"));
        // The whole road, each step answered as the program expects.
        for (const char* step : {"ok Sql_Init(",
                                 "ok Sql_Create_Table(",
                                 "ok Sql_ManageTriggers(2",
                                 "ok Sql_Append_Record(",
                                 "ok Sql_Search(",
                                 "ok Sql_get_record(",
                                 "ok Sql_readfield_str(",
                                 "ok Sql_readfield(",
                                 "ok Sql_Down(",
                                 "ok Sql_Up(",
                                 "ok Sql_OpenTable(\"CLIENTI\", 2",
                                 "ok Sql_UpdateRecord(",
                                 "ok Sql_DeleteRecord(",
                                 "ok Sql_LockRecord(",
                                 "ok Sql_UnLockRecord(",
                                 "ok Sql_LockTables(",
                                 "ok Sql_UnLockTables(",
                                 "ok Sql_prepareString(",
                                 "ok Sql_MiniOpen(",
                                 "ok Sql_Query(",
                                 "ok Sql_Fetch(",
                                 "ok Sql_LogToggle(0)",
                                 "ok Sql_LogToggle(-1)",
                                 "ok Sql_GetLatestLogFile(",
                                 "ok Sql_CloseTable(1)",
                                 "ok Sql_Close()"})
            EXPECT_TRUE(hasLine(run, step)) << step;
        std::string trace;
        for (const auto& l : run.lines)
            if (l.rfind("Trace file: ", 0) == 0) trace = l.substr(12);
        EXPECT_FALSE(trace.empty()) << run.output;
        return trace;
    }

    ServerData sd;
    std::string logDir;
};

TEST_F(Example, WalksTheWholeRoadTwice) {
    ExampleRun first = runExample(sd);
    std::string trace = checkRun(first);
    EXPECT_TRUE(hasLine(first, "ok Sql_OpenTable(\"CLIENTI\", 1, struttura, indici, \"IDCLI\", 0, 3, 1) -> 5111"));
    EXPECT_TRUE(hasLine(first, "ok Sql_createLockTables(\"~~~\")"));

    // What the road left on the server: the accented letters arrive as Windows-1252 through the
    // latin1 connection, the update and the delete took effect, no lock is left.
    MYSQL* d = connectDirect(kSchema);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(scalar(d, "SELECT COUNT(*) FROM CLIENTI"), "299");
    EXPECT_EQ(scalar(d, "SELECT COUNT(*) FROM CLIENTI WHERE CODICE = 'C00151'"), "0");
    EXPECT_EQ(scalar(d, "SELECT RAGSOC FROM CLIENTI WHERE CODICE = 'C00006'"), "Caff\xE8 Lucr\xE8zia 006");
    EXPECT_EQ(scalar(d, "SELECT CITTA FROM CLIENTI WHERE CODICE = 'C00003'"), "Sant'Agata");
    EXPECT_EQ(scalar(d, "SELECT CONCAT(CITTA, '/', SALDO, '/', CLASSE) FROM CLIENTI WHERE CODICE = 'C00150'"),
              "Mondov\xEC/1234.560000/3");
    EXPECT_EQ(scalar(d, "SELECT HEX(IDNOME) FROM CLIENTI WHERE CODICE = 'C00004'"),
              scalar(d, "SELECT HEX(CONCAT(RPAD(RAGSOC, 30, ' '), 'C00004')) FROM CLIENTI WHERE CODICE = 'C00004'"));
    EXPECT_EQ(scalar(d, "SELECT COUNT(*) FROM LockRecord"), "0");
    EXPECT_EQ(scalar(d, "SELECT COUNT(*) FROM LockTable"), "0");
    mysql_close(d);

    // The trace: level 900 lines for every call, the finer lines only inside the stretch that the
    // program switched on with Sql_LogToggle(0).
    ASSERT_TRUE(std::filesystem::exists(trace)) << trace;
    EXPECT_EQ(std::filesystem::path(trace).parent_path().string(), logDir);
    std::vector<std::string> lines = readLines(trace);
    bool inStretch = false, sawStretch = false, sawAppend = false, fineOutside = false;
    for (const auto& l : lines) {
        if (l.find(";bSql_Append_Record;") != std::string::npos) sawAppend = true;
        if (l.find(";FromABAL;example;1;CLIENTI;update and delete begin") != std::string::npos) inStretch = true;
        if (l.find(";bSql_LogToggle;-1;;level=-1") != std::string::npos) inStretch = false;
        if (inStretch && l.find(";UPDATE.QUERY;") != std::string::npos) sawStretch = true;
        if (!inStretch && (l.find(";200;") != std::string::npos || l.find(";100;") != std::string::npos))
            fineOutside = true;
    }
    EXPECT_TRUE(sawAppend);
    EXPECT_TRUE(sawStretch);
    EXPECT_FALSE(fineOutside);

    // The trace report reads the example's trace: for each export its count of calls is the
    // number of begin lines in the file.
    const std::string report = commandOutput(std::string("'") + PIRASQL_TRACE_TOOL + "' --no-progress '" + trace + "'");
    for (const std::string name : {"Sql_Append_Record", "Sql_Search", "Sql_get_record", "Sql_UpdateRecord",
                                   "Sql_DeleteRecord", "Sql_LockRecord", "Sql_Fetch"}) {
        int begins = 0;
        for (const auto& l : lines)
            if (l.find(";b" + name + ";") != std::string::npos) ++begins;
        EXPECT_GT(begins, 0) << name;
        EXPECT_EQ(reportedCalls(report, name), begins) << name << "\n" << report;
    }

    ExampleRun second = runExample(sd);
    checkRun(second);
    EXPECT_TRUE(hasLine(second, "ok Sql_DropTable(1)"));
    EXPECT_FALSE(hasLine(second, "ok Sql_createLockTables("));
}

}  // namespace
