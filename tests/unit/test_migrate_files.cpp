// What pirasql-load and pirasql-dump decide before they reach a server: their command lines,
// the record a structure text describes, whether a file holds whole records, and the progress
// lines of a run that is not on a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "definition.h"
#include "options.h"
#include "progress.h"
#include "recordfile.h"
#include "testsupport.h"

using namespace migrate;

namespace {

// Copies each C string into a std::string, so a case can spell its arguments as a braced list of
// literals.
std::vector<std::string> words(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// These are the connection, table, structure and index options that every well-formed case starts
// from. The structure "A $ 5 1,B $ 3 0;" and index "K1(A)" make a valid record, so a case fails
// only for the option it adds.
const std::vector<std::string> kConnection =
    words({"--server", "db:3306", "--schema", "shop", "--user", "u", "--table", "CLIENTI", "--structure",
           "A $ 5 1,B $ 3 0;", "--indexes", "K1(A)"});

// Extra arguments go after the connection options. The "value missing at the end" case therefore
// puts the FILE before --skip, which shows options are still read after the file name.
std::vector<std::string> with(std::initializer_list<const char*> extra) {
    std::vector<std::string> args = kConnection;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(MigrateOptions, CommandLines) {
    struct Case {
        const char* what;
        Tool tool;
        std::vector<std::string> args;
        Parsed expected;
        const char* message;  // part of the message for Error
    };
    // Each Error case is matched on a fragment of its message, not the whole text. A reworded
    // message passes as long as the fragment stays.
    const Case cases[] = {
        {"load, all options", Tool::Load, with({"--create", "--batch", "500", "--skip", "12", "--newline", "f.dat"}),
         Parsed::Run, ""},
        {"dump with an index", Tool::Dump, with({"--index", "K1", "-"}), Parsed::Run, ""},
        {"help", Tool::Load, words({"--help"}), Parsed::Help, ""},
        {"no file", Tool::Load, with({}), Parsed::Error, "no FILE"},
        {"two files", Tool::Load, with({"a", "b"}), Parsed::Error, "one FILE only"},
        {"missing connection", Tool::Dump, words({"--server", "db", "f"}), Parsed::Error, "are needed"},
        {"password on the command line", Tool::Load, with({"--password", "secret", "f"}), Parsed::Error,
         "PIRASQL_PASSWORD"},
        {"password= on the command line", Tool::Dump, with({"--password=secret", "f"}), Parsed::Error,
         "never taken from the command line"},
        {"batch zero", Tool::Load, with({"--batch", "0", "f"}), Parsed::Error, "--batch takes"},
        {"batch too large", Tool::Load, with({"--batch", "1000001", "f"}), Parsed::Error, "--batch takes"},
        {"batch not a number", Tool::Load, with({"--batch", "12x", "f"}), Parsed::Error, "--batch takes"},
        {"skip negative", Tool::Load, with({"--skip", "-1", "f"}), Parsed::Error, "--skip takes"},
        {"value missing at the end", Tool::Load, with({"f", "--skip"}), Parsed::Error, "missing value after --skip"},
        {"create is the loader's", Tool::Dump, with({"--create", "f"}), Parsed::Error, "unknown option --create"},
        {"index is the dumper's", Tool::Load, with({"--index", "K1", "f"}), Parsed::Error, "unknown option --index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Options for each case keeps values parsed by one case from leaking into the
        // next.
        Options o;
        std::string message;
        EXPECT_EQ(parseOptions(c.tool, c.args, o, message), c.expected);
        if (c.expected == Parsed::Error) {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
    // The table only checks the result code, so the first case is parsed again here to check every
    // field it sets.
    Options o;
    std::string message;
    ASSERT_EQ(parseOptions(Tool::Load, with({"--create", "--batch", "500", "--skip", "12", "--newline", "f.dat"}), o,
                           message),
              Parsed::Run);
    EXPECT_EQ(o.server, "db:3306");
    EXPECT_EQ(o.structure, "A $ 5 1,B $ 3 0;");
    EXPECT_TRUE(o.create);
    EXPECT_TRUE(o.newline);
    EXPECT_EQ(o.batch, 500);
    EXPECT_EQ(o.skip, 12u);
    EXPECT_EQ(o.file, "f.dat");
    // The same Options is reused, which shows that a later parse overwrites the file. "-" is
    // accepted as the FILE of a dump.
    ASSERT_EQ(parseOptions(Tool::Dump, with({"-"}), o, message), Parsed::Run);
    EXPECT_EQ(o.file, "-");
}

TEST(MigrateDefinition, StructureTexts) {
    struct Case {
        const char* what;
        const char* structure;
        const char* indexes;
        int32_t code;
        int32_t keyLength, dataLength;
        const char* reason;
    };
    // keyLength counts the fields marked 1 and dataLength counts the rest. For the first case the
    // key is CODICE 6, and the data is 40+8+2+1 = 51. The X case gives 3+2 = 5, so an X field
    // still takes its bytes. Code 5559 marks a bad structure text and 5116 a bad index.
    const Case cases[] = {
        {"key and data", "CODICE $ 6 1,RAGSOC $ 40 0,IMPORTO N 8 0,QTA % 2 0,F # 1 0;", "K1(CODICE)", 0, 6, 51, ""},
        {"an X field keeps its place", "A $ 5 1,B $ 3 0 X,C $ 2 0,", "K1(A)", 0, 5, 5, ""},
        {"blank descriptions at the end", "A $ 5 1,B $ 3 0, , ;", "K1(A)", 0, 5, 3, ""},
        {"a blank description before a field", "A $ 5 1, ,B $ 3 0;", "K1(A)", 5559, 0, 0, "field description 2 ('')"},
        {"two spaces stop the parser", "A $ 5 1,B  $ 3 0;", "K1(A)", 5559, 0, 0, "field description 2 ('B  $ 3 0')"},
        {"a missing length", "A $ 5 1,B $;", "K1(A)", 5559, 0, 0, "field description 2"},
        {"a name given twice", "A $ 5 1,B $ 3 0,B $ 4 0;", "K1(A)", 5559, 0, 0, "field description 3"},
        {"no end", "A $ 5 1,B $ 3 0", "K1(A)", 5559, 0, 0, "must end with ';' or ','"},
        {"no index", "A $ 5 1;", "", 5116, 0, 0, "names no index"},
        {"index field unknown", "A $ 5 1;", "K1(Z)", 5116, 0, 0, "do not make a table definition"},
        {"index field not text", "A N 5 1;", "K1(A)", 5116, 0, 0, "do not make a table definition"},
        {"no bytes", "A $ 0 1;", "K1(A)", 5559, 0, 0, "no bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout;
        std::string reason;
        // The third argument names the index to use. An empty string is accepted whenever the
        // index text names at least one index.
        EXPECT_EQ(describeRecord(c.structure, c.indexes, "", layout, reason), c.code);
        if (c.code == 0) {
            EXPECT_EQ(layout.keyLength, c.keyLength);
            EXPECT_EQ(layout.dataLength, c.dataLength);
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
    // The first name is the text before the first parenthesis of the first entry.
    EXPECT_EQ(firstIndexName("K1(A) K2(B,A)"), "K1");
    Layout layout;
    std::string reason;
    // K9 is not among the named indexes, so the index check fails even though the structure is
    // valid.
    EXPECT_EQ(describeRecord("A $ 5 1,B $ 3 0;", "K1(A) K2(B)", "K9", layout, reason), 5116);
}

class MigrateFiles : public ::testing::Test {
protected:
    void write(const std::string& bytes) {
        // Binary mode writes '\n' and '\r' exactly as given, which the newline cases depend on.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // It is a fixed file in the working directory, overwritten by each case.
    std::string path = "migrate_records.dat";
};

TEST_F(MigrateFiles, WholeRecordsOnly) {
    // Key 3 and data 2 make a 5-byte record. The true flag adds a newline, so each record then
    // takes 6 bytes.
    const Layout plain{3, 2, false};
    const Layout lines{3, 2, true};
    struct Case {
        const char* what;
        Layout layout;
        std::string bytes;
        bool ok;
        uint64_t records;
        const char* reason;
    };
    const std::string r = "ABCde", l = "ABCde\n";
    // In the middle case, record 2 is read as the 6 bytes "ABCd\nA", so byte 6 is 'A' and not a
    // newline. At the end, the 17 bytes of l+l+r leave record 3 with 5 of its 6 bytes.
    const Case cases[] = {
        {"empty", plain, "", true, 0, ""},
        {"three records", plain, r + r + r, true, 3, ""},
        {"a short last record", plain, r + r + "AB", false, 0, "record 3 is short: it has 2 of its 5 bytes"},
        {"newlines", lines, l + l, true, 2, ""},
        {"a short record in the middle", lines, l + "ABCd\n" + l, false, 0, "record 2 does not end with a newline"},
        {"a record without its newline at the end", lines, l + l + r, false, 0, "record 3 is short"},
        {"a newline in the wrong place", lines, l + "ABCde\r" + l, false, 0, "its byte 6 is 0x0D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        // Starting at 99 proves the count is written on success, including the 0 of an empty file.
        uint64_t records = 99;
        std::string reason;
        EXPECT_EQ(checkRecordFile(path, c.layout, records, reason), c.ok);
        if (c.ok) {
            EXPECT_EQ(records, c.records);
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
    uint64_t records = 0;
    std::string reason;
    EXPECT_FALSE(checkRecordFile("no-such-file.dat", plain, records, reason));
    // The directory "." must fail just as a missing file does.
    EXPECT_FALSE(checkRecordFile(".", plain, records, reason));
}

TEST_F(MigrateFiles, TheReaderHandsOutRecordsAfterTheSkippedOnes) {
    // More records than one read takes, so that the reader refills.
    const Layout layout{700, 99, true};
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        std::string record(799, static_cast<char>('a' + i % 26));
        // The record number fills the first 7 bytes and snprintf's terminating zero fills the 8th.
        // The comparison works on raw bytes, so that zero is harmless.
        std::snprintf(record.data(), 8, "%07d", i);
        bytes += record + "\n";
    }
    write(bytes);
    // A skip of 3000 passes over every record. next() then yields nothing and n stays at 3000.
    for (uint64_t skip : {uint64_t{0}, uint64_t{1}, uint64_t{1311}, uint64_t{3000}}) {
        SCOPED_TRACE(skip);
        RecordReader reader(layout);
        std::string reason;
        ASSERT_TRUE(reader.open(path, skip, reason)) << reason;
        uint64_t n = skip;
        while (const char* rec = reader.next()) {
            // The 800 bytes compared include the newline, so next() points at the whole record
            // with its newline.
            ASSERT_EQ(std::string(rec, 800), bytes.substr(n * 800, 800));
            ++n;
        }
        EXPECT_EQ(n, 3000u);
        EXPECT_FALSE(reader.failed());
    }
}

TEST(MigrateProgress, OneLinePerTenthOffATerminal) {
    double now = 100;
    const std::string path = "progress.txt";
    std::FILE* out = std::fopen(path.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    // The clock starts at 100 and each update comes one second later. At 100 records after 2 s the
    // rate is 50/s, and 900/50 gives 18 s left.
    Progress p(out, false, "pirasql-load", 1000, [&] { return now; });
    // Uneven steps: a step past several tenths shows the last of them once.
    for (uint64_t done : {50, 100, 150, 350, 360, 998, 1000}) {
        now += 1;
        p.update(done);
    }
    p.finish();
    std::fclose(out);
    EXPECT_EQ(testsupport::readFile(path),
              "pirasql-load: 10% 100 of 1000 records, 50 records/s, 18 s left\n"
              "pirasql-load: 30% 350 of 1000 records, 88 records/s, 7 s left\n"
              "pirasql-load: 90% 998 of 1000 records, 166 records/s, 0 s left\n"
              "pirasql-load: 100% 1000 of 1000 records, 143 records/s, 0 s left\n");
    // 59.6 s rounds to 60 s and shows as one minute. Past an hour the seconds are dropped: 3725 s
    // is 1 h 2 min 5 s.
    EXPECT_EQ(duration(59.6), "1 min 00 s");
    EXPECT_EQ(duration(3725), "1 h 02 min");
}

// On a terminal the bar is drawn again in place, a few times a second at most, and always at the
// end; the line is closed when the run finishes.
TEST(MigrateProgress, ABarOnATerminal) {
    double now = 0;
    const std::string path = "bar.txt";
    std::FILE* out = std::fopen(path.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    Progress p(out, true, "pirasql-load", 200, [&] { return now; });
    // 60 at 1.1 s is not drawn. 200 at 2.05 s is drawn although it comes only 0.05 s after the
    // last bar, because it completes the run: 200/2.05 ≈ 97.6 shows as 98/s. The bar has 30 cells,
    // so 25% fills 7 of them (7.5 rounded down).
    for (const auto& [at, done] : std::vector<std::pair<double, uint64_t>>{{1, 50}, {1.1, 60}, {2, 100}, {2.05, 200}}) {
        now = at;
        p.update(done);
    }
    p.finish();
    std::fclose(out);
    EXPECT_EQ(testsupport::readFile(path),
              "\r[#######.......................]  25%  50/200 records  50/s  3 s left   "
              "\r[###############...............]  50%  100/200 records  50/s  2 s left   "
              "\r[##############################] 100%  200/200 records  98/s  0 s left   \n");
}

}  // namespace
