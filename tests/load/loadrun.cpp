/*
 * Prepares the shared table and its counters, starts load_worker processes with posix_spawn,
 * collects their exit statuses and checks their logs and the server's rows against the run's
 * invariants. A run is used in order: prepare, then a Run (which removes old logs), then
 * startVictim and start, killVictim, victimLockRemovedFrom, wait and check. wait fills statuses_,
 * which check reads, and sets each pid to -1 so the destructor kills only workers not yet reaped.
 * victimReleased_ closes the lock interval the victim's log leaves open; until it is set, that
 * interval runs to the end of time.
 */
#include "loadrun.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "pirasql.h"

// posix_spawn passes this process's environment to each worker, so the password that spawn puts
// there with setenv reaches it.
extern char** environ;

namespace loadrun {

namespace {

constexpr int kKeyLength = 8;
constexpr int kDataLength = 40;
// Ten seconds in nanoseconds; a call that takes this long or longer is reported as a problem.
constexpr int64_t kSlowNs = 10'000'000'000;

// Records come back padded with blanks, and logged data is padded to 40 characters, so both sides
// are cut the same way before they are compared.
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The same form the worker uses, e.g. 3 gives "HOT00003", so log keys and server keys match.
std::string hotKey(int n) {
    char key[16];
    std::snprintf(key, sizeof key, "HOT%05d", n);
    return key;
}

std::string logPath(const Config& c, int id) { return c.logDir + "/worker-" + std::to_string(id) + ".log"; }

std::vector<Event> readLog(const std::string& path, int worker) {
    std::vector<Event> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> part;
        std::stringstream s(line);
        for (std::string p; std::getline(s, p, '\t');) part.push_back(p);
        if (part.size() < 5) continue;  // a line cut by a kill
        // getline yields no field after a trailing tab, so a line with an empty data part has only
        // five fields; resizing gives it an empty data part.
        part.resize(6);
        Event e;
        e.worker = worker;
        e.t0 = std::atoll(part[0].c_str());
        e.t1 = std::atoll(part[1].c_str());
        e.op = part[2];
        e.key = part[3];
        e.rc = std::atoi(part[4].c_str());
        e.data = part[5];
        out.push_back(e);
    }
    return out;
}

// Rows of a two-column statement as key -> value, trailing blanks cut.
std::map<std::string, std::string> rows(MYSQL* conn, const std::string& sql, std::string& error) {
    std::map<std::string, std::string> out;
    if (mysql_query(conn, sql.c_str()) != 0) {
        error = mysql_error(conn);
        return out;
    }
    MYSQL_RES* r = mysql_store_result(conn);
    // A statement without a result set gives an empty map and leaves error untouched.
    if (!r) return out;
    while (MYSQL_ROW row = mysql_fetch_row(r)) out[rtrim(row[0] ? row[0] : "")] = rtrim(row[1] ? row[1] : "");
    mysql_free_result(r);
    return out;
}

// A write the server refused, reported with the write's own code: true only if the record is
// as it was, which the record checks hold.
bool refusedWrite(const Event& e) {
    return (e.op == "append" && e.rc == 5003) || (e.op == "update" && e.rc == 5007) ||
           (e.op == "delete" && e.rc == 5004);
}

// A lock may also return 5115 and the moves 48 or 64. An append tagged "again" repeats a key the
// worker already holds and must return 5008. check tests refusedWrite first, so such an append
// returning 5003 is counted as refused, not as a problem.
bool expected(const Event& e) {
    const std::string& op = e.op;
    if (op == "lock") return e.rc == 0 || e.rc == 5115;
    if (op == "down") return e.rc == 0 || e.rc == 48;
    if (op == "up") return e.rc == 0 || e.rc == 64;
    if (op == "append" && e.data.find("again") != std::string::npos) return e.rc == 5008;
    return e.rc == 0;
}

}  // namespace

// A failed query, no row and a NULL value all give "", so callers cannot tell these apart.
std::string scalar(MYSQL* conn, const std::string& sql) {
    std::string value;
    if (mysql_query(conn, sql.c_str()) != 0) return "";
    if (MYSQL_RES* r = mysql_store_result(conn)) {
        if (MYSQL_ROW row = mysql_fetch_row(r)) value = row[0] ? row[0] : "";
        mysql_free_result(r);
    }
    return value;
}

