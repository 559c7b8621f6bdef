// The begin/end protocol around the exports, seen in the trace file, with an instance whose
// connection failed (no server needed: port 1 on loopback refuses at once).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "frame/state.h"
#include "log/log2File.h"
#include "pirasql.h"
#include "platform/platform.h"
#include "testsupport.h"

// Allocation can be made to fail for the whole program, to show what the exports do when memory
// runs out. Every form of new and delete is replaced, so the sanitizer sees matching pairs.
namespace {
// Relaxed ordering is enough here, because the flag only gates whether allocate throws and guards
// no other data.
std::atomic<bool> gFailAllocations{false};
// Zero-size requests become one byte because malloc(0) may return null, which would look like
// failure, and operator new must return a usable pointer.
void* allocate(std::size_t n) {
    if (gFailAllocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow forms turn every failure, including the forced one, into a null return instead of an
// exception.
void* allocateNoThrow(std::size_t n) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

// All forms of new and delete go through malloc and free, so the forced failure reaches every
// allocation in the program.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateNoThrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Splits a trace line on every semicolon and keeps empty fields, so "a;;b" gives three columns and
// a trailing ';' gives an empty last column.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t e = line.find(';', pos);
        out.push_back(line.substr(pos, e == std::string::npos ? std::string::npos : e - pos));
        if (e == std::string::npos) return out;
        pos = e + 1;
    }
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        // The Log tree is removed first, so the file read later holds only this test's lines.
        testsupport::removeTree("Log");
        // Logging on, flushed per line, profiler column, every level.
        testsupport::writeRegistry({"\"SqlLogFlags\"=dword:00080029", "\"SqlLogLevel\"=dword:00000000"});
        // Port 1 on loopback refuses the connection at once, so Sql_Init returns 5107 but still
        // leaves an instance and an open trace log whose file name is kept.
        ASSERT_EQ(Sql_Init(1, "127.0.0.1:1", "pirasql_none", "nobody", "", nullptr), 5107);
        ASSERT_NE(gTraceLog, nullptr);
        ASSERT_NE(gTraceLog->GetFileName(), nullptr);
        file_ = gTraceLog->GetFileName();
    }
    // Sql_Close runs after every test, so each test starts Sql_Init from no instance.
    void TearDown() override { Sql_Close(); }

    // Lines (as columns) whose code location is loc.
    std::vector<std::vector<std::string>> linesAt(const std::string& loc) {
        std::vector<std::vector<std::string>> out;
        for (const auto& l : testsupport::readLines(file_)) {
            auto cols = split(l);
            // Column 3 holds the code location, and lines with fewer than seven columns are
            // skipped, so the column indexes used by the tests always exist.
            if (cols.size() >= 7 && cols[3] == loc) out.push_back(cols);
        }
        return out;
    }
    std::string file_;
};

}  // namespace

TEST_F(Frame, FailedConnectionLeavesAnInstanceThatIsNotInitialised) {
    // After the failed connection the state is 1, not 5104, so an instance exists.
    EXPECT_EQ(Sql_get_stato(), 1);
    int16_t dbt = 9;
    // Sql_DbInfo answers -1 and leaves dbt at its starting value 9.
    EXPECT_EQ(Sql_DbInfo(&dbt, nullptr, 0, nullptr, nullptr), -1);
    EXPECT_EQ(dbt, 9);
    EXPECT_EQ(Sql_GetLastErrorDesc(), nullptr);
    // The instance passes the frame's test; the operation refuses on its own.
    EXPECT_EQ(Sql_GetLastErrorNumber(3), 5104);
    // Begin lines carry the export's name prefixed with 'b' at level 901, and end lines carry it
    // prefixed with 'e' at level 900.
    auto begin = linesAt("bSql_GetLastErrorNumber");
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(begin[0][1], "901");
    EXPECT_EQ(begin[0][2], "ZEMOK");
    EXPECT_EQ(begin[0][4], "3");
    // A null string value is traced as "(null)".
    EXPECT_EQ(begin[0][5], "(null)");
    EXPECT_EQ(begin[0][6], "numLogico=3");
    auto end = linesAt("eSql_GetLastErrorNumber");
    ASSERT_EQ(end.size(), 1u);
    // Unlike the end line of Sql_Fetch, this message does not put quotes around the text.
    EXPECT_EQ(end[0][6], "returned=(5104)Sql not initialized yet");
}

TEST_F(Frame, BeginAndEndLinesCarryTheSameValuesAndTheCallsDuration) {
    EXPECT_EQ(Sql_Fetch(7), 5104);
    auto begin = linesAt("bSql_Fetch");
    auto end = linesAt("eSql_Fetch");
    ASSERT_EQ(begin.size(), 1u);
    ASSERT_EQ(end.size(), 1u);
    // Columns: Profiler;Level;Argument;CodeLocation;intValue;strValue;Message
    EXPECT_EQ(begin[0][0], "(0) Counter=0");
    EXPECT_EQ(begin[0][1], "901");
    EXPECT_EQ(begin[0][6], "numLogico=7");
    EXPECT_EQ(end[0][1], "900");
    EXPECT_EQ(end[0][4], begin[0][4]);
    EXPECT_EQ(end[0][5], begin[0][5]);
    EXPECT_EQ(end[0][6], "returned=(5104)'Sql not initialized yet'");
    // The end line's profiler column starts with "(1) 0:00:", followed by the call's duration.
    EXPECT_EQ(end[0][0].rfind("(1) 0:00:", 0), 0u) << end[0][0];
}

