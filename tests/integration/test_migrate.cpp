// pirasql-load and pirasql-dump run as an operator runs them, against the private server: what
// they leave on the server, in the files and on their outputs, and their exit statuses.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend_helpers.h"
#include "faultproxy.h"
#include "recordgen.h"
#include "tabledef/charconv.h"

using namespace backendtest;
using testsupport::FaultProxy;

namespace {

constexpr const char* kDb = "pirasql_migrate";

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string shellQuoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a tool with the test server's connection options (or serverArg's), the password in the
// environment only.
ToolRun runTool(const char* tool, const std::vector<std::string>& args, const std::string& serverArg = "") {
    const auto sd = server();
    setenv("PIRASQL_PASSWORD", sd.password.c_str(), 1);
    std::string cmd = shellQuoted(tool);
    const std::vector<std::string> connection = {
        "--server", serverArg.empty() ? sd.serverArg() : serverArg, "--schema", kDb, "--user", sd.user};
    for (const auto& a : connection) cmd += " " + shellQuoted(a);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    cmd += " > tool.out 2> tool.err";
    ToolRun run;
    const int st = std::system(cmd.c_str());
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    run.out = testsupport::readFile("tool.out");
    run.err = testsupport::readFile("tool.err");
    return run;
}

std::vector<std::string> tableArgs(const std::string& table, const char* structure = recordgen::kStructure,
                                   const char* indexes = recordgen::kIndexes) {
    return {"--table", table, "--structure", structure, "--indexes", indexes};
}

ToolRun load(const std::string& table, const std::string& file, std::vector<std::string> extra = {},
             const std::string& serverArg = "", const char* structure = recordgen::kStructure,
             const char* indexes = recordgen::kIndexes) {
    std::vector<std::string> args = tableArgs(table, structure, indexes);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    return runTool(LOAD_TOOL_PATH, args, serverArg);
}

ToolRun dump(const std::string& table, const std::string& file, std::vector<std::string> extra = {},
             const char* structure = recordgen::kStructure, const char* indexes = recordgen::kIndexes) {
    std::vector<std::string> args = tableArgs(table, structure, indexes);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    return runTool(DUMP_TOOL_PATH, args);
}

// The first column of every row of a statement, on a direct connection (Windows code page).
std::vector<std::string> column(const std::string& sql) {
    Direct d(kDb);
    std::vector<std::string> out;
    if (!d.m || mysql_query(d.m, sql.c_str()) != 0) {
        ADD_FAILURE() << sql << ": " << (d.m ? mysql_error(d.m) : "no connection");
        return out;
    }
    MYSQL_RES* r = mysql_store_result(d.m);
    while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr) out.emplace_back(row[0] ? row[0] : "<NULL>");
    if (r) mysql_free_result(r);
    return out;
}

// Every column of every row, as hexadecimal bytes, in pIdx order.
std::vector<std::string> rowsOf(const std::string& table) {
    const std::string columns = Direct(kDb).scalar(
        "SELECT GROUP_CONCAT(CONCAT('HEX(`', COLUMN_NAME, '`)') ORDER BY ORDINAL_POSITION) FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
        std::string(kDb) + "' AND TABLE_NAME = '" + table + "'");
    return column("SELECT CONCAT_WS('|', " + columns + ") FROM `" + table + "` ORDER BY pIdx");
}

std::string count(const std::string& table) { return Direct(kDb).scalar("SELECT COUNT(*) FROM `" + table + "`"); }

