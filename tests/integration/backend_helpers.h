// Small helpers for the back-end integration tests: starting the library on the private server
// with a trace log, and reading what the trace log says.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backend/SqlForAbal.h"
#include "frame/state.h"
#include "pirasql.h"
#include "testsupport.h"

namespace backendtest {

inline testsupport::ServerData server() {
    testsupport::ServerData sd;
    if (!testsupport::serverData(sd)) ADD_FAILURE() << "no private server: start it with scripts/server-start.sh";
    return sd;
}

// Registry with a trace log at the given minimum level, flushed line by line, no rotation
// within a test, plus any extra value lines.
inline void traceRegistry(int level, const std::vector<std::string>& extra = {}) {
    char levelLine[64];
    std::snprintf(levelLine, sizeof levelLine, "\"SqlLogLevel\"=dword:%08x", static_cast<unsigned>(level));
    std::vector<std::string> lines = {"\"SqlLogFlags\"=dword:0003000f", levelLine,
                                      "\"SqlLogSizeLimitLines\"=dword:000f4240"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    testsupport::writeRegistry(lines);
}

// A fresh trace directory for the next Sql_Init in this working directory (not while the
// library runs: its open file would vanish with the directory).
inline void clearTraceFiles() { testsupport::removeTree("Log"); }

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every line of every trace file written so far in dir (the log flushes each line); a peer
// process writes under its working directory's peer/Log.
inline std::vector<std::string> traceLines(const std::string& dir = "Log") {
    std::vector<std::string> all;
    for (const auto& f : testsupport::filesIn(dir, "")) {
        auto lines = testsupport::readLines(f);
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

// Lines written after a mark taken with traceLines().size(); the trace file of a running
// library cannot be removed in between.
inline std::vector<std::string> traceLinesSince(size_t mark) {
    auto all = traceLines();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
}

// Lines ending in ";" + tail, where tail is "level;argument;location;int;str;message".
inline int countLines(const std::vector<std::string>& lines, const std::string& tail) {
    int n = 0;
    std::string t = ";" + tail;
    for (const auto& l : lines)
        if (l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0) ++n;
    return n;
}

inline int countContaining(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace backendtest

// Provided by the sanitizer runtime when the build has one.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace backendtest {

// Heap bytes in use: what a leak test compares before and after.
inline size_t heapInUse() {
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
#if defined(_WIN32)
    // The C run-time's heap, block by block; large blocks are listed too.
    _HEAPINFO hi{};
    size_t used = 0;
    while (_heapwalk(&hi) == _HEAPOK)
        if (hi._useflag == _USEDENTRY) used += hi._size;
    return used;
#else
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;  // large blocks live in their own mappings
#endif
}

// Sql_Init on the private server as the test user.
inline int32_t initLibrary(const std::string& schema = "", const char* prefix = nullptr) {
    testsupport::ServerData sd = server();
    std::string s = sd.serverArg();
    return Sql_Init(1, s.c_str(), (schema.empty() ? sd.schema : schema).c_str(), sd.user.c_str(), sd.password.c_str(),
                    prefix);
}

// A direct connection as the test user to the test schema; closed with the object.
struct Direct {
    MYSQL* m;
    explicit Direct(const std::string& schema = "", bool asRoot = false)
        : m(testsupport::connectDirect(schema.empty() ? server().schema : schema, asRoot)) {}
    ~Direct() {
        if (m) mysql_close(m);
    }
    std::string exec(const std::string& sql) { return testsupport::exec(m, sql); }
    std::string scalar(const std::string& sql) { return testsupport::scalar(m, sql); }
};

// ---- The server's general log: statements as the server received them ----------------------

// A fresh schema for a suite, with the general log on and written to mysql.general_log.
// The schema dropped and created again, empty.
inline void freshSchema(const std::string& schema) {
    Direct root("", true);
    ASSERT_NE(root.m, nullptr);
    ASSERT_EQ(root.exec("DROP DATABASE IF EXISTS " + schema), "");
    ASSERT_EQ(root.exec("CREATE DATABASE " + schema), "");
}

// A clean start for a test of its own schema: the library closed, a fresh trace directory and a
// trace of every level, and the schema dropped and created again, empty.
inline void cleanStart(const std::string& schema) {
    Sql_Close();
    clearTraceFiles();
    traceRegistry(0);
    freshSchema(schema);
}

inline void startLoggedSchema(const std::string& schema) {
    freshSchema(schema);
    if (::testing::Test::HasFatalFailure()) return;
    Direct root("", true);
    ASSERT_EQ(root.exec("SET GLOBAL log_output = 'TABLE'"), "");
    ASSERT_EQ(root.exec("SET GLOBAL general_log = 'ON'"), "");
}

inline void stopLoggedSchema(const std::string& schema) {
    Direct root("", true);
    root.exec("SET GLOBAL general_log = 'OFF'");
    root.exec("DROP DATABASE IF EXISTS " + schema);
}

// Waits (up to ten seconds) until the server has dropped the thread of a killed client.
inline bool threadGone(const std::string& schema, const std::string& thread) {
    for (int i = 0; i < 200; ++i) {
        Direct d(schema);
        if (d.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + thread) == "0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The server's thread id of the library's connection, which a probe on number 99 opens.
inline void libraryThread(std::string& thread) {
    ASSERT_EQ(Sql_MiniOpen(99, "probe"), 0);
    ASSERT_EQ(Sql_Query(99, "SELECT CONNECTION_ID()"), 0);
    ASSERT_EQ(Sql_Fetch(99), 0);
    thread = gBackend->resultColumnValue(99, 0);
    ASSERT_EQ(Sql_MiniClose(99), 0);
}

// The server's clock now, a mark for statementsSince.
inline std::string serverNow() { return Direct("", true).scalar("SELECT NOW(6)"); }

// Statements that thread sent since the mark, oldest first.
inline std::vector<std::string> statementsSince(const std::string& thread, const std::string& mark) {
    Direct root("", true);
    std::vector<std::string> out;
    std::string sql = "SELECT argument FROM mysql.general_log WHERE thread_id = " + thread +
                      " AND command_type = 'Query' AND event_time >= '" + mark + "' ORDER BY event_time";
    if (!root.m || mysql_query(root.m, sql.c_str()) != 0) return out;
    MYSQL_RES* r = mysql_store_result(root.m);
    while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr) out.emplace_back(row[0] ? row[0] : "");
    if (r) mysql_free_result(r);
    return out;
}

}  // namespace backendtest
