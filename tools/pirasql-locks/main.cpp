// pirasql-locks: lists the record and table locks of a database and, with --remove-stale,
// removes the locks whose server thread has ended (a client that was killed or lost its
// connection without releasing them).
//
//   pirasql-locks --server HOST[:PORT][,HOST:PORT...] --schema NAME --user NAME
//                 [--password-file FILE] [--remove-stale]
//
// On a Galera cluster each lock is judged by the process list of the node that ran its owner's
// connection, which the lock row names. The tool asks only nodes of the same cluster (the
// cluster's own list of client addresses) or nodes given with --server; a lock of any other
// node is shown as unknown and never removed.
//
// The password comes from the first line of --password-file, else from PIRASQL_PASSWORD; it is
// never taken from the command line, where other users could read it.
// Exit status: 0 done, 1 usage, 2 connection or statement failure, 3 removal refused.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/SqlForAbal.h"
#include "backend/factory.h"
#include "frame/errors.h"
#include "locks/stalelocks.h"
#include "platform/platform.h"
#include "util/strutil.h"

namespace {

int usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: pirasql-locks --server HOST[:PORT] --schema NAME --user NAME [--password-file FILE] "
                 "[--remove-stale]\n(password: first line of FILE, else the PIRASQL_PASSWORD variable)\n",
                 message);
    return 1;
}

// Keys may hold any byte: shown printable, the rest as \xNN, so a line stays one line.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The other nodes of a cluster, each asked over a connection of its own.
class NodeJudge {
public:
    NodeJudge(SqlForAbal& main, const std::string& serverArg, std::string schema, std::string user,
              std::string password)
        : schema_(std::move(schema)), user_(std::move(user)), password_(std::move(password)) {
        allowed_ = splitTrimmed(serverArg, ',');
        std::string members;
        if (main.dbQueryStringResult(-1,
                                     "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                                     "VARIABLE_NAME = 'WSREP_INCOMING_ADDRESSES'",
                                     members) == 0)
            for (const std::string& n : splitTrimmed(members, ',')) allowed_.push_back(n);
    }

    int operator()(const std::string& node, const std::string& thread) {
        if (thread.empty() || thread.find_first_not_of("0123456789") != std::string::npos) return -1;
        if (std::find(allowed_.begin(), allowed_.end(), node) == allowed_.end()) return -1;
        auto it = nodes_.find(node);
        if (it == nodes_.end()) {
            std::unique_ptr<SqlForAbal> b(createBackend(kDbTypeMySql));
            if (b && b->initCaches(100, false) == 0 &&
                b->init(node.c_str(), schema_.c_str(), user_.c_str(), password_.c_str()) == 0 && b->stato == 0) {
                it = nodes_.emplace(node, std::move(b)).first;
            } else {
                std::fprintf(stderr, "pirasql-locks: node %s cannot be asked: its locks are left alone\n",
                             node.c_str());
                it = nodes_.emplace(node, nullptr).first;
            }
        }
        if (!it->second) return -1;
        std::string count;
        if (it->second->dbQueryStringResult(
                -1, ("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + thread).c_str(), count) != 0)
            return -1;
        return count == "0" ? 0 : 1;
    }

private:
    std::string schema_, user_, password_;
    std::vector<std::string> allowed_;
    std::map<std::string, std::unique_ptr<SqlForAbal>> nodes_;
};

void printRow(const char* prefix, const stalelocks::LockRow& r) {
    std::printf("%s%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", prefix, r.isRecord ? "record" : "table",
                printable(r.table).c_str(), printable(r.key).c_str(), printable(r.computer).c_str(), r.pid.c_str(),
                printable(r.applicationUser).c_str(), r.serverThread.c_str(), r.time.c_str(),
                r.stale ? "stale" : (r.unknown ? "unknown" : "live"));
}

int failed(const char* what, int32_t code) {
    std::fprintf(stderr, "pirasql-locks: %s failed: %d %s\n", what, code, errorText(code));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, schema, user, passwordFile;
    bool remove = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--remove-stale") {
            remove = true;
        } else if (arg == "--server" || arg == "--schema" || arg == "--user" || arg == "--password-file") {
            std::string& into = arg == "--server"   ? server
                                : arg == "--schema" ? schema
                                : arg == "--user"   ? user
                                                    : passwordFile;
            if (!next(into)) return usage(("missing value after " + arg).c_str());
        } else if (arg == "--help" || arg == "-h") {
            return usage("lists record and table locks; --remove-stale removes those of ended server threads");
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (server.empty() || schema.empty() || user.empty()) return usage("--server, --schema and --user are needed");

    std::string password = platform::environmentVariable("PIRASQL_PASSWORD");
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        if (!in) return usage(("cannot read " + passwordFile).c_str());
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') password.pop_back();
    }

    std::unique_ptr<SqlForAbal> backend(createBackend(kDbTypeMySql));
    if (!backend) return failed("start", 5558);
    int32_t rc = backend->initCaches(100, false);
    if (rc != 0) return failed("start", rc);
    rc = backend->init(server.c_str(), schema.c_str(), user.c_str(), password.c_str());
    if (rc != 0 && backend->stato != 0) return failed("connection", rc);

    NodeJudge judge(*backend, server, schema, user, password);
    stalelocks::NodeThreadCheck askNode = [&](const std::string& node, const std::string& thread) {
        return judge(node, thread);
    };
    std::vector<stalelocks::LockRow> rows;
    rc = stalelocks::listLocks(*backend, rows, askNode);
    if (rc != 0) return failed("listing the locks", rc);
    std::printf("KIND\tTABLE\tKEY\tCOMPUTER\tPID\tAPPLICATION_USER\tSERVER_THREAD\tTIME\tSTATE\n");
    for (const auto& r : rows) printRow("", r);
    if (!remove) return 0;

    rc = stalelocks::checkProcessPrivilege(*backend);
    if (rc == 1) {
        std::fprintf(stderr,
                     "pirasql-locks: not removing anything: user %s lacks the PROCESS privilege, so the server's "
                     "process list hides other accounts' threads and their live locks would look stale\n",
                     user.c_str());
        return 3;
    }
    if (rc != 0) return failed("reading the privileges", rc);
    std::vector<stalelocks::LockRow> removed;
    rc = stalelocks::removeStaleLocks(*backend, removed, askNode);
    for (const auto& r : removed) printRow("removed\t", r);
    std::printf("removed %zu stale lock(s)\n", removed.size());
    if (rc != 0) return failed("removing a stale lock", rc);
    return 0;
}
