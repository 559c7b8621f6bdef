// The trace log writer: columns, title line, cleaning, levels, history, dumps, naming,
// rotation and purge, checked in the files it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log2File.h"
#include "log/stopwatch.h"
#include "platform/platform.h"
#include "testsupport.h"
#include "util/namepool.h"

// Allocation can be made to fail for this whole program, to show that a trace call never throws.
// new[] and nothrow new go through these two by default, so every new meets its own delete.
// Kept out of line: inlined into a caller, the optimiser would see free() meet a pointer from
// operator new and reject the pair (mismatched-new-delete), although both are replaced here.
namespace {
std::atomic<bool> gFailAllocations{false};
}  // namespace
__attribute__((noinline)) void* operator new(std::size_t n) {
    if (gFailAllocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fs = std::filesystem;
using testsupport::filesIn;
using testsupport::readFile;
using testsupport::readLines;

namespace {

const std::string kTime = R"(\d+:\d{2}:\d{2}\.\d{3}'\d{3})";
const std::string kDate = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

class LogWriter : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::string("logs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        testsupport::removeTree(dir);
        fs::create_directories(dir);
        log = std::make_unique<log2File>();
    }
    void TearDown() override {
        log.reset();
        testsupport::removeTree(dir);
    }
    int open(int32_t flags, int32_t minLevel = 0, int32_t errLevel = 200, int32_t maxLines = 1000,
             int32_t historySize = 50, int32_t keepDays = 21) {
        return log->Open(dir.c_str(), "PiraSqlLog", minLevel, errLevel, flags, keepDays, maxLines, historySize, ';');
    }
    std::vector<std::string> lines() { return readLines(log->GetFileName()); }
    std::string fileName() { return fs::path(log->GetFileName()).filename().string(); }

    std::string dir;
    std::unique_ptr<log2File> log;
};

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

TEST_F(LogWriter, DefaultFlagsWithLoggingOnGiveTitleAndBeginLine) {
    ASSERT_EQ(open(0x30077), 0);
    EXPECT_TRUE(std::regex_match(
        fileName(), std::regex(R"(PiraSqlLog_\d{14}_)" + std::to_string(platform::processId()) + R"(\.csv)")))
        << fileName();
    EXPECT_EQ(log->LogF(901, 0, "ZEMOK", "bSql_LogToggle", -1, "", "level=%d", 5), 0);
    log->Close();

    std::string raw = readFile(log->GetFileName());
    auto l = lines();
    ASSERT_EQ(l.size(), 2u) << raw;
    EXPECT_EQ(l[0], "Date;Level;Argument;CodeLocation;intValue;strValue;Message");
    EXPECT_TRUE(std::regex_match(l[1], std::regex(kDate + ";901;ZEMOK;bSql_LogToggle;-1;;level=5"))) << l[1];
    EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 2);
}

TEST_F(LogWriter, ColumnsFollowTheFlagBits) {
    struct Case {
        int32_t flags;
        int mode;
        const char* title;  // nullptr: no title line
        std::string line;   // pattern of the written line
    };
    const std::string fixed = ";100;ARG;Cls::m;7;str;msg";
    const Case cases[] = {
        {0x00001, 1, nullptr, "100;ARG;Cls::m;7;str;msg"},
        {0x20001, 1, "Level;Argument;CodeLocation;intValue;strValue;Message", "100;ARG;Cls::m;7;str;msg"},
        {0x60001, 1, "logID;Level;Argument;CodeLocation;intValue;strValue;Message", "1" + fixed},
        {0x220001, 1, "gCounter(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;strValue;Message", kTime + fixed},
        {0xA0001, 0, "Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;strValue;Message",
         R"(\(0\) Counter=0)" + fixed},
        {0x80001, 1, nullptr, R"(\(1\) )" + kTime + fixed},
        {0x80001, 2, nullptr, R"(\(2\) )" + kTime + fixed},
        {0x80001, -1, nullptr, fixed},
        {0x80001, 7, nullptr, fixed},
        {0x2F0001, 1,
         "logID;Date;gCounter(h:m:s.mmm'uuu);Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;strValue;"
         "Message",
         "1;" + kDate + ";" + kTime + R"(;\(1\) )" + kTime + fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " mode " << std::dec << c.mode);
        log = std::make_unique<log2File>();
        ASSERT_EQ(open(c.flags), 0);
        EXPECT_EQ(log->Log(100, c.mode, "ARG", "Cls::m", 7, "str", "msg"), 0);
        log->Close();
        auto l = lines();
        ASSERT_EQ(l.size(), c.title ? 2u : 1u);
        if (c.title) {
            EXPECT_EQ(l[0], c.title);
        }
        EXPECT_TRUE(std::regex_match(l.back(), std::regex(c.line))) << l.back();
        fs::remove(log->GetFileName());
    }
}

TEST_F(LogWriter, SeparatorAndLineBreaksBecomeCaretsInEveryTextColumn) {
    ASSERT_EQ(open(0x00001), 0);
    log->Log(100, 1, "A;B", "x\ny", -1, "s;t", "m;1\r\n2");
    // A name cannot forge a line of its own.
    log->Log(100, 1, "A", "L", 3, "cust\r\n1;FORGED;x", "m");
    log->Close();
    EXPECT_EQ(readFile(log->GetFileName()), "100;A^B;x^y;-1;s^t;m^1^^2\r\n100;A;L;3;cust^^1^FORGED^x;m\r\n");
}

// A table name from the pool is looked at once per separator: each line cleans it by the
// separator of its own file, however often it comes.
TEST_F(LogWriter, APooledNameIsCleanedByTheSeparatorOfItsFile) {
    const char* name = namepool::intern("t,1");
    ASSERT_NE(name, nullptr);
    std::string files;
    for (char separator : {';', ','}) {
        ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, 0x00001, 21, 1000, 50, separator), 0);
        for (int i = 0; i < 2; ++i) {
            log->Log(100, 1, "A", "L", i, name, "m");
            log->LogValues(100, 1, "A", 0, "L", i, name, lazyformat::Values("%d", i), false);
        }
        log->Close();
        files += readFile(log->GetFileName());
        fs::remove(log->GetFileName());
    }
    EXPECT_EQ(files,
              "100;A;L;0;t,1;m\r\n100;A;L;0;t,1;0\r\n100;A;L;1;t,1;m\r\n100;A;L;1;t,1;1\r\n"
              "100,A,L,0,t^1,m\r\n100,A,L,0,t^1,0\r\n100,A,L,1,t^1,m\r\n100,A,L,1,t^1,1\r\n");
}