bool tableExists(const std::string& table) {
    return Direct(kDb).scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                              std::string(kDb) + "' AND TABLE_NAME = '" + table + "'") == "1";
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// The records of a file that differ from the expected ones, named by number (a whole-file
// comparison of a few megabytes would print them all).
std::string firstDifference(const std::string& got, const std::string& expected, size_t recordLength) {
    if (got == expected) return "";
    const size_t n = std::min(got.size(), expected.size()) / recordLength;
    for (size_t i = 0; i < n; ++i)
        if (got.compare(i * recordLength, recordLength, expected, i * recordLength, recordLength) != 0)
            return "record " + std::to_string(i + 1) + " differs";
    return "sizes differ: " + std::to_string(got.size()) + " against " + std::to_string(expected.size());
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

class Migrate : public ::testing::Test {
protected:
    void SetUp() override {
        Sql_Close();
        testsupport::resetRegistry();
        freshSchema(kDb);
    }
    void TearDown() override { Sql_Close(); }
};

// 100,000 records with every field type go in and come back out byte for byte; the records whose
// key repeats an earlier one go to the rejects file with the server's reason, and only they.
TEST_F(Migrate, ALoadFollowedByADumpGivesBackTheSameBytes) {
    constexpr uint64_t kRecords = 100000;
    const recordgen::Generator g(27);
    ASSERT_TRUE(recordgen::writeFile("big.dat", g, kRecords));
    const std::vector<uint64_t> refused = g.refused(kRecords);
    ASSERT_GT(refused.size(), 50u);

    const ToolRun run = load("BIG", "big.dat", {"--create"});
    EXPECT_EQ(run.status, 1) << run.err;
    const uint64_t loaded = kRecords - refused.size();
    EXPECT_EQ(
        run.out.rfind("loaded " + std::to_string(loaded) + ", rejected " + std::to_string(refused.size()) + ", ", 0),
        0u)
        << run.out;
    // Not on a terminal: one line per tenth, as the batches reach it, then where the refused
    // records are.
    const std::vector<std::string> lines = split(run.err, '\n');
    ASSERT_EQ(lines.size(), 11u) << run.err;
    for (int tenth = 1; tenth <= 10; ++tenth) {
        const std::string& line = lines[static_cast<size_t>(tenth - 1)];
        const std::string start = "pirasql-load: " + std::to_string(tenth * 10) + "% ";
        ASSERT_EQ(line.rfind(start, 0), 0u) << line;
        const uint64_t done = std::strtoull(line.c_str() + start.size(), nullptr, 10);
        EXPECT_GE(done, kRecords * static_cast<uint64_t>(tenth) / 10) << line;
        EXPECT_LT(done, kRecords * static_cast<uint64_t>(tenth + 1) / 10) << line;
        EXPECT_NE(line.find(" of 100000 records, "), std::string::npos) << line;
    }
    EXPECT_NE(run.err.find("records refused, listed with the server's reasons in big.dat.rejects"), std::string::npos);

    const std::vector<std::string> rejects = split(testsupport::readFile("big.dat.rejects"), '\n');
    ASSERT_EQ(rejects.size(), refused.size());
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::vector<std::string> fields = split(rejects[i], '\t');
        ASSERT_EQ(fields.size(), 3u) << rejects[i];
        EXPECT_EQ(fields[0], std::to_string(refused[i] + 1));
        EXPECT_EQ(fields[1], "1062");
        EXPECT_EQ(fields[2].rfind("Duplicate entry '", 0), 0u) << fields[2];
        EXPECT_NE(fields[2].find("' for key 'K1'"), std::string::npos) << fields[2];
    }
    EXPECT_EQ(count("BIG"), std::to_string(loaded));

    // The keys reached the server as the Windows letters of their DOS bytes, in UTF-8.
    const std::map<char, std::string> utf8 = {{'\'', "27"},     {'\\', "5C"},     {'x', "78"},       {'-', "2D"},
                                              {'\x8E', "C384"}, {'\x82', "C3A9"}, {'\x9B', "E282AC"}};
    for (uint64_t i = 3; i < kRecords; i += 4999) {
        SCOPED_TRACE(i);
        const std::string key = g.record(i).substr(0, recordgen::kKeyLength);
        std::string hex;
        for (char c : key.substr(0, 8)) hex += "3" + std::string(1, c);
        for (char c : key.substr(8)) hex += utf8.at(c);
        EXPECT_EQ(Direct(kDb).scalar("SELECT HEX(CODICE) FROM BIG WHERE CODICE LIKE '" + key.substr(0, 8) + "%'"), hex);
    }

    std::string expected, expectedLines;
    for (uint64_t i = 0, next = 0; i < kRecords; ++i) {
        if (next < refused.size() && refused[next] == i) {
            ++next;
            continue;
        }
        const std::string r = g.record(i);
        expected += r;
        expectedLines += r + "\n";
    }
    ToolRun out = dump("BIG", "big.out");
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.err.rfind("pirasql-dump: " + std::to_string(loaded) + " records, ", 0), 0u) << out.err;
    EXPECT_EQ(firstDifference(testsupport::readFile("big.out"), expected, recordgen::kRecordLength), "");
    out = dump("BIG", "big.lines", {"--newline"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(firstDifference(testsupport::readFile("big.lines"), expectedLines, recordgen::kRecordLength + 1), "");
    EXPECT_FALSE(fileExists("big.lines.partial"));
}

// A loaded row is the row Sql_Append_Record writes for the same record, pIdx and key columns
// included, and --create makes the table Sql_Create_Table makes.
TEST_F(Migrate, LoadedRowsAreTheRowsAppendWrites) {
    constexpr uint64_t kRecords = 1500;
    const recordgen::Generator g(5, false);
    ASSERT_TRUE(recordgen::writeFile("same.dat", g, kRecords));

    ASSERT_EQ(initLibrary(kDb), 0);
    char noTrigger[] = "";
    ASSERT_EQ(Sql_Create_Table("APPENDED", 1, recordgen::kStructure, recordgen::kIndexes, "K1", 1, noTrigger, 110), 0);
    for (uint64_t i = 0; i < kRecords; ++i) {
        const std::string r = g.record(i);
        std::string key = r.substr(0, recordgen::kKeyLength) + std::string(2, '\0');
        std::string data = r.substr(recordgen::kKeyLength) + std::string(2, '\0');
        ASSERT_EQ(Sql_Append_Record(1, key.data(), data.data()), 0) << i;
    }
    Sql_Close();

    const ToolRun run = load("LOADED", "same.dat", {"--create"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fileExists("same.dat.rejects"));

    auto definition = [](const std::string& table) {
        std::string text;
        Direct d(kDb);
        mysql_query(d.m, ("SHOW CREATE TABLE `" + table + "`").c_str());
        MYSQL_RES* r = mysql_store_result(d.m);
        MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
        if (row && row[1]) text = row[1];
        if (r) mysql_free_result(r);
        const size_t name = text.find("`" + table + "`");
        if (name != std::string::npos) text.replace(name, table.size() + 2, "`T`");
        // The next pIdx to come: the server reserves numbers for a load in runs of 2^k - 1, so a
        // last batch of fewer rows leaves the rest of its run unused.
        const size_t next = text.find(" AUTO_INCREMENT=");
        if (next != std::string::npos) text.erase(next, text.find(' ', next + 1) - next);
        return text;
    };
    EXPECT_EQ(definition("LOADED"), definition("APPENDED"));
    auto triggers = [](const std::string& table) {
        return column(
            "SELECT CONCAT_WS('|', ACTION_TIMING, EVENT_MANIPULATION, DEFINER, ACTION_STATEMENT) FROM "
            "information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = '" +
            std::string(kDb) + "' AND EVENT_OBJECT_TABLE = '" + table + "' ORDER BY ACTION_TIMING, EVENT_MANIPULATION");
    };
    EXPECT_EQ(triggers("LOADED").size(), 2u);
    EXPECT_EQ(triggers("LOADED"), triggers("APPENDED"));
    const std::vector<std::string> appended = rowsOf("APPENDED");
    ASSERT_EQ(appended.size(), kRecords);
    EXPECT_EQ(rowsOf("LOADED"), appended);
}

// Records the server refuses, and one the library cannot turn into a statement, go to the
// rejects file with their numbers and reasons; every other record loads, also those that share
// a batch with a refused one.
TEST_F(Migrate, RefusedRecordsGoToTheRejectsFileAndTheOthersLoad) {
    const char* structure = "CODICE $ 6 1,NOME $ 10 0,IMPORTO N 10 0;";
    const char* indexes = "K1(CODICE)";
    auto record = [](const std::string& key, const std::string& name, const std::string& packed) {
        std::string r = key;
        r.resize(6, ' ');
        std::string n = name;
        n.resize(10, ' ');
        return r + n + packed;
    };
    const std::string ok = std::string("\xC1\x2A\x50\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10);  // 12.5
    // Seventeen digits before the separator: more than DECIMAL(18,6) holds.
    const std::string tooLarge = std::string("\xC1\x23\x45\x67\x89\x01\x23\x45\x67\x8F", 10);
    const std::string notANumber = std::string(10, '\xDD');

    writeBytes("none.dat", "");
    ToolRun run = load("REF", "none.dat", {"--create"}, "", structure, indexes);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("loaded 0, rejected 0, ", 0), 0u) << run.out;
    writeBytes("first.dat", record("EX", "before", ok));
    ASSERT_EQ(load("REF", "first.dat", {}, "", structure, indexes).status, 0);

    struct Line {
        const char* key;
        const char* name;
        std::string packed;
        const char* code;    // empty: loads
        const char* reason;  // the start of the reason
    };
    const Line lines[] = {
        {"A1", "one", ok, "", ""},
        {"A2", "two", ok, "", ""},
        {"EX", "after", ok, "1062", "Duplicate entry 'EX' for key 'K1'"},
        {"A4", "four", ok, "", ""},
        {"A5", "five", tooLarge, "1264", "Out of range value for column 'IMPORTO'"},
        {"A6", "six", ok, "", ""},
        {"A2", "again", ok, "1062", "Duplicate entry 'A2' for key 'K1'"},
        {"A8", "eight", notANumber, "5556", "the library cannot write this record"},
        {"A9", "nine", ok, "", ""},
        {"A9", "nine too", ok, "1062", "Duplicate entry 'A9' for key 'K1'"},
        {"A'\\1", "O'Ne\\il \x82", ok, "", ""},
    };
    std::string bytes;
    for (const Line& l : lines) bytes += record(l.key, l.name, l.packed);
    writeBytes("mixed.dat", bytes);
    run = load("REF", "mixed.dat", {"--batch", "4"}, "", structure, indexes);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind("loaded 6, rejected 5, ", 0), 0u) << run.out;

    const std::vector<std::string> rejects = split(testsupport::readFile("mixed.dat.rejects"), '\n');
    std::vector<std::string> expectedKeys = {"EX"};
    size_t next = 0;
    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(i + 1);
        if (!*lines[i].code) {
            expectedKeys.push_back(lines[i].key);
            continue;
        }
        ASSERT_LT(next, rejects.size());
        const std::vector<std::string> fields = split(rejects[next++], '\t');
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], std::to_string(i + 1));
        EXPECT_EQ(fields[1], lines[i].code);
        EXPECT_EQ(fields[2].rfind(lines[i].reason, 0), 0u) << fields[2];
    }
    EXPECT_EQ(next, rejects.size());

    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(column("SELECT CODICE FROM REF ORDER BY CODICE"), expectedKeys);
    // The refused duplicate changed nothing; text arrived converted and whole.
    EXPECT_EQ(Direct(kDb).scalar("SELECT NOME FROM REF WHERE CODICE = 'EX'"), "before");
    EXPECT_EQ(Direct(kDb).scalar("SELECT HEX(NOME) FROM REF WHERE CODICE = 'A''\\\\1'"), "4F274E655C696C20C3A9");
    EXPECT_EQ(Direct(kDb).scalar("SELECT NOME FROM REF WHERE CODICE = 'A9'"), "nine");

    // A file the server takes whole: status 0 and no rejects file.
    writeBytes("clean.dat", record("C1", "c", ok) + record("C2", "c", ok));
    run = load("REF", "clean.dat", {}, "", structure, indexes);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fileExists("clean.dat.rejects"));
}

