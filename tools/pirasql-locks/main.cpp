// pirasql-locks: lists the record and table locks of a database and, with --remove-stale,
// removes the locks whose server thread has ended (a client that was killed or lost its
// connection without releasing them).
//
//   pirasql-locks --server HOST[:PORT] --schema NAME --user NAME [--password-file FILE]
//                 [--remove-stale]
//
// The password comes from the first line of --password-file, else from PIRASQL_PASSWORD; it is
// never taken from the command line, where other users could read it.
// Exit status: 0 done, 1 usage, 2 connection or statement failure, 3 removal refused.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/SqlForAbal.h"
#include "backend/factory.h"
#include "frame/errors.h"
#include "locks/stalelocks.h"
#include "platform/platform.h"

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

void printRow(const char* prefix, const stalelocks::LockRow& r) {
    std::printf("%s%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", prefix, r.isRecord ? "record" : "table",
                printable(r.table).c_str(), printable(r.key).c_str(), printable(r.computer).c_str(), r.pid.c_str(),
                printable(r.applicationUser).c_str(), r.serverThread.c_str(), r.time.c_str(),
                r.stale ? "stale" : "live");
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

    std::vector<stalelocks::LockRow> rows;
    rc = stalelocks::listLocks(*backend, rows);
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
    rc = stalelocks::removeStaleLocks(*backend, removed);
    for (const auto& r : removed) printRow("removed\t", r);
    std::printf("removed %zu stale lock(s)\n", removed.size());
    if (rc != 0) return failed("removing a stale lock", rc);
    return 0;
}