// CLOCK_MONOTONIC, the clock the workers log with, so the victim's release time can be compared
// with log times.
int64_t Run::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string Report::summary() const {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%lld calls in %.1f s (%.0f calls/s), %lld locks taken, %lld overlaps, %lld increments, %lld lost, "
                  "%lld appends, %lld writes refused, slowest call %.3f s (%s), lock rows left %lld",
                  static_cast<long long>(calls), seconds, callsPerSecond(), static_cast<long long>(locksTaken),
                  static_cast<long long>(overlaps), static_cast<long long>(increments),
                  static_cast<long long>(lostIncrements), static_cast<long long>(appends),
                  static_cast<long long>(refusedWrites),
                  static_cast<double>(slowestNs) / 1e9, slowestCall.c_str(), static_cast<long long>(lockRowsLeft));
    return text;
}

// Works through the first server only. Each failure after Sql_Init goes through finish, so the
// library is closed on every path.
int32_t prepare(const Config& c) {
    int32_t rc =
        Sql_Init(1, c.serverArgs.front().c_str(), c.schema.c_str(), c.user.c_str(), c.password.c_str(), nullptr);
    if (rc != 0) return rc;
    auto finish = [](int32_t code) {
        Sql_Close();
        return code;
    };
    if ((rc = Sql_createLockTables("~~~")) != 0) return finish(rc);
    if ((rc = Sql_QueryNoResult(("DROP TABLE IF EXISTS " + c.table).c_str())) != 0) return finish(rc);
    char noText[] = "";
    const std::string indexes = c.table + "(CODICE)";
    rc = Sql_Create_Table(c.table.c_str(), 1, "CODICE $ 8 1,CONTA $ 10 0,NOTE $ 30 0;", indexes.c_str(),
                          c.table.c_str(), 1, noText, 110);
    if (rc != 0) return finish(rc);
    for (int n = 1; n <= c.hotRecords; ++n) {
        std::string key = hotKey(n) + std::string(2, '\0');
        // Ten digits of counter and 30 blanks fill the CONTA and NOTE columns of the structure
        // above.
        std::string data = "0000000000" + std::string(30, ' ') + std::string(2, '\0');
        if ((rc = Sql_Append_Record(1, key.data(), data.data())) != 0) return finish(rc);
    }
    return finish(Sql_CloseTable(1));
}

// Ids 0 (the victim) to workers are removed, so check never reads a log left by an earlier run; a
// missing file is not an error.
Run::Run(Config config) : config_(std::move(config)) {
    for (int id = 0; id <= config_.workers; ++id) unlink(logPath(config_, id).c_str());
}

