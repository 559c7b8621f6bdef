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

}  // namespace testsupport