// The columns from the level to the code location are composed once for a level, argument,
// prefix and location that never change, and then copied: every line still shows its own, under
// the separator of its file, also when lines of different heads alternate, when a caller's
// buffer at the same address holds another text, or when the head is too long to keep.
TEST_F(LogWriter, EachLineShowsItsOwnLevelArgumentAndLocationHoweverOftenTheyCome) {
    const char* pooled = namepool::intern("Pooled,Loc");
    ASSERT_NE(pooled, nullptr);
    char callerArgument[16] = "Arg1";
    char callerLocation[16] = "Where;1";
    const std::string longLocation = std::string(120, 'L') + ";end";
    struct Head {
        int32_t level;
        const char* argument;
        char prefix;
        const char* location;
    };
    // The heads a round writes in turn: the texts above, then more heads than there are places
    // to keep them, differing in one part only, so that some must meet in one place.
    std::vector<std::vector<Head>> groups = {{
        {100, "ZEMOK", 'b', "Sql_Read"},
        {101, "ZEMOK", 'b', "Sql_Read"},
        {100, "ZEMOK", 'e', "Sql_Read"},
        {100, "ZEMOK", 0, "Sql_Read"},
        {100, "QUERY", 'b', "Sql_Read"},
        {100, "A;B", 'x', "Loc;ation"},
        {1000, "A,B", 0, "Loc,ation"},
        {100, callerArgument, 0, "Sql_Read"},
        {100, "ZEMOK", 0, callerLocation},
        {100, "ZEMOK", ';', pooled},
        {100, "ZEMOK", 0, longLocation.c_str()},
    }};
    groups.resize(5);
    for (int i = 0; i < 300; ++i) {
        const char* name = namepool::intern(("Name" + std::to_string(i)).c_str());
        ASSERT_NE(name, nullptr);
        groups[1].push_back({i, "ZEMOK", 'b', "Sql_Read"});
        groups[2].push_back({100, name, 0, "Sql_Read"});
        groups[3].push_back({100, "ZEMOK", 0, name});
        if (i > 0 && i < 256) groups[4].push_back({100, "ZEMOK", static_cast<char>(i), "Sql_Read"});
    }
    // The texts above last too: the next file starts with them, under its own separator.
    groups.push_back(groups[0]);
    std::string files;
    std::string expected;
    for (char sep : {';', ','}) {
        const auto cleaned = [sep](const std::string& t) {
            std::string r = t;
            for (char& c : r)
                if (c == sep || c == '\r' || c == '\n') c = '^';
            return r;
        };
        ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, 0x00001, 21, 1000, 50, sep), 0);
        // Each group twice in a row; the caller's texts change between rounds, at the same addresses.
        for (int round = 0; round < 2 * static_cast<int>(groups.size()); ++round) {
            callerArgument[3] = static_cast<char>('1' + round % 2);
            callerLocation[6] = static_cast<char>('1' + round % 2);
            for (const Head& h : groups[static_cast<size_t>(round / 2)]) {
                const std::string location = h.prefix ? std::string(1, h.prefix) + h.location : h.location;
                const std::string head = std::to_string(h.level) + sep + cleaned(h.argument) + sep + cleaned(location);
                if (h.prefix) {
                    log->LogValues(h.level, 1, h.argument, h.prefix, h.location, round, "",
                                   lazyformat::Values("v=%d", round), false);
                    expected += head + sep + std::to_string(round) + sep + sep + "v=" + std::to_string(round) + "\r\n";
                } else {
                    log->Log(h.level, 1, h.argument, h.location, round, "s", "m");
                    log->LogF(h.level, 1, h.argument, h.location, -round, "", "f%d", round);
                    expected += head + sep + std::to_string(round) + sep + "s" + sep + "m\r\n";
                    expected += head + sep + std::to_string(-round) + sep + sep + "f" + std::to_string(round) + "\r\n";
                }
            }
        }
        log->Close();
        files += readFile(log->GetFileName());
        fs::remove(log->GetFileName());
    }
    EXPECT_EQ(files, expected);
}

