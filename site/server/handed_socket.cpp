/*
 * Takes over a listening socket passed in by the process that started this one, using the
 * LISTEN_PID and LISTEN_FDS variables. The variables are read and then removed. Only when
 * LISTEN_PID matches this process and LISTEN_FDS is at least one is descriptor 3 examined; any
 * further descriptors are closed. Descriptor 3 is accepted only as a listening IPv4 TCP socket on
 * a 127.x.x.x address. Otherwise the result is marked Unusable and carries a message for the user.
 */
#include "handed_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The first handed-over socket comes right after stdin, stdout and stderr.
constexpr int firstHandedDescriptor = 3;

// A whole decimal number that fits in a long, or -1.
long wholeNumber(const char *text)
{
    // Requiring a leading digit stops strtol from accepting a sign or whitespace, so "-5" and " 3"
    // both give -1.
    if (!text || *text < '0' || *text > '9')
        return -1;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Overflow sets errno to ERANGE, and trailing text leaves end short of the terminator, so
    // "12x" gives -1.
    return errno == 0 && *end == '\0' ? value : -1;
}

bool intOption(int socket, int level, int name, int &value)
{
    socklen_t length = sizeof value;
    return ::getsockopt(socket, level, name, &value, &length) == 0;
}

} // namespace

HandedSocket takeHandedSocket()
{
    const long pid = wholeNumber(std::getenv("LISTEN_PID"));
    const long count = wholeNumber(std::getenv("LISTEN_FDS"));
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");

    HandedSocket handed;
    // A missing or malformed variable gives -1, which never matches a pid and fails count < 1, so
    // the kind stays None.
    if (pid != long(::getpid()) || count < 1)
        return handed;

    const int socket = firstHandedDescriptor;
    // For LISTEN_FDS=3, descriptors 4 and 5 are closed. The cap of 1024 bounds the loop when the
    // count is huge.
    for (long extra = 1; extra < count && extra < 1024; ++extra)
        ::close(int(firstHandedDescriptor + extra));
    // fcntl fails with EBADF when descriptor 3 is closed, so this also checks that it is open.
    // Close-on-exec keeps the socket out of any program started later.
    if (::fcntl(socket, F_SETFD, FD_CLOEXEC) != 0) {
        handed.kind = HandedSocket::Kind::Unusable;
        handed.error = "LISTEN_FDS says a socket was handed over, but descriptor 3 is not open";
        return handed;
    }

    int type = 0;
    int listening = 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The checks run in order and stop at the first failure, so getsockname is called only on a
    // listening stream socket.
    if (!intOption(socket, SOL_SOCKET, SO_TYPE, type) || type != SOCK_STREAM
        || !intOption(socket, SOL_SOCKET, SO_ACCEPTCONN, listening) || !listening
        || ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || address.sin_family != AF_INET) {
        handed.kind = HandedSocket::Kind::Unusable;
        handed.error = "the socket handed over (descriptor 3) is not a listening IPv4 TCP socket";
        return handed;
    }
    // The site is for this machine only, like the socket the server binds itself.
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        char text[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        handed.kind = HandedSocket::Kind::Unusable;
        handed.error = std::string("the socket handed over listens on ") + text + ", not on loopback (127.0.0.0/8)";
        return handed;
    }
    handed.kind = HandedSocket::Kind::Socket;
    handed.descriptor = socket;
    handed.port = ntohs(address.sin_port);
    return handed;
}