TEST_F(Frame, StatementExportsTraceTheStatementAsTheMessage) {
    Sql_QueryNoResult("DELETE FROM t");
    auto begin = linesAt("bSql_QueryNoResult");
    ASSERT_EQ(begin.size(), 1u);
    // Statement exports trace -1 and an empty string value, and the statement itself goes in the
    // message column.
    EXPECT_EQ(begin[0][4], "-1");
    EXPECT_EQ(begin[0][5], "");
    EXPECT_EQ(begin[0][6], "DELETE FROM t");
}

// TearDown calls Sql_Close again afterwards, when no instance remains.
TEST_F(Frame, SqlCloseWritesItsLineAndReleasesEverything) {
    Sql_Close();
    // Sql_Close writes one line, under its plain name without a b or e prefix.
    auto close = linesAt("Sql_Close");
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0][1], "900");
    // After close the backend and the trace log globals are null and the configured level is back
    // to -1.
    EXPECT_EQ(gBackend, nullptr);
    EXPECT_EQ(gTraceLog, nullptr);
    EXPECT_EQ(gConfiguredLogLevel, -1);
    EXPECT_EQ(Sql_get_stato(), 5104);
}

// With memory exhausted the frame still returns a result code: no exception crosses an export,
// and a trace line that cannot be made never changes the result.
TEST_F(Frame, NoExceptionEscapesWhenMemoryRunsOut) {
    // The 200 characters make the statement too long for any small-string buffer, so copying or
    // tracing it needs the heap.
    const std::string sql = "SELECT '" + std::string(200, 'x') + "'";
    int32_t scalar = 0;
    char buf[32];
    int16_t dbt = 0;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;  // as without the shortage; 5558 is accepted too
    };
    const Case cases[] = {
        {"Sql_get_stato", [] { return Sql_get_stato(); }, 1},
        {"Sql_Query", [&] { return Sql_Query(5, sql.c_str()); }, 5104},
        {"Sql_Fetch", [] { return Sql_Fetch(7); }, 5104},
        {"Sql_GetLastErrorNumber", [] { return Sql_GetLastErrorNumber(3); }, 5104},
        {"Sql_QueryNoResult", [&] { return Sql_QueryNoResult(sql.c_str()); }, 5107},
        {"Sql_QueryScalarResult", [&] { return Sql_QueryScalarResult(sql.c_str(), &scalar); }, 5107},
        {"Sql_GetServerDateTime", [&] { return Sql_GetServerDateTime(buf, sizeof buf); }, 5107},
        {"Sql_QueryCacheStatus", [] { return Sql_QueryCacheStatus(3); }, 0},
        {"Sql_MiniOpen", [&] { return Sql_MiniOpen(9, sql.c_str()); }, 0},
        {"Sql_MiniClose", [] { return Sql_MiniClose(9); }, 5112},
        {"Sql_CloseTable", [] { return Sql_CloseTable(9); }, 5108},
        {"Sql_DbInfo", [&] { return Sql_DbInfo(&dbt, buf, sizeof buf, nullptr, nullptr); }, -1},
        {"Sql_QueryCacheRead", [] { return Sql_QueryCacheRead(0) ? 1 : 0; }, 0},
        {"Sql_TestConnection", [] { return Sql_TestConnection(); }, 0},
    };
    for (const auto& c : cases) {
        int32_t r = 0;
        bool escaped = false;
        // Allocations fail only during the call itself, so the test framework's own checks can
        // still allocate.
        gFailAllocations = true;
        try {
            r = c.call();
        } catch (...) {
            escaped = true;
        }
        gFailAllocations = false;
        EXPECT_FALSE(escaped) << c.name;
        // A call that escaped already fails the check before, so this check judges the result only
        // when the call returned; 5558 is also accepted.
        EXPECT_TRUE(escaped || r == c.result || r == 5558) << c.name << " returned " << r;
    }
}

// Unloading the library after Sql_Init releases the instance and the log without a line.
TEST(Unload, DetachReleasesWithoutWritingALine) {
    // Starts without a Log tree, so exactly one log file can be found after init.
    testsupport::removeTree("Log");
    testsupport::writeRegistry({"\"SqlLogFlags\"=dword:00000029", "\"SqlLogLevel\"=dword:00000000"});
    void* lib = platform::loadLibrary(PIRASQL_SO_PATH);
    ASSERT_NE(lib, nullptr) << platform::libraryError();
    using InitFn = int32_t(PIRASQL_CALL*)(int32_t, const char*, const char*, const char*, const char*, const char*);
#if defined(_WIN32)
    const char* initName = "_Sql_Init@24";  // as the callers bind it
#else
    const char* initName = "Sql_Init";
#endif
    // The symbol is looked up by name after a runtime load, so the library stays loaded until
    // unloadLibrary.
    auto init = reinterpret_cast<InitFn>(platform::librarySymbol(lib, initName));
    ASSERT_NE(init, nullptr);
    // The last argument "unload" shows up as the prefix of the log file's name, which the search
    // just below relies on.
    EXPECT_EQ(init(1, "127.0.0.1:1", "pirasql_none", "nobody", "", "unload"), 5107);
    auto files = testsupport::filesIn("Log", "unload_PiraSqlLog");
    ASSERT_EQ(files.size(), 1u);
    // The line count taken just after init is compared with the count after unloading.
    size_t before = testsupport::readLines(files[0]).size();
    EXPECT_GT(before, 0u);
    ASSERT_TRUE(platform::unloadLibrary(lib));
    // The same count after unloading means the detach released everything without writing a line.
    EXPECT_EQ(testsupport::readLines(files[0]).size(), before);
}