// A line is composed where the file's bytes wait when it fits there whole, otherwise on its own:
// lines of every length around the end of that buffer, with texts whose bytes need cleaning at
// every place, read as the cleaning rule says and as the history keeps them.
TEST_F(LogWriter, EveryLineReadsTheSameWhereverItIsComposed) {
    ASSERT_EQ(open(0x00001, 0, 100), 0);
    const auto cleaned = [](std::string t) {
        t = t.substr(0, t.find('\0'));
        for (char& c : t)
            if (c == ';' || c == '\r' || c == '\n') c = '^';
        return t;
    };
    std::string expected;
    std::vector<std::string> history;
    for (int i = 0; i < 400; ++i) {
        // Texts of 0 to 40 bytes, a byte to clean at a place that moves through them.
        std::string text(static_cast<size_t>(i % 41), static_cast<char>('a' + i % 26));
        if (!text.empty() && i % 3 != 0) text[static_cast<size_t>(i * 7) % text.size()] = "; \r\n\t"[i % 5];
        const std::string str = text.substr(0, static_cast<size_t>(i % 17));
        const std::string filler(static_cast<size_t>(i * 37 % 500), 'f');
        std::string line;
        switch (i % 4) {
            case 0:
                EXPECT_EQ(log->Log(100, 1, "ARG", "Loc;ation", i, str.c_str(), (text + filler).c_str()), 0);
                line = "100;ARG;Loc^ation;" + std::to_string(i) + ";" + cleaned(str) + ";" + cleaned(text + filler);
                break;
            case 1:
                EXPECT_EQ(log->LogF(100, 1, "ARG", "Loc", -i, str.c_str(), "%s|%5d|%c|%s", text.c_str(), i,
                                    i % 8 == 1 ? 0 : ';', filler.c_str()),
                          0);
                {
                    char m[2048];
                    std::snprintf(m, sizeof m, "%s|%5d|", text.c_str(), i);
                    line = "100;ARG;Loc;" + std::to_string(-i) + ";" + cleaned(str) + ";" + cleaned(m) +
                           (i % 8 == 1 ? "" : "^|" + filler);
                }
                break;
            case 2:
                EXPECT_EQ(log->LogValues(100, 1, "ARG", 'b', "Loc", i, str.c_str(),
                                         lazyformat::Values("v=%d '%s' %s", i, text.c_str(), filler.c_str()), false),
                          0);
                line = "100;ARG;bLoc;" + std::to_string(i) + ";" + cleaned(str) + ";" +
                       cleaned("v=" + std::to_string(i) + " '" + text + "' " + filler);
                break;
            default:
                EXPECT_EQ(log->LogF(100, 1, "ARG", "Loc", i * 1000, "", "%-8s%08x%s", text.c_str(),
                                    static_cast<unsigned>(i), filler.c_str()),
                          0);
                {
                    char m[2048];
                    std::snprintf(m, sizeof m, "%-8s%08x%s", text.c_str(), static_cast<unsigned>(i), filler.c_str());
                    line = "100;ARG;Loc;" + std::to_string(i * 1000) + ";;" + cleaned(m);
                }
        }
        expected += line + "\r\n";
        history.push_back(line + "\r\n");
        ASSERT_NE(log->GetLatestError(0), nullptr);
        EXPECT_EQ(log->GetLatestError(0), history.back()) << i;
    }
    log->Close();
    EXPECT_EQ(readFile(log->GetFileName()), expected);
}