// A file that does not hold whole records, a structure text that does not parse, or a skip past
// the end stops the load before anything is written: a table to create is not created, an
// existing one keeps its rows, and the message names the record at fault.
TEST_F(Migrate, BadFilesStopBeforeAnythingIsWritten) {
    const recordgen::Generator g(3, false);
    std::string ten;
    std::string tenLines;
    for (int i = 0; i < 10; ++i) {
        ten += g.record(static_cast<uint64_t>(i));
        tenLines += g.record(static_cast<uint64_t>(i)) + (i == 2 ? "" : "\n");
    }
    writeBytes("ten.dat", ten);
    writeBytes("short.dat", ten + ten.substr(0, 50));
    writeBytes("shortline.dat", tenLines);
    writeBytes("two.dat", ten.substr(0, 2 * recordgen::kRecordLength));
    ASSERT_EQ(load("KEEP", "two.dat", {"--create"}).status, 0);

    struct Case {
        const char* what;
        const char* table;
        const char* file;
        std::vector<std::string> extra;
        const char* message;
        const char* structure = recordgen::kStructure;
        const char* indexes = recordgen::kIndexes;
    };
    const Case cases[] = {
        {"short last record, new table",
         "NEW1",
         "short.dat",
         {"--create"},
         "short.dat: record 11 is short: it has 50 of its 113 bytes"},
        {"short last record, existing table", "KEEP", "short.dat", {}, "record 11 is short"},
        {"short record in the middle of lines",
         "NEW2",
         "shortline.dat",
         {"--create", "--newline"},
         "record 3 does not end with a newline"},
        {"structure text that does not parse",
         "NEW3",
         "ten.dat",
         {"--create"},
         "the structure text does not parse: field description 2",
         "CODICE $ 12 1,NOME  $ 30 0,CITTA $ 20 0;",
         "K1(CODICE)"},
        {"skip past the end",
         "KEEP",
         "ten.dat",
         {"--skip", "11"},
         "--skip 11 passes the end of ten.dat, which has 10 records"},
        {"no such table without --create", "NEW4", "ten.dat", {}, "cannot open table NEW4: 5111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = load(c.table, c.file, c.extra, "", c.structure, c.indexes);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        if (std::string(c.table) == "KEEP") {
            EXPECT_EQ(count("KEEP"), "2");
        } else {
            EXPECT_FALSE(tableExists(c.table));
        }
    }
}

