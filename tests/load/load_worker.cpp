// One client of the load run: a process that uses the shared library as an application does,
// for a given time, on one table that every client shares, and writes every call it made to a
// log of its own (see loadrun.h for the log's form and what is checked afterwards).
//
//   load_worker SERVER SCHEMA USER ID SECONDS SEED HOT TABLE LOGFILE [victim]
//
// The password comes from PIRASQL_PEER_PASSWORD. Each round is one of:
//   - an increment of the counter of one of HOT shared records, under its record lock:
//     lock, search, read, update with the counter plus one, unlock;
//   - the same on two shared records at once, both locked before either is changed;
//   - an append of a record of the client's own (keys W<ID><SEQ>), now and then again of one it
//     already has (the server must refuse it);
//   - an update or a delete of one of its own records;
//   - a short browse: a search and a few moves down and up;
//   - a lock of one of its own records, then its release.
// A victim takes the lock of the first shared record, says "locked" on standard output and then
// waits to be killed, as a program that dies holding a lock.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pirasql.h"

namespace {

constexpr int kKeyLength = 8;
constexpr int kCounterLength = 10;
constexpr int kNoteLength = 30;
constexpr int kDataLength = kCounterLength + kNoteLength;
constexpr int32_t kNumber = 1;

int64_t now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string padded(const std::string& text, size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

class Worker {
public:
    Worker(int id, FILE* log, unsigned seed) : id_(id), log_(log), random_(seed) {}

    // One line per call: start and end (monotonic nanoseconds), the call, the key, the result,
    // and what the call wrote or read where that matters to the checks.
    template <typename Call>
    int32_t logged(const char* op, const std::string& key, Call&& call, const std::string& extra = "") {
        const int64_t t0 = now();
        const int32_t rc = call();
        const int64_t t1 = now();
        std::fprintf(log_, "%lld\t%lld\t%s\t%s\t%d\t%s\n", static_cast<long long>(t0), static_cast<long long>(t1), op,
                     key.c_str(), rc, extra.c_str());
        return rc;
    }

    int32_t lock(const std::string& key) {
        std::string buffer = padded(key, kKeyLength) + std::string(kDataLength + 2, ' ');
        return logged("lock", key, [&] { return Sql_LockRecord(kNumber, buffer.data()); });
    }
    int32_t unlock(const std::string& key) {
        return logged("unlock", key, [&] { return Sql_UnLockRecord(kNumber); });
    }
    int32_t search(const std::string& key) {
        std::string buffer = padded(key, kKeyLength) + '\0';
        return logged("search", key, [&] { return Sql_Search(kNumber, buffer.data(), 0); });
    }
    // The current record's data part, or "" when it cannot be read.
    std::string read(const std::string& key, int32_t& rc) {
        char record[kKeyLength + 1 + kDataLength + 1] = {};
        rc = Sql_get_record(kNumber, 1, record, sizeof record);
        std::string data = rc == 0 ? std::string(record + kKeyLength + 1, kDataLength) : "";
        logged(
            "read", key, [&] { return rc; }, data);
        return data;
    }
    int32_t write(const char* op, const std::string& key, const std::string& data) {
        std::string k = padded(key, kKeyLength) + std::string(2, '\0');
        std::string d = padded(data, kDataLength) + std::string(2, '\0');
        return logged(
            op, key,
            [&] {
                if (std::strcmp(op, "append") == 0) return Sql_Append_Record(kNumber, k.data(), d.data());
                return Sql_UpdateRecord(kNumber, k.data(), d.data());
            },
            padded(data, kDataLength));
    }
    int32_t remove(const std::string& key) {
        std::string k = padded(key, kKeyLength) + std::string(2, '\0');
        return logged("delete", key, [&] { return Sql_DeleteRecord(kNumber, k.data()); });
    }

    void increment(int hot) {
        char key[16];
        std::snprintf(key, sizeof key, "HOT%05d", hot);
        const int32_t rc = lock(key);
        if (rc != 0) {
            // Somebody else holds it: a short pause, as a program would wait before trying again.
            if (rc == 5115) usleep(static_cast<useconds_t>(random_() % 2000));
            return;
        }
        int32_t readRc = 0;
        std::string data;
        if (search(key) == 0) data = read(key, readRc);
        if (!data.empty() && readRc == 0) {
            const long long counter = std::atoll(data.substr(0, kCounterLength).c_str());
            char counterText[24];
            std::snprintf(counterText, sizeof counterText, "%010lld", counter + 1);
            write("update", key, std::string(counterText) + padded("inc by " + std::to_string(id_), kNoteLength));
        }
        unlock(key);
    }

    // Two shared records at once, as a transfer between two accounts: both locks or neither.
    void transfer(int hotCount) {
        if (hotCount < 2) return;
        const int a = static_cast<int>(random_() % static_cast<unsigned>(hotCount)) + 1;
        const int b = a % hotCount + 1;
        std::string keys[2];
        for (int i = 0; i < 2; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "HOT%05d", i == 0 ? a : b);
            keys[i] = key;
        }
        int locked = 0;
        while (locked < 2 && lock(keys[locked]) == 0) ++locked;
        if (locked == 2) {
            for (const std::string& key : keys) {
                int32_t readRc = 0;
                std::string data;
                if (search(key) == 0) data = read(key, readRc);
                if (data.empty() || readRc != 0) continue;
                const long long counter = std::atoll(data.substr(0, kCounterLength).c_str());
                char counterText[24];
                std::snprintf(counterText, sizeof counterText, "%010lld", counter + 1);
                write("update", key, std::string(counterText) + padded("moved by " + std::to_string(id_), kNoteLength));
            }
        } else {
            usleep(static_cast<useconds_t>(random_() % 2000));
        }
        if (locked > 0) unlock(keys[0]);
    }

    std::string ownKey(int seq) const {
        char key[16];
        std::snprintf(key, sizeof key, "W%02d%05d", id_, seq);
        return key;
    }

    void round(int hotCount) {
        const unsigned pick = random_() % 100;
        if (pick < 40) {
            increment(static_cast<int>(random_() % static_cast<unsigned>(hotCount)) + 1);
        } else if (pick < 50) {
            transfer(hotCount);
        } else if (pick < 65) {
            const std::string key = ownKey(nextSeq_++);
            if (write("append", key, "0000000000v0") == 0) own_.push_back(key);
        } else if (pick < 70 && !own_.empty()) {
            write("append", own_[random_() % own_.size()], "0000000000again");
        } else if (pick < 80 && !own_.empty()) {
            write("update", own_[random_() % own_.size()], "0000000000v" + std::to_string(++version_));
        } else if (pick < 85 && !own_.empty()) {
            const size_t at = random_() % own_.size();
            if (remove(own_[at]) == 0) own_.erase(own_.begin() + static_cast<long>(at));
        } else if (pick < 95) {
            char key[16];
            std::snprintf(key, sizeof key, "HOT%05d",
                          static_cast<int>(random_() % static_cast<unsigned>(hotCount)) + 1);
            if (search(key) != 0) return;
            for (int i = 0; i < 3; ++i) logged("down", "", [] { return Sql_Down(kNumber); });
            logged("up", "", [] { return Sql_Up(kNumber); });
        } else if (!own_.empty()) {
            const std::string key = own_[random_() % own_.size()];
            if (lock(key) == 0) unlock(key);
        }
    }

private:
    int id_;
    FILE* log_;
    std::mt19937 random_;
    std::vector<std::string> own_;
    int nextSeq_ = 1;
    int version_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 10) {
        std::fprintf(stderr, "usage: load_worker SERVER SCHEMA USER ID SECONDS SEED HOT TABLE LOGFILE [victim]\n");
        return 2;
    }
    const int id = std::atoi(argv[4]);
    const double seconds = std::atof(argv[5]);
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10));
    const int hot = std::atoi(argv[7]);
    const char* table = argv[8];
    const bool victim = argc > 10 && std::strcmp(argv[10], "victim") == 0;
    FILE* log = std::fopen(argv[9], "w");
    if (!log) return 2;
    const char* pw = std::getenv("PIRASQL_PEER_PASSWORD");

    Worker w(id, log, seed);
    int32_t rc = w.logged("init", "", [&] { return Sql_Init(1, argv[1], argv[2], argv[3], pw ? pw : "", nullptr); });
    if (rc != 0) return 3;
    const std::string structure = "CODICE $ 8 1,CONTA $ 10 0,NOTE $ 30 0;";
    const std::string indexes = std::string(table) + "(CODICE)";
    rc = w.logged("open", "",
                  [&] { return Sql_OpenTable(table, kNumber, structure.c_str(), indexes.c_str(), table, 0, 2, 1); });
    if (rc != 0) return 3;

    if (victim) {
        while (w.lock("HOT00001") != 0) usleep(1000);
        std::fflush(log);
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;) pause();
    }

    const int64_t end = now() + static_cast<int64_t>(seconds * 1e9);
    while (now() < end) w.round(hot);
    w.logged("close", "", [] { return Sql_CloseTable(kNumber); });
    Sql_Close();
    std::fclose(log);
    return 0;
}