// A line that does not fit where the file's bytes wait reads its profiler counter once: the lap
// it shows is the time since the line before, not since a first try at composing it.
TEST_F(LogWriter, ALongLineReadsTheProfilerCounterOnce) {
    ASSERT_EQ(open(0x80001), 0);
    log->Log(100, 0, "A", "L", 1, "", "start");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    log->Log(100, 2, "A", "L", 2, "", std::string(9000, 'x').c_str());
    log->Close();
    const auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(l[1], m, std::regex(R"(^\(2\) (\d+):(\d{2}):(\d{2})\.(\d{3}))")))
        << l[1].substr(0, 40);
    const long ms = std::stol(m[1]) * 3600000 + std::stol(m[2]) * 60000 + std::stol(m[3]) * 1000 + std::stol(m[4]);
    EXPECT_GE(ms, 25) << l[1].substr(0, 40);
}

TEST_F(LogWriter, LevelsDecideFileAndHistory) {
    ASSERT_EQ(open(0x00001, 100, 200), 0);
    EXPECT_EQ(log->Log(99, 1, "A", "L", -1, "", "below"), 0);
    EXPECT_EQ(log->Log(100, 1, "A", "L", -1, "", "atMin"), 0);
    EXPECT_EQ(log->Log(199, 1, "A", "L", -1, "", "belowErr"), 0);
    EXPECT_EQ(log->Log(200, 1, "A", "L", -1, "", "atErr"), 0);
    log->Close();
    EXPECT_EQ(lines(), (std::vector<std::string>{"100;A;L;-1;;atMin", "199;A;L;-1;;belowErr", "200;A;L;-1;;atErr"}));
    ASSERT_NE(log->GetLatestError(0), nullptr);
    EXPECT_STREQ(log->GetLatestError(0), "200;A;L;-1;;atErr\r\n");
    EXPECT_EQ(log->GetLatestError(1), nullptr);
}

TEST_F(LogWriter, WithoutLoggingOnlyErrorLinesAreKeptNewestFirst) {
    // Default flags: bit 0x01 clear, so no file; errHistorySize 3.
    ASSERT_EQ(open(0x30076, 0, 200, 1000, 3), 0);
    EXPECT_FALSE(log->IsOpen());
    EXPECT_EQ(log->GetFileName(), nullptr);
    EXPECT_EQ(log->Log(100, 1, "A", "L", -1, "", "low"), log2File::kNoFile);
    for (int level = 200; level < 205; ++level) EXPECT_EQ(log->LogF(level, 1, "A", "L", -1, "", "n%d", level), 0);
    EXPECT_EQ(log->GetLineId(), 0);  // history-only lines do not count as written
    struct {
        int index;
        const char* expected;  // the line after its date column
    } const cases[] = {{-1, nullptr},
                       {0, ";204;A;L;-1;;n204\r\n"},
                       {1, ";203;A;L;-1;;n203\r\n"},
                       {2, ";202;A;L;-1;;n202\r\n"},
                       {3, nullptr},
                       {99, nullptr},
                       {100, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.expected) {
            ASSERT_NE(log->GetLatestError(c.index), nullptr);
            EXPECT_TRUE(std::regex_match(log->GetLatestError(c.index), std::regex(kDate + c.expected)))
                << log->GetLatestError(c.index);
        } else {
            EXPECT_EQ(log->GetLatestError(c.index), nullptr);
        }
    }
}

