// A TCP proxy between the library and the private server that injects faults into the
// connection, deterministically, at the statement a test names (Linux only):
//   - drop the connection before a statement reaches the server (it never ran);
//   - let the statement run and drop the connection before its answer reaches the client
//     (it ran, the client cannot know);
//   - take the info text ("Rows matched: ...") out of a statement's OK answer.
// It speaks just enough of the client/server protocol to find statements and answers: every
// packet is forwarded as it came, but for the faults asked for. Without TLS only.
#pragma once

#if !defined(_WIN32)

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FaultProxy {
public:
    enum class Fault { None, DropBeforeServer, DropBeforeAnswer, StripInfo };

    // Listens on a free loopback port and forwards every connection to serverHost:serverPort.
    FaultProxy(const std::string& serverHost, int serverPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return port_; }
    std::string serverArg() const { return "127.0.0.1:" + std::to_string(port_); }

    // The next statement (COM_QUERY) whose text starts with prefix meets the fault, once (or
    // every time with always). Drops close that client connection and its server connection.
    void arm(Fault fault, const std::string& prefix, bool always = false);
    // Statements that met their fault so far.
    int faultsInjected() const { return injected_.load(); }
    // Every statement the proxy saw, in order.
    std::vector<std::string> statements();

private:
    struct Link;
    void acceptLoop();
    void serve(int client);
    // The fault for a statement, disarming a one-time fault; None when it does not apply.
    Fault faultFor(const std::string& statement);

    int listener_ = -1;
    int port_ = 0;
    std::string serverHost_;
    int serverPort_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> links_;
    std::vector<int> sockets_;
    Fault fault_ = Fault::None;
    std::string prefix_;
    bool always_ = false;
    std::vector<std::string> seen_;
    std::atomic<int> injected_{0};
};

}  // namespace testsupport

#endif
