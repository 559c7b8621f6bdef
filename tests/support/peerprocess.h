// Another client of the library in a process of its own (tests/peer/lock_peer.cpp), driven one
// command line at a time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace testsupport {

class PeerProcess {
public:
    // password: handed over in the environment, never on a command line.
    PeerProcess(const char* program, const std::string& password) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(program), nullptr};
        setenv("PIRASQL_PEER_PASSWORD", password.c_str(), 1);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) {
            ADD_FAILURE() << "cannot start " << program;
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            if (to_) std::fputs("quit\n", to_);
            if (to_) std::fflush(to_);
            waitpid(pid_, nullptr, 0);
        }
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    void send(const std::string& command) {
        std::fputs((command + "\n").c_str(), to_);
        std::fflush(to_);
    }
    std::string line() {
        char buf[8192];
        if (!from_ || !std::fgets(buf, sizeof buf, from_)) return "<no answer>";
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    long answer() {
        std::string s = line();
        return s == "<no answer>" ? -99999 : std::strtol(s.c_str(), nullptr, 10);
    }
    long ask(const std::string& command) {
        send(command);
        return answer();
    }
    // Ends the process without letting it release anything, as a crash would.
    void kill() {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// The same request to two peers, both on their way before either answer is read; exactly one
// may win (answer 0) while the other gets loserCode. Says who won.
struct RaceResult {
    bool aWon, bWon;
};
inline RaceResult race(PeerProcess& a, PeerProcess& b, const std::string& request, long loserCode) {
    a.send(request);
    b.send(request);
    const long ra = a.answer(), rb = b.answer();
    EXPECT_TRUE((ra == 0 && rb == loserCode) || (ra == loserCode && rb == 0)) << request << ": " << ra << " " << rb;
    return {ra == 0, rb == 0};
}

// Output and exit status of one run of the pirasql-locks tool.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs the tool at toolPath on a server and schema as user; the password goes in the
// environment, never on the command line.
inline ToolRun runLockTool(const char* toolPath, const std::string& serverArg, const std::string& schema,
                           const std::string& user, const std::string& password, const std::string& extra) {
    setenv("PIRASQL_PASSWORD", password.c_str(), 1);
    const std::string cmd = std::string(toolPath) + " --server " + serverArg + " --schema " + schema + " --user " +
                            user + " " + extra + " 2>&1";
    ToolRun run;
    FILE* p = popen(cmd.c_str(), "r");
    if (p) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, got);
        const int st = pclose(p);
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    unsetenv("PIRASQL_PASSWORD");
    return run;
}

}  // namespace testsupport