TEST_F(LogWriter, AReopenWithAnotherHistorySizeKeepsTheNewestLinesInOrder) {
    ASSERT_EQ(open(0x30076, 0, 200, 1000, 3), 0);
    for (int n = 0; n < 7; ++n) log->LogF(200, 1, "A", "L", -1, "", "n%d", n);
    ASSERT_EQ(open(0x30076, 0, 200, 1000, 5), 0);  // grows: only the three kept lines are there
    EXPECT_EQ(log->GetLatestError(3), nullptr);
    log->Log(200, 1, "A", "L", -1, "", "n7");
    ASSERT_EQ(open(0x30076, 0, 200, 1000, 2), 0);  // shrinks to the two newest
    log->Log(200, 1, "A", "L", -1, "", "n8");
    const char* expected[] = {";200;A;L;-1;;n8\r\n", ";200;A;L;-1;;n7\r\n"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(log->GetLatestError(i), nullptr) << i;
        EXPECT_TRUE(std::regex_match(log->GetLatestError(i), std::regex(kDate + expected[i])))
            << log->GetLatestError(i);
    }
    EXPECT_EQ(log->GetLatestError(2), nullptr);
    ASSERT_EQ(open(0x30076, 0, 200, 1000, 4), 0);
    for (int n = 9; n < 12; ++n) log->LogF(200, 1, "A", "L", -1, "", "n%d", n);
    const char* after[] = {";200;A;L;-1;;n11\r\n", ";200;A;L;-1;;n10\r\n", ";200;A;L;-1;;n9\r\n",
                           ";200;A;L;-1;;n8\r\n"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(log->GetLatestError(i), nullptr) << i;
        EXPECT_TRUE(std::regex_match(log->GetLatestError(i), std::regex(kDate + after[i]))) << log->GetLatestError(i);
    }
}

// A line kept for later reads with the columns and separator it was kept under, however often
// the log is reopened with others before it is read, also after the history wrapped around.
TEST_F(LogWriter, AKeptLineReadsWithTheSettingsItWasKeptUnder) {
    const auto reopen = [&](int32_t flags, char separator) {
        return log->Open(dir.c_str(), "PiraSqlLog", 0, 200, flags, 21, 1000, 100, separator);
    };
    const auto expectLines = [&](const std::vector<std::pair<int, std::string>>& expected) {
        for (const auto& [index, pattern] : expected) {
            SCOPED_TRACE(index);
            ASSERT_NE(log->GetLatestError(index), nullptr);
            EXPECT_TRUE(std::regex_match(log->GetLatestError(index), std::regex(pattern)))
                << log->GetLatestError(index);
        }
    };
    ASSERT_EQ(reopen(0x00000, ';'), 0);
    log->Log(200, 1, "A", "L", -1, "", "plain");
    log->LogF(200, 1, "A", "L", 3, "t", "n%d", 1);
    ASSERT_EQ(reopen(0x10000, ','), 0);
    log->Log(200, 1, "A", "L", -1, "", "dated");
    ASSERT_EQ(reopen(0x00000, '|'), 0);
    log->LogF(200, 1, "A", "L", 4, "", "n%d", 2);
    ASSERT_EQ(reopen(0x10000, ';'), 0);
    log->LogF(200, 1, "A", "L", 5, "", "n%d", 3);
    expectLines({{0, kDate + R"(;200;A;L;5;;n3\r\n)"},
                 {1, R"(200\|A\|L\|4\|\|n2\r\n)"},
                 {2, kDate + R"(,200,A,L,-1,,dated\r\n)"},
                 {3, R"(200;A;L;3;t;n1\r\n)"},
                 {4, R"(200;A;L;-1;;plain\r\n)"}});
    // More lines than the ring has slots, none read before the next reopen.
    for (int n = 0; n < 130; ++n) log->LogF(200, 1, "A", "L", n, "", "w%d", n);
    ASSERT_EQ(reopen(0x00000, '|'), 0);
    expectLines({{0, kDate + R"(;200;A;L;129;;w129\r\n)"}, {99, kDate + R"(;200;A;L;30;;w30\r\n)"}});
}

TEST_F(LogWriter, LatestErrorAtHistorySizeIsNullEvenWhenFewerLinesWereKept) {
    ASSERT_EQ(open(0x30076, 0, 200, 1000, 5), 0);
    log->Log(300, 1, "A", "L", -1, "", "one");
    EXPECT_NE(log->GetLatestError(0), nullptr);
    EXPECT_EQ(log->GetLatestError(1), nullptr);
    EXPECT_EQ(log->GetLatestError(5), nullptr);
}

TEST_F(LogWriter, OutOfRangeSettingsAreReplaced) {
    ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, -1, -1, -1, 0, ';'), 0);
    EXPECT_EQ(log->GetFlags(), 0x30076u);
    EXPECT_EQ(log->GetKeepDays(), 16);
    EXPECT_EQ(log->GetMaxLines(), 32);
    EXPECT_EQ(log->GetErrHistorySize(), 50);
    ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, 0, 0, 0, 101, ';'), 0);
    EXPECT_EQ(log->GetErrHistorySize(), 50);
    ASSERT_EQ(log->Open(dir.c_str(), "PiraSqlLog", 0, 200, 0, 0, 0, 100, ';'), 0);
    EXPECT_EQ(log->GetErrHistorySize(), 100);
}