// A load stopped by an error says where to resume; --skip resumes there, and the rejects file
// keeps the first run's refusals beside the second's.
TEST_F(Migrate, AStoppedLoadResumesWithSkip) {
    constexpr uint64_t kRecords = 2000;
    const recordgen::Generator g(11);
    ASSERT_TRUE(recordgen::writeFile("resume.dat", g, kRecords));
    const std::vector<uint64_t> refused = g.refused(kRecords);
    ASSERT_EQ(refused.size(), 2u);
    writeBytes("empty.dat", "");
    ASSERT_EQ(load("RES", "empty.dat", {"--create"}).status, 0);
    // A failure that is no refusal of a record: the server stops the batch of record 1500.
    Direct root(kDb, true);
    ASSERT_EQ(root.exec("CREATE TRIGGER RES_STOP BEFORE INSERT ON RES FOR EACH ROW IF NEW.CODICE LIKE '00001499%' "
                        "THEN SIGNAL SQLSTATE 'HY000' SET MESSAGE_TEXT = 'stopped by the test', MYSQL_ERRNO = 1030; "
                        "END IF"),
              "");

    ToolRun run = load("RES", "resume.dat", {"--batch", "100"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("stopped in the batch of records 1401 to 1500, which is not loaded: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("stopped by the test"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("records 1 to 1400 are done; resume with --skip 1400"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.rfind("loaded 1399, rejected 1, ", 0), 0u) << run.out;
    EXPECT_EQ(count("RES"), "1399");

    ASSERT_EQ(root.exec("DROP TRIGGER RES_STOP"), "");
    run = load("RES", "resume.dat", {"--batch", "100", "--skip", "1400"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind("loaded 599, rejected 1, ", 0), 0u) << run.out;
    EXPECT_EQ(count("RES"), std::to_string(kRecords - 2));
    const std::vector<std::string> rejects = split(testsupport::readFile("resume.dat.rejects"), '\n');
    ASSERT_EQ(rejects.size(), 2u);
    EXPECT_EQ(rejects[0].substr(0, rejects[0].find('\t')), std::to_string(refused[0] + 1));
    EXPECT_EQ(rejects[1].substr(0, rejects[1].find('\t')), std::to_string(refused[1] + 1));

    // Every record once, in file order.
    const std::vector<std::string> keys = column("SELECT LEFT(CODICE, 8) FROM RES ORDER BY pIdx");
    ASSERT_EQ(keys.size(), kRecords - 2);
    for (size_t i = 1; i < keys.size(); ++i) ASSERT_LT(keys[i - 1], keys[i]);
}

// The connection lost around a batch's statements: what the batch left on the server is found
// out, so that every record is loaded once and the counts are the truth. Record 100 is record
// 50 once more, byte for byte: its row is 50's, and it stays refused.
TEST_F(Migrate, ABatchWhoseConnectionWasLostIsCheckedOnTheServer) {
    constexpr uint64_t kRecords = 600;
    const recordgen::Generator g(13, false);
    std::string bytes;
    for (uint64_t i = 0; i < kRecords; ++i) bytes += g.record(i == 99 ? 49 : i);
    writeBytes("lost.dat", bytes);
    const auto sd = server();
    struct Case {
        const char* what;
        FaultProxy::Fault fault;
        const char* statement;
    };
    const Case cases[] = {
        {"COMMIT never reached the server", FaultProxy::Fault::DropBeforeServer, "COMMIT"},
        {"COMMIT ran, its answer was lost", FaultProxy::Fault::DropBeforeAnswer, "COMMIT"},
        {"an INSERT ran, its answer was lost", FaultProxy::Fault::DropBeforeAnswer, "INSERT INTO"},
        {"a LOAD DATA never reached the server", FaultProxy::Fault::DropBeforeServer, "LOAD DATA"},
        {"a LOAD DATA's request for its rows was lost", FaultProxy::Fault::DropBeforeAnswer, "LOAD DATA"},
        {"START TRANSACTION never reached the server", FaultProxy::Fault::DropBeforeServer, "START TRANSACTION"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = "LOST" + std::to_string(++n);
        writeBytes("empty.dat", "");
        ASSERT_EQ(load(table, "empty.dat", {"--create"}).status, 0);
        FaultProxy proxy(sd.host, sd.port);
        ASSERT_NE(proxy.port(), 0);
        proxy.arm(c.fault, c.statement);
        const ToolRun run = load(table, "lost.dat", {"--batch", "200"}, proxy.serverArg());
        EXPECT_EQ(proxy.faultsInjected(), 1);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out.rfind("loaded 599, rejected 1, ", 0), 0u) << run.out;
        EXPECT_EQ(count(table), "599");
        EXPECT_EQ(testsupport::readFile("lost.dat.rejects").rfind("100\t1062\tDuplicate entry '", 0), 0u);
    }
}

// Rows another program changed so that a record cannot hold them exactly are dumped as
// Sql_get_record returns them, and listed beside the file with the fields at fault.
TEST_F(Migrate, TheDumpListsRecordsThatAreNotTheServersValues) {
    constexpr uint64_t kRecords = 20;
    const recordgen::Generator g(23, false);
    ASSERT_TRUE(recordgen::writeFile("exact.dat", g, kRecords));
    ASSERT_EQ(load("EXA", "exact.dat", {"--create"}).status, 0);
    Direct root(kDb, true);
    // A letter of neither code page, and a number wider than a 16-bit field.
    ASSERT_EQ(root.exec("UPDATE EXA SET NOME = CONCAT('Zdzis', _utf8mb4 0xC582, 'aw') WHERE CODICE LIKE '00000004%'"),
              "");
    ASSERT_EQ(root.exec("UPDATE EXA SET QTA = 70000 WHERE CODICE LIKE '00000011%'"), "");

    const ToolRun run = dump("EXA", "exact.out");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("2 records do not hold the server's values exactly"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readFile("exact.out.inexact"), "5\tNOME\n12\tQTA\n");
    const std::string out = testsupport::readFile("exact.out");
    ASSERT_EQ(out.size(), kRecords * recordgen::kRecordLength);
    for (uint64_t i = 0; i < kRecords; ++i) {
        SCOPED_TRACE(i + 1);
        const std::string got = out.substr(i * recordgen::kRecordLength, recordgen::kRecordLength);
        if (i != 4 && i != 11) {
            EXPECT_EQ(got, g.record(i));
        }
    }
    // What Sql_get_record gives: the letter as '?', the number's low 16 bits.
    EXPECT_EQ(out.substr(4 * recordgen::kRecordLength + recordgen::kKeyLength, 10), "Zdzis?aw  ");
    const size_t qta = 11 * recordgen::kRecordLength + recordgen::kKeyLength + 30 + 20 + 8;
    EXPECT_EQ(out.substr(qta, 2), std::string("\x11\x70", 2));

    // A dump of the rows as they are now starts a fresh list.
    ASSERT_EQ(root.exec("DELETE FROM EXA WHERE CODICE LIKE '00000004%' OR CODICE LIKE '00000011%'"), "");
    EXPECT_EQ(dump("EXA", "exact.out").status, 0);
    EXPECT_FALSE(fileExists("exact.out.inexact"));
}

// A server that takes no LOAD DATA LOCAL (local_infile off, as MySQL has it by default) still
// gets every record, as INSERT statements, and the operator is told.
class MigrateWithoutLocalInfile : public Migrate {
protected:
    void TearDown() override {
        Direct(kDb, true).exec("SET GLOBAL local_infile = 1");
        Migrate::TearDown();
    }
};

TEST_F(MigrateWithoutLocalInfile, RecordsGoInAsInserts) {
    constexpr uint64_t kRecords = 3000;
    const recordgen::Generator g(19);
    ASSERT_TRUE(recordgen::writeFile("inserts.dat", g, kRecords));
    ASSERT_EQ(g.refused(kRecords).size(), 3u);
    ASSERT_EQ(Direct(kDb, true).exec("SET GLOBAL local_infile = 0"), "");
    const ToolRun run = load("INS", "inserts.dat", {"--create", "--batch", "1000"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind("loaded 2997, rejected 3, ", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("the server does not take LOAD DATA LOCAL INFILE (its local_infile is off): the records "
                           "went in as INSERT statements"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(count("INS"), "2997");
    EXPECT_EQ(split(testsupport::readFile("inserts.dat.rejects"), '\n').size(), 3u);
}

// The dump follows the index it is given; one that cannot be made leaves no file behind.
TEST_F(Migrate, TheDumpFollowsItsIndexAndLeavesNoFileWhenItFails) {
    constexpr uint64_t kRecords = 300;
    const recordgen::Generator g(17, false);
    ASSERT_TRUE(recordgen::writeFile("order.dat", g, kRecords));
    ASSERT_EQ(load("ORD", "order.dat", {"--create"}).status, 0);

    // The server's K2 order, as the keys in the Windows code page, mapped back to the records.
    CharConvTable pages;
    ASSERT_TRUE(pages.build());
    std::map<std::string, std::string> byWindowsKey;
    for (uint64_t i = 0; i < kRecords; ++i) {
        const std::string r = g.record(i);
        std::string key = r.substr(0, recordgen::kKeyLength);
        pages.dosToWinBuffer(key.data(), static_cast<int32_t>(key.size()));
        byWindowsKey[key] = r;
    }
    std::string expected;
    for (const std::string& key : column("SELECT CODICE FROM ORD ORDER BY K2")) {
        std::string padded = key;
        padded.resize(recordgen::kKeyLength, ' ');
        ASSERT_EQ(byWindowsKey.count(padded), 1u) << key;
        expected += byWindowsKey[padded];
    }
    const ToolRun run = dump("ORD", "-", {"--index", "K2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(firstDifference(run.out, expected, recordgen::kRecordLength), "");
    EXPECT_NE(firstDifference(run.out, testsupport::readFile("order.dat"), recordgen::kRecordLength), "");

    for (const char* table : {"NOSUCH", "ORD"}) {
        SCOPED_TRACE(table);
        const ToolRun failed =
            dump(table, "fail.out",
                 std::string(table) == "ORD" ? std::vector<std::string>{"--index", "K9"} : std::vector<std::string>{});
        EXPECT_EQ(failed.status, 2);
        EXPECT_FALSE(fileExists("fail.out"));
        EXPECT_FALSE(fileExists("fail.out.partial"));
    }
    EXPECT_NE(dump("NOSUCH", "fail.out").err.find("cannot open table NOSUCH: 5111"), std::string::npos);
}

}  // namespace