// wait sets reaped pids to -1, so only workers still running, e.g. after a failed start, are
// killed here.
Run::~Run() {
    for (pid_t p : workers_)
        if (p > 0) {
            ::kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
    killVictim();
}

// Servers are handed out round-robin: with three servers, worker 4 uses serverArgs[1]. The seed is
// seed*1000+id (seed 1, worker 7: 1007), so each worker is different but a run can be repeated.
pid_t Run::spawn(int id, bool victim, int* out) {
    const std::string server = config_.serverArgs[static_cast<size_t>(id) % config_.serverArgs.size()];
    const std::string idText = std::to_string(id), seconds = std::to_string(config_.seconds),
                      seed = std::to_string(config_.seed * 1000 + static_cast<unsigned>(id)),
                      hot = std::to_string(config_.hotRecords), log = logPath(config_, id);
    std::vector<std::string> args = {
        config_.workerPath, server, config_.schema, config_.user, idText, seconds, seed, hot, config_.table, log};
    if (victim) args.push_back("victim");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("PIRASQL_PEER_PASSWORD", config_.password.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    // Only the victim gets a pipe: the child's standard output becomes its write end, and the
    // child closes the read end.
    if (out && pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, config_.workerPath.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        // The parent closes the write end, so a read returns 0 once the victim dies. If pipe
        // failed, *out is -1 and startVictim returns false.
        if (pipeFds[1] >= 0) close(pipeFds[1]);
        *out = pipeFds[0];
    }
    return pid;
}

// Stops at the first failure; workers already started stay in workers_, where the destructor kills
// them.
bool Run::start() {
    for (int id = 1; id <= config_.workers; ++id) {
        const pid_t p = spawn(id, false, nullptr);
        if (p <= 0) return false;
        workers_.push_back(p);
    }
    return true;
}

bool Run::startVictim() {
    victim_ = spawn(0, true, &victimOut_);
    if (victim_ <= 0 || victimOut_ < 0) return false;
    std::string said;
    const int64_t deadline = now() + 60'000'000'000;
    char c;
    // Reads one byte at a time; a read of 0 or an error, as when the victim has died, ends the
    // wait.
    while (said.find("locked\n") == std::string::npos && now() < deadline) {
        if (read(victimOut_, &c, 1) != 1) break;
        said += c;
    }
    return said.find("locked\n") != std::string::npos;
}

// Both fields are set to -1, so a second call, as from the destructor, does nothing.
void Run::killVictim() {
    if (victim_ > 0) {
        ::kill(victim_, SIGKILL);
        waitpid(victim_, nullptr, 0);
        victim_ = -1;
    }
    if (victimOut_ >= 0) close(victimOut_);
    victimOut_ = -1;
}

bool Run::wait() {
    bool ok = true;
    for (pid_t& p : workers_) {
        int status = 0;
        // A failed waitpid gives status -1, which is reported as a failure. statuses_ follows
        // worker order, so index i is worker i+1 in check.
        if (waitpid(p, &status, 0) != p) status = -1;
        statuses_.push_back(status);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        p = -1;
    }
    return ok;
}

Report Run::check(MYSQL* conn) {
    Report report;
    for (size_t i = 0; i < statuses_.size(); ++i) {
        const int st = statuses_[i];
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            report.problems.push_back("worker " + std::to_string(i + 1) + " ended with status " + std::to_string(st));
    }
    std::vector<std::vector<Event>> logs;
    logs.push_back(readLog(logPath(config_, 0), 0));  // the victim's, when there was one
    for (int id = 1; id <= config_.workers; ++id) logs.push_back(readLog(logPath(config_, id), id));

    int64_t first = INT64_MAX, last = 0;
    // Lock intervals per key: from the lock's return to the start of the call that released it.
    std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> held;
    std::map<std::string, int64_t> incrementsOf;
    for (const auto& log : logs) {
        // Per log, because an unlock or close only releases the locks of the client that made it.
        std::map<std::string, int64_t> open;  // key -> end of its lock call
        // Key to the data last written with success; what the server must hold at the end.
        std::map<std::string, std::string> own;
        std::set<std::string> refused;
        for (const Event& e : log) {
            ++report.calls;
            first = std::min(first, e.t0);
            last = std::max(last, e.t1);
            if (e.t1 - e.t0 > report.slowestNs) {
                report.slowestNs = e.t1 - e.t0;
                report.slowestCall = e.op + " " + e.key + " -> " + std::to_string(e.rc);
            }
            if (e.t1 - e.t0 >= kSlowNs)
                report.problems.push_back("worker " + std::to_string(e.worker) + ": " + e.op + " " + e.key + " took " +
                                          std::to_string((e.t1 - e.t0) / 1000000) + " ms");
            // A refused write is counted but not reported; the record checks below still show
            // whether it changed anything.
            if (refusedWrite(e))
                ++report.refusedWrites;
            else if (!expected(e))
                report.problems.push_back("worker " + std::to_string(e.worker) + ": " + e.op + " " + e.key +
                                          " returned " + std::to_string(e.rc));
            const bool hot = e.key.rfind("HOT", 0) == 0;
            if (e.op == "lock" && e.rc == 0) {
                ++report.locksTaken;
                open[e.key] = e.t1;
            } else if ((e.op == "unlock" || e.op == "close") && !open.empty()) {
                for (const auto& [key, from] : open) held[key].push_back({from, e.t0});
                open.clear();
            } else if (e.op == "update" && hot && e.rc == 0) {
                ++incrementsOf[e.key];
                ++report.increments;
            } else if (!hot && (e.op == "append" || e.op == "update" || e.op == "delete")) {
                if (e.op == "append" && e.rc == 0) ++report.appends;
                if (e.rc != 0) {
                    // A refused append of a key the client never had is noted, so a record left on
                    // the server for that key is reported as refused rather than deleted.
                    if (e.op == "append" && !own.count(e.key)) refused.insert(e.key);
                    continue;
                }
                if (e.op == "delete")
                    own.erase(e.key);
                else
                    own[e.key] = rtrim(e.data);
            }
        }
        // A lock still open at the end of a log: the victim's, held until somebody removed it.
        for (const auto& [key, from] : open) held[key].push_back({from, victimReleased_});
        // The victim writes no records of its own, so its log gets only the lock checks.
        if (log.empty() || log.front().worker == 0) continue;
        // The client's own records as the server holds them.
        char prefix[8];
        // Worker 7 gives "W07", the prefix of the keys the worker makes with ownKey.
        std::snprintf(prefix, sizeof prefix, "W%02d", log.front().worker);
        std::string error;
        const auto onServer = rows(
            conn, "SELECT CODICE, CONCAT(CONTA, NOTE) FROM " + config_.table + " WHERE CODICE LIKE '" + prefix + "%'",
            error);
        if (!error.empty()) report.problems.push_back("reading the records: " + error);
        // Every record last written with success must be on the server with the same data.
        for (const auto& [key, data] : own) {
            auto it = onServer.find(key);
            if (it == onServer.end())
                report.problems.push_back("worker " + std::to_string(log.front().worker) + ": record " + key +
                                          " written but not on the server");
            else if (rtrim(it->second) != data)
                report.problems.push_back("worker " + std::to_string(log.front().worker) + ": record " + key +
                                          " holds '" + it->second + "', last written '" + data + "'");
        }
        // Any record with the client's prefix that is not in own was refused or deleted and must
        // not be there.
        for (const auto& [key, data] : onServer)
            if (!own.count(key))
                report.problems.push_back("worker " + std::to_string(log.front().worker) + ": record " + key +
                                          (refused.count(key) ? " refused" : " deleted") + " but on the server");
    }
    report.seconds = last > first ? static_cast<double>(last - first) / 1e9 : 0;

    // After sorting by start, an interval that begins before the previous one ends is an overlap:
    // (100,200) and (150,300) give one.
    for (auto& [key, intervals] : held) {
        std::sort(intervals.begin(), intervals.end());
        for (size_t i = 1; i < intervals.size(); ++i) {
            if (intervals[i].first < intervals[i - 1].second) {
                ++report.overlaps;
                report.problems.push_back("lock " + key + " held by two clients at once");
            }
        }
    }
    std::string error;
    const auto counters = rows(conn, "SELECT CODICE, CONTA FROM " + config_.table + " WHERE CODICE LIKE 'HOT%'", error);
    if (!error.empty()) report.problems.push_back("reading the counters: " + error);
    for (int n = 1; n <= config_.hotRecords; ++n) {
        const std::string key = hotKey(n);
        auto it = counters.find(key);
        // A missing counter reads as -1 and can never equal a count of increments.
        const int64_t onServer = it == counters.end() ? -1 : std::atoll(it->second.c_str());
        const int64_t wanted = incrementsOf[key];
        if (onServer != wanted) {
            // Only a shortfall counts as lost; a counter above the count is still reported as a
            // problem.
            if (onServer < wanted) report.lostIncrements += wanted - onServer;
            report.problems.push_back("counter " + key + " is " + std::to_string(onServer) + " after " +
                                      std::to_string(wanted) + " increments");
        }
    }
    const std::string left = scalar(conn, "SELECT COUNT(*) FROM LockRecord");
    // -1 when the count could not be read, which is reported like any other nonzero count.
    report.lockRowsLeft = left.empty() ? -1 : std::atoll(left.c_str());
    if (report.lockRowsLeft != 0)
        report.problems.push_back(std::to_string(report.lockRowsLeft) + " lock rows left after every client closed");
    return report;
}

}  // namespace loadrun