TEST_F(LogWriter, MissingDirectoryGivesOpenErrorThenNoFileResults) {
    std::string missing = dir + "/not/there";
    ASSERT_EQ(log->Open(missing.c_str(), "PiraSqlLog", 0, 200, 0x20001, 21, 1000, 50, ';'), 1);
    EXPECT_FALSE(log->IsOpen());
    EXPECT_EQ(log->Log(100, 1, "A", "L", -1, "", "m"), log2File::kNoFile);
    EXPECT_EQ(log->LogF(100, 1, "A", "L", -1, "", "m%d", 1), log2File::kNoFile);
    EXPECT_EQ(log->Dump(100, 1, "A", "L", -1, "t", "x", 1), log2File::kNoFile);
    EXPECT_EQ(log->Log(200, 1, "A", "L", -1, "", "kept"), 0);
    EXPECT_STREQ(log->GetLatestError(0), "200;A;L;-1;;kept\r\n");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LogWriter, DumpLabelsBlocksOfTenAndShowsSixCharactersPerByte) {
    struct Case {
        std::string data;
        const char* title;
        std::string expected;  // the line
    } const cases[] = {
        {"", "rec", "10;D;L;3;rec, memory dump (0 bytes);"},
        {std::string("AB\0", 3), "rec", "10;D;L;3;rec, memory dump (3 bytes);[da 1 a 10]=41(A) 42(B) 00    "},
        {"ABCDEFGHIJK", "r",
         "10;D;L;3;r, memory dump (11 bytes);[da 1 a 10]=41(A) 42(B) 43(C) 44(D) 45(E) 46(F) 47(G) 48(H) 49(I) "
         "4A(J) [da 11 a 20]=4B(K) "},
        {"; \x7F\xFF", "r", "10;D;L;3;r, memory dump (4 bytes);[da 1 a 10]=3B(^) 20    7F    FF    "},
    };
    ASSERT_EQ(open(0x100001), 0);
    for (const Case& c : cases)
        EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, c.title, c.data.data(), static_cast<int32_t>(c.data.size())), 0);
    log->Close();
    auto l = lines();
    ASSERT_EQ(l.size(), std::size(cases));
    for (size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], cases[i].expected);
}

TEST_F(LogWriter, DumpLimitsTitleAndLengthAndNeedsItsBit) {
    ASSERT_EQ(open(0x00001), 0);
    EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, "t", "abc", 3), 0);  // dumps off: nothing
    ASSERT_EQ(open(0x100001), 0);
    std::string title(300, 'T');
    EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, title.c_str(), "a", 1), 0);
    // 5221 bytes make a dump text of 39998 characters, 5222 bytes one of 40004: the limit is 40000.
    std::vector<char> big(10000, 'x');
    EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, "fits", big.data(), 5221), 0);
    EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, "big", big.data(), 5222), log2File::kFormatError);
    EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, "neg", "a", -1), log2File::kFormatError);
    EXPECT_EQ(log->Dump(10, 1, "D", "L", 3, "null", nullptr, 4), log2File::kFormatError);
    log->Close();
    auto l = lines();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], "10;D;L;3;" + title.substr(0, 99) + ";[da 1 a 10]=61(a) ");
    EXPECT_EQ(l[1].substr(0, 51), "10;D;L;3;fits, memory dump (5221 bytes);[da 1 a 10]");
    EXPECT_EQ(l[1].size(), 39998u);  // cut at the line buffer
    // A dump that cannot be made leaves a line naming the failure in its place.
    EXPECT_EQ(l[2], "10;D;L;3;big, memory dump (5222 bytes);log2File::Dump()");
    EXPECT_EQ(l[3], "10;D;L;3;neg, memory dump (-1 bytes);log2File::Dump()");
    EXPECT_EQ(l[4], "10;D;L;3;null, memory dump (4 bytes);log2File::Dump()");
}

TEST_F(LogWriter, LongLinesAreCutAtTheBufferAndOverlongMessagesRefused) {
    ASSERT_EQ(open(0x00001), 0);
    std::string str(5000, 's');
    std::string msg(39990, 'm');
    EXPECT_EQ(log->Log(100, 1, "A", "L", -1, str.c_str(), msg.c_str()), 0);
    EXPECT_EQ(log->LogF(100, 1, "A", "L", -1, "", "%s", std::string(39999, 'k').c_str()), 0);
    EXPECT_EQ(log->LogF(100, 1, "A", "L", -1, "", "%s", std::string(40000, 'z').c_str()), log2File::kFormatError);
    log->Log(100, 1, "A", "L", -1, "", "after");
    log->Close();
    auto l = lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].size(), 39998u);  // 40000 bytes with the CR LF
    EXPECT_EQ(l[0].substr(0, 16), "100;A;L;-1;sssss");
    EXPECT_EQ(l[1].size(), 39998u);
    EXPECT_EQ(l[2], "100;A;L;-1;;after");
}

