// A load run: several client processes (load_worker) working through the library on one shared
// table at the same time, each logging every call it made, and the checks that hold the run's
// invariants against the server afterwards:
//   - no two clients ever hold one record lock at the same time (from a Sql_LockRecord that
//     returned 0 to the start of the Sql_UnLockRecord or close that released it);
//   - every shared counter equals the number of increments whose update returned 0;
//   - every client's own records on the server are exactly what its successful appends, updates
//     and deletes left, and nothing that was refused is there;
//   - no call returned a code it should not have, and none took 10 seconds or more (a write
//     refused with its own error code is counted apart: what it left is checked like the rest);
//   - no lock row is left once every client has closed.
// Log lines: start and end in monotonic nanoseconds, call, key, result code, data, by tabs.
#pragma once

#include <mysql.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loadrun {

struct Config {
    std::string workerPath;               // the load_worker program
    std::vector<std::string> serverArgs;  // worker i connects with serverArgs[i % size]
    std::string schema, user, password;   // the password reaches workers in their environment
    std::string table = "LOADT";
    std::string logDir;  // worker-N.log files go here
    int workers = 16;
    double seconds = 20;
    int hotRecords = 4;
    unsigned seed = 1;
};

struct Event {
    int worker = 0;
    int64_t t0 = 0, t1 = 0;
    std::string op, key;
    int32_t rc = 0;
    std::string data;
};

struct Report {
    int64_t calls = 0;
    double seconds = 0;
    int64_t locksTaken = 0;
    int64_t overlaps = 0;
    int64_t increments = 0;
    int64_t lostIncrements = 0;
    int64_t appends = 0;        // appends that returned 0
    int64_t refusedWrites = 0;  // appends, updates and deletes refused with their own error code
    int64_t slowestNs = 0;
    std::string slowestCall;
    int64_t lockRowsLeft = -1;
    std::vector<std::string> problems;  // every broken invariant, one text each
    double callsPerSecond() const { return seconds > 0 ? static_cast<double>(calls) / seconds : 0; }
    std::string summary() const;
};

// The shared table with its hot records (counters at 0), made afresh through the library; the
// lock tables are created afresh too. 0 or the failing call's code.
int32_t prepare(const Config& config);

class Run {
public:
    // Logs of an earlier run in the same directory are removed.
    explicit Run(Config config);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Starts every worker; false when one could not be started.
    bool start();
    // Starts a victim client (worker id 0) and waits until it says it holds the lock of the first
    // shared record; false when it does not within a minute.
    bool startVictim();
    // Kills the victim as a crash would; its lock row stays behind.
    void killVictim();
    // Marks the moment from which the victim's lock may have been removed by somebody else.
    void victimLockRemovedFrom(int64_t when) { victimReleased_ = when; }
    // Waits for every worker; false when one ended other than with status 0.
    bool wait();
    // Reads the logs and checks the invariants against the server through conn.
    Report check(MYSQL* conn);

    static int64_t now();

private:
    pid_t spawn(int id, bool victim, int* out);
    Config config_;
    std::vector<pid_t> workers_;
    std::vector<int> statuses_;
    pid_t victim_ = -1;
    int victimOut_ = -1;
    int64_t victimReleased_ = INT64_MAX;
};

// The first column of the first row, "" without one.
std::string scalar(MYSQL* conn, const std::string& sql);

}  // namespace loadrun
