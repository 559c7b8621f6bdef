// Facts about the machine the tests run on: a TCP port on the loopback address that nothing
// listens on, and whether this is Wine.
#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "testsupport.h"

namespace testsupport {

bool underWine() {
#if defined(_WIN32)
    // Wine's ntdll has an export of its own that Windows' lacks.
    void* ntdll = platform::loadLibrary("ntdll.dll");
    const bool wine = ntdll && platform::librarySymbol(ntdll, "wine_get_version");
    if (ntdll) platform::unloadLibrary(ntdll);
    return wine;
#else
    return false;
#endif
}

int closedPort() {
#if defined(_WIN32)
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    using Length = int;
    SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool opened = fd != INVALID_SOCKET;
#else
    using Length = socklen_t;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool opened = fd >= 0;
#endif
    // Bound by the system's choice, then given back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Length len = sizeof a;
    int port = 0;
    if (opened && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
#if defined(_WIN32)
    if (opened) ::closesocket(fd);
    WSACleanup();
#else
    if (opened) ::close(fd);
#endif
    return port;
}

}  // namespace testsupport