TEST_F(LogWriter, FileNamesCarryStampAndProcessId) {
    const std::string pid = std::to_string(platform::processId());
    auto stamp = [](bool day) {
        platform::LocalTime t = platform::localTime();
        return std::to_string(t.year) + twoDigits(t.month) + (day ? twoDigits(t.day) : "");
    };
    struct Case {
        int32_t flags;
        bool day;  // expected name uses the date
        std::string before;
        std::string after;
    } const cases[] = {
        {0x01, false, "PiraSqlLog", ""},         {0x05, false, "PiraSqlLog_" + pid, ""},
        {0x83, true, "PiraSqlLog_", ""},         {0x81, false, "PiraSqlLog_", ""},
        {0x85, false, "PiraSqlLog_", "_" + pid}, {0x87, true, "PiraSqlLog_", "_" + pid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        bool stamped = c.flags & 0x80;
        std::string s1 = stamped ? stamp(c.day) : "";
        log = std::make_unique<log2File>();
        ASSERT_EQ(open(c.flags), 0);
        std::string s2 = stamped ? stamp(c.day) : "";
        std::string name = fileName();
        EXPECT_TRUE(name == c.before + s1 + c.after + ".csv" || name == c.before + s2 + c.after + ".csv") << name;
        log->Close();
        fs::remove(log->GetFileName());
    }
    // The base name's own extension is kept.
    log = std::make_unique<log2File>();
    ASSERT_EQ(log->Open(dir.c_str(), "trace.log", 0, 200, 0x01, 21, 1000, 50, ';'), 0);
    EXPECT_EQ(fileName(), "trace.log");
}

TEST_F(LogWriter, TakenNamesGetALetterUpToTheCharacterAfterZ) {
    const std::string stem = dir + "/PiraSqlLog_" + std::to_string(platform::processId());
    std::ofstream(stem + ".csv") << "old";
    ASSERT_EQ(open(0x05), 0);
    EXPECT_EQ(log->GetFileName(), stem + "a.csv");
    for (char c = 'a'; c <= 'z'; ++c) std::ofstream(stem + c + ".csv") << "old";
    log = std::make_unique<log2File>();
    ASSERT_EQ(open(0x05), 0);
    EXPECT_EQ(log->GetFileName(), stem + "{.csv");
    // With 0x100 the computed name is kept and appended to.
    log = std::make_unique<log2File>();
    ASSERT_EQ(open(0x20105), 0);
    EXPECT_EQ(log->GetFileName(), stem + ".csv");
    log->Close();
    EXPECT_EQ(readFile(stem + ".csv"), "oldLevel;Argument;CodeLocation;intValue;strValue;Message\r\n");
}

TEST_F(LogWriter, RotationKeepsTwoFilesWithTheDocumentedLineCounts) {
    ASSERT_EQ(open(0x20021, 0, 200, 3), 0);
    const std::string title = "Level;Argument;CodeLocation;intValue;strValue;Message";
    auto line = [](int i) { return "100;A;L;" + std::to_string(i) + ";;m"; };
    for (int i = 1; i <= 7; ++i) log->Log(100, 1, "A", "L", i, "", "m");
    log->Close();
    auto files = filesIn(dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(readLines(dir + "/PiraSqlLog.csv"), (std::vector<std::string>{title, line(6), line(7)}));
    EXPECT_EQ(readLines(dir + "/PiraSqlLog.csv-1.csv"), (std::vector<std::string>{title, line(3), line(4), line(5)}));
    EXPECT_EQ(log->GetLineId(), 7);
}

TEST_F(LogWriter, FailedRotationKeepsWritingAndRetriesOnTheNextLine) {
    // A directory in the place of the "-1.csv" file can be neither deleted nor replaced.
    fs::create_directories(dir + "/PiraSqlLog.csv-1.csv/keep");
    ASSERT_EQ(open(0x21, 0, 200, 2), 0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(log->Log(100, 1, "A", "L", i, "", "m"), 0);
    fs::remove_all(dir + "/PiraSqlLog.csv-1.csv");
    EXPECT_EQ(log->Log(100, 1, "A", "L", 4, "", "m"), 0);
    log->Close();
    EXPECT_EQ(readLines(dir + "/PiraSqlLog.csv-1.csv"),
              (std::vector<std::string>{"100;A;L;1;;m", "100;A;L;2;;m", "100;A;L;3;;m"}));
    EXPECT_EQ(readLines(dir + "/PiraSqlLog.csv"), (std::vector<std::string>{"100;A;L;4;;m"}));
}

TEST_F(LogWriter, RotationWithoutMemoryStillWritesTitleAndLine) {
    ASSERT_EQ(open(0x2F0021 & ~0x100000, 0, 200, 2), 0);
    log->Log(100, 1, "A", "L", 1, "", "m");
    bool escaped = false;
    int r = -1;
    gFailAllocations = true;
    try {
        r = log->Log(100, 1, "A", "L", 2, "", "m");  // rotates
    } catch (...) {
        escaped = true;
    }
    gFailAllocations = false;
    EXPECT_FALSE(escaped);
    EXPECT_EQ(r, 0);
    log->Close();
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0],
              "logID;Date;gCounter(h:m:s.mmm'uuu);Profiler(h:m:s.mmm'uuu);Level;Argument;CodeLocation;intValue;"
              "strValue;Message");
    EXPECT_TRUE(std::regex_match(l[1], std::regex("2;" + kDate + ";" + kTime + R"(;\(1\) )" + kTime + ";100;A;L;2;;m")))
        << l[1];
}

TEST_F(LogWriter, PurgeDeletesOnlyOldLogFilesWithTheLogExtension) {
    // Birth times cannot be set, so the files are aged by their modification time.
    platform::setCreationTimeFromModification(true);
    auto age = [](const std::string& p, int days) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
    };
    const char* old = "PiraSqlLog_20090101000000_7.csv";
    const char* recent = "PiraSqlLog_20090102000000_7.csv";
    for (const char* name : {old, recent, "PiraSqlLog_7.txt", "important.csv"}) std::ofstream(dir + "/" + name) << "x";
    fs::create_directory(dir + "/PiraSqlLog_8.csv");
    age(dir + "/" + old, 30);
    age(dir + "/" + recent, 20);
    age(dir + "/PiraSqlLog_7.txt", 30);
    age(dir + "/important.csv", 30);
#if defined(_WIN32)
    // The C run-time cannot set a directory's times there; the young directory still must stay.
    std::error_code ignored;
    fs::last_write_time(dir + "/PiraSqlLog_8.csv", fs::file_time_type::clock::now() - std::chrono::hours(24 * 30),
                        ignored);
#else
    age(dir + "/PiraSqlLog_8.csv", 30);
#endif
    ASSERT_EQ(open(0x11, 0, 200, 1000, 50, 21), 0);
    log->Close();
    EXPECT_FALSE(fs::exists(dir + "/" + old));
    for (const char* kept : {recent, "PiraSqlLog_7.txt", "important.csv", "PiraSqlLog_8.csv", "PiraSqlLog.csv"})
        EXPECT_TRUE(fs::exists(dir + "/" + kept)) << kept;

    // A keep time longer than the calendar reaches back deletes nothing, however old.
    std::ofstream(dir + "/PiraSqlErr.csv") << "x";
    age(dir + "/PiraSqlErr.csv", 3000);
    ASSERT_EQ(open(0x11, 0, 200, 1000, 50, INT32_MAX), 0);
    platform::setCreationTimeFromModification(false);
    log->Close();
    for (const char* kept : {recent, "PiraSqlErr.csv", "PiraSqlLog.csv"})
        EXPECT_TRUE(fs::exists(dir + "/" + kept)) << kept;
}

TEST(Stopwatch, RefusesSlotsOutsideZeroToThree) {
    stopwatch::Elapsed e{};
    for (int slot : {-1, 4}) {
        EXPECT_EQ(stopwatch::TimerStart(slot), stopwatch::kBadSlot);
        EXPECT_EQ(stopwatch::TimerMark(slot), stopwatch::kBadSlot);
        EXPECT_EQ(stopwatch::TimerLap(slot), stopwatch::kBadSlot);
        EXPECT_EQ(stopwatch::TimerElapsed(slot, e), stopwatch::kBadSlot);
    }
    EXPECT_EQ(stopwatch::TimerResetAll(), stopwatch::kOk);
    EXPECT_EQ(stopwatch::TimerStart(3), stopwatch::kOk);
    EXPECT_EQ(stopwatch::TimerElapsed(3, e), stopwatch::kOk);
    EXPECT_EQ(e.hours, 0);
    EXPECT_EQ(e.minutes, 0);
}

}  // namespace
