/*
 * Runs a loopback TCP proxy that forwards each accepted client to the configured server and can
 * disturb one chosen statement. The constructor binds and starts an accept thread, and each
 * accepted client gets its own thread running serve. serve reads whole protocol packets from both
 * sides and passes them on unchanged unless a fault applies. arm sets the fault under the mutex,
 * and faultFor checks it for each query seen after login. That mutex also guards the list of seen
 * statements, link threads and open sockets, which the destructor uses to shut down and join every
 * link.
 */
#include "faultproxy.h"

#if !defined(_WIN32)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {

namespace {

bool writeAll(int fd, const unsigned char* data, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error here instead of raising
        // SIGPIPE. A zero or negative result ends the loop with false.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readAll(int fd, unsigned char* data, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, data, n, 0);
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// One protocol packet: a 3-byte length, a sequence number and the payload.
struct Packet {
    std::vector<unsigned char> bytes;  // header and payload
    size_t length() const { return bytes.size() - 4; }
    const unsigned char* payload() const { return bytes.data() + 4; }
};

// The length is 3 bytes, low byte first, and header[3] is the sequence number. For example, a
// header 05 00 00 01 gives n = 5 and reads five more bytes. An empty payload needs no second read.
bool readPacket(int fd, Packet& p) {
    unsigned char header[4];
    if (!readAll(fd, header, 4)) return false;
    const size_t n = header[0] | (header[1] << 8) | (header[2] << 16);
    p.bytes.assign(header, header + 4);
    p.bytes.resize(4 + n);
    return n == 0 || readAll(fd, p.bytes.data() + 4, n);
}

// Length of a length-encoded integer at p (1, 3, 4 or 9 bytes).
size_t lenencSize(unsigned char first) { return first < 0xfb ? 1 : first == 0xfc ? 3 : first == 0xfd ? 4 : 9; }

// An OK packet without its info text (and session state): affected rows, insert id, status and
// warnings stay as they were.
void stripInfo(Packet& p) {
    const unsigned char* payload = p.payload();
    const size_t n = p.length();
    size_t at = 1;
    // Skips the 0x00 header byte, then affected rows and insert id. For payload 00 01 00 02 00 00
    // 00 plus info, at goes 1, 2, 3, then 7 after status and warnings.
    for (int i = 0; i < 2 && at < n; ++i) at += lenencSize(payload[at]);
    at += 4;  // status flags and warnings
    // When nothing follows the warnings there is no info text, and the packet is left as it is.
    if (at >= n) return;
    // No more session state: the flag says so.
    p.bytes[4 + at - 3] &= static_cast<unsigned char>(~0x40);  // SERVER_SESSION_STATE_CHANGED, high byte
    // Truncates after the warnings and rewrites the 3-byte length. In the example the length
    // becomes 7, and the sequence byte is kept.
    p.bytes.resize(4 + at);
    const size_t len = at;
    p.bytes[0] = static_cast<unsigned char>(len & 0xff);
    p.bytes[1] = static_cast<unsigned char>((len >> 8) & 0xff);
    p.bytes[2] = static_cast<unsigned char>((len >> 16) & 0xff);
}

}  // namespace

FaultProxy::FaultProxy(const std::string& serverHost, int serverPort)
    : serverHost_(serverHost), serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    a.sin_port = 0;
    // If bind or listen fails, port_ stays 0 and no accept thread starts.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) return;
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    // The acceptor is joined before links_ is swapped out, so no link thread can be added after
    // that point.
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) ::close(listener_);
    std::vector<std::thread> links;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Shutting down each recorded socket wakes link threads blocked in recv so that the joins
        // can finish.
        for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
        links.swap(links_);
    }
    for (std::thread& t : links) t.join();
}

void FaultProxy::arm(Fault fault, const std::string& prefix, bool always) {
    std::lock_guard<std::mutex> g(mutex_);
    fault_ = fault;
    prefix_ = prefix;
    always_ = always;
}

std::vector<std::string> FaultProxy::statements() {
    std::lock_guard<std::mutex> g(mutex_);
    return seen_;
}

FaultProxy::Fault FaultProxy::faultFor(const std::string& statement) {
    std::lock_guard<std::mutex> g(mutex_);
    seen_.push_back(statement);
    // Every query is recorded before matching. An empty prefix matches every statement, and a
    // statement shorter than the prefix never matches.
    if (fault_ == Fault::None || statement.compare(0, prefix_.size(), prefix_) != 0) return Fault::None;
    const Fault f = fault_;
    if (!always_) fault_ = Fault::None;
    ++injected_;
    return f;
}

void FaultProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 100 ms timeout lets the loop see stopping_ even when no client connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard<std::mutex> g(mutex_);
        sockets_.push_back(client);
        links_.emplace_back([this, client] { serve(client); });
    }
}

void FaultProxy::serve(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    {
        std::lock_guard<std::mutex> g(mutex_);
        sockets_.push_back(server);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(serverPort_));
    // inet_pton takes only numeric addresses, so "localhost" is mapped by hand.
    inet_pton(AF_INET, serverHost_ == "localhost" ? "127.0.0.1" : serverHost_.c_str(), &a.sin_addr);
    int one = 1;
    // Disabling Nagle keeps small protocol packets from being held back in either direction.
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    // Both directions in this one thread, packet by packet: the client sends one command and
    // reads its whole answer before the next, and the handshake alternates too.
    bool commands = false;  // after the login's OK
    Fault pending = Fault::None;
    bool answerStarted = true;
    auto closeBoth = [&] {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    };
    for (;;) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // The 200 ms timeout lets the loop check stopping_ between packets.
        if (::poll(p, 2, 200) < 0) break;
        if (stopping_) break;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            Packet packet;
            if (!readPacket(client, packet)) break;
            Fault f = Fault::None;
            // Faults are checked only after login and only for packets whose first payload byte is
            // 0x03. The statement text is the rest of the payload.
            if (commands && packet.length() > 0 && packet.payload()[0] == 0x03) {
                f = faultFor(std::string(reinterpret_cast<const char*>(packet.payload() + 1), packet.length() - 1));
                if (f == Fault::DropBeforeServer) {
                    closeBoth();
                    break;
                }
            }
            pending = f;
            // Marks that the next server packet is the first one of this command's answer.
            answerStarted = false;
            if (!writeAll(server, packet.bytes.data(), packet.bytes.size())) break;
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            Packet packet;
            if (!readPacket(server, packet)) break;
            const bool first = !answerStarted;
            answerStarted = true;
            if (!commands) {
                // The greeting has sequence 0, so only an OK with a sequence number above 1, the
                // answer to login, switches to command mode.
                if (packet.length() > 0 && packet.payload()[0] == 0x00 && packet.bytes[3] > 1) commands = true;
            } else if (first && pending == Fault::DropBeforeAnswer) {
                closeBoth();
                break;
            } else if (first && pending == Fault::StripInfo && packet.length() > 0 && packet.payload()[0] == 0x00) {
                stripInfo(packet);
            }
            if (!writeAll(client, packet.bytes.data(), packet.bytes.size())) break;
        }
    }
    closeBoth();
    ::close(server);
    ::close(client);
    std::lock_guard<std::mutex> g(mutex_);
    // Entries are set to -1 rather than erased, so the destructor no longer shuts down descriptors
    // this thread has already closed.
    for (int& s : sockets_)
        if (s == client || s == server) s = -1;
}

}  // namespace testsupport

#endif
