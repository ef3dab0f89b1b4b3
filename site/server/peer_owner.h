#pragma once

// Who is at the other end of a TCP connection made on this machine: the user
// owning the socket that connected, as the kernel tells it.
//
// A loopback connection has two sockets, the server's (accepted) and the
// client's.  The client's is found by its addresses, the accepted one's read
// the other way round, and the kernel says whose it is: first through socket
// diagnostics (NETLINK_SOCK_DIAG, an exact lookup of that one socket: two
// system calls), and only if that fails, by reading /proc/net/tcp (or tcp6).
// A client socket that is already closed (an orphan, or in TIME_WAIT) has no
// owner any more: the lookup says so rather than guess.
//
// Header only, as the server is its only user; every function is inline.

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

struct PeerOwner
{
    bool known = false;
    uid_t uid = 0;    // known: the user owning the connecting socket
    std::string why;  // not known: why not, one line for the log
};

namespace peer_owner_detail {

// The connection from the client's side: its own address and port (`near`,
// the accepted socket's peer) and the server's (`far`).  Addresses are kept as
// the kernel stores them, in four 32-bit words (one for IPv4), ports in network
// order.
struct ClientSocket
{
    int family = AF_INET;
    std::array<std::uint32_t, 4> nearAddress{};
    std::array<std::uint32_t, 4> farAddress{};
    std::uint16_t nearPort = 0;
    std::uint16_t farPort = 0;

    unsigned words() const { return family == AF_INET ? 1 : 4; }
};

// An IPv6 address holding an IPv4 one (::ffff:a.b.c.d): such a connection
// was made from an IPv4 socket.
inline bool isMappedV4(const in6_addr &address)
{
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.s6_addr, prefix, sizeof prefix) == 0;
}

inline bool readAddress(const sockaddr_storage &address, int family, std::array<std::uint32_t, 4> &words,
                        std::uint16_t &port)
{
    if (address.ss_family == AF_INET) {
        const auto &in = reinterpret_cast<const sockaddr_in &>(address);
        std::memcpy(words.data(), &in.sin_addr, 4);
        port = in.sin_port;
        return true;
    }
    if (address.ss_family != AF_INET6)
        return false;
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
    if (family == AF_INET)
        std::memcpy(words.data(), in6.sin6_addr.s6_addr + 12, 4);
    else
        std::memcpy(words.data(), in6.sin6_addr.s6_addr, 16);
    port = in6.sin6_port;
    return true;
}

inline bool clientSocketOf(int connection, ClientSocket &client, std::string &why)
{
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(connection, reinterpret_cast<sockaddr *>(&local), &localLength) != 0
        || ::getpeername(connection, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0) {
        why = std::string("cannot read the connection's addresses: ") + std::strerror(errno);
        return false;
    }
    if (local.ss_family != peer.ss_family || (local.ss_family != AF_INET && local.ss_family != AF_INET6)) {
        why = "not a TCP/IP connection";
        return false;
    }
    client.family = local.ss_family;
    if (client.family == AF_INET6 && isMappedV4(reinterpret_cast<const sockaddr_in6 &>(local).sin6_addr)
        && isMappedV4(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr))
        client.family = AF_INET;
    readAddress(peer, client.family, client.nearAddress, client.nearPort);
    readAddress(local, client.family, client.farAddress, client.farPort);
    return true;
}

struct Lookup
{
    enum class Result { Owner, Gone, Failed };
    Result result = Result::Failed;
    uid_t uid = 0;
    std::string why;  // Gone, Failed
};

inline Lookup failed(std::string why)
{
    Lookup lookup;
    lookup.why = std::move(why);
    return lookup;
}

inline Lookup gone(std::string why)
{
    Lookup lookup;
    lookup.result = Lookup::Result::Gone;
    lookup.why = std::move(why);
    return lookup;
}

inline Lookup owner(uid_t uid)
{
    Lookup lookup;
    lookup.result = Lookup::Result::Owner;
    lookup.uid = uid;
    return lookup;
}

// One netlink socket per thread, kept open for the thread's life.
struct DiagSocket
{
    int fd = -1;
    std::uint32_t sequence = 0;

    DiagSocket() = default;
    DiagSocket(const DiagSocket &) = delete;
    DiagSocket &operator=(const DiagSocket &) = delete;
    ~DiagSocket() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

inline Lookup bySocketDiagnostics(const ClientSocket &client)
{
    thread_local DiagSocket diag;
    if (diag.fd < 0) {
        diag.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (diag.fd < 0)
            return failed(std::string("socket diagnostics: ") + std::strerror(errno));
    }

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump
    message.header.nlmsg_seq = ++diag.sequence;
    inet_diag_req_v2 &request = message.request;
    request.sdiag_family = std::uint8_t(client.family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    // The socket whose own end is idiag_src:idiag_sport: the client's.
    request.id.idiag_sport = client.nearPort;
    request.id.idiag_dport = client.farPort;
    std::memcpy(request.id.idiag_src, client.nearAddress.data(), 4 * client.words());
    std::memcpy(request.id.idiag_dst, client.farAddress.data(), 4 * client.words());
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = ::sendto(diag.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof message)) {
        const int error = errno;
        diag.reset();
        return failed(std::string("socket diagnostics: ") + std::strerror(error));
    }

    // The kernel answers before sendto() returns, so the answer is waiting;
    // answers to earlier questions left unread are skipped by number.
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t received = ::recv(diag.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            const int error = received < 0 ? errno : EPIPE;
            diag.reset();
            return failed(std::string("socket diagnostics gave no answer: ") + std::strerror(error));
        }
        std::size_t offset = 0;
        const std::size_t size = std::size_t(received);
        while (offset + sizeof(nlmsghdr) <= size) {
            const auto *header = reinterpret_cast<const nlmsghdr *>(buffer + offset);
            if (header->nlmsg_len < sizeof(nlmsghdr) || offset + header->nlmsg_len > size)
                break;
            offset += NLMSG_ALIGN(header->nlmsg_len);
            if (header->nlmsg_seq != diag.sequence)
                continue;
            const void *payload = reinterpret_cast<const char *>(header) + NLMSG_HDRLEN;
            if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const int error = -static_cast<const nlmsgerr *>(payload)->error;
                // No such socket, or no TCP diagnostics in this kernel: the
                // same error; /proc/net/tcp tells which.
                return failed(std::string("socket diagnostics: ") + std::strerror(error));
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *found = static_cast<const inet_diag_msg *>(payload);
            const std::size_t addressBytes = 4 * client.words();
            if (found->idiag_family != client.family || found->id.idiag_sport != client.nearPort
                || found->id.idiag_dport != client.farPort
                || std::memcmp(found->id.idiag_src, client.nearAddress.data(), addressBytes) != 0
                || std::memcmp(found->id.idiag_dst, client.farAddress.data(), addressBytes) != 0
                || found->idiag_state == TCP_LISTEN)
                return failed("socket diagnostics answered for another socket");
            // Closed by its program: it belongs to no one any more.
            if (found->idiag_state == TCP_TIME_WAIT || found->idiag_inode == 0)
                return gone("the connecting socket is already closed");
            return owner(uid_t(found->idiag_uid));
        }
    }
}

// The same from the kernel's table of TCP sockets, one line each:
//   sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
// with each address printed as its 32-bit words (%08X) and the port (%04X).
inline Lookup byProcNetTcp(const ClientSocket &client)
{
    const char *const table = client.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    char nearText[48];
    char farText[48];
    const auto format = [&client](char *out, std::size_t size, const std::array<std::uint32_t, 4> &address,
                                  std::uint16_t port) {
        std::size_t used = 0;
        for (unsigned i = 0; i < client.words(); ++i)
            used += std::size_t(std::snprintf(out + used, size - used, "%08" PRIX32, address[i]));
        std::snprintf(out + used, size - used, ":%04X", unsigned(ntohs(port)));
    };
    format(nearText, sizeof nearText, client.nearAddress, client.nearPort);
    format(farText, sizeof farText, client.farAddress, client.farPort);

    FILE *file = std::fopen(table, "re");
    if (!file)
        return failed(std::string(table) + ": " + std::strerror(errno));
    char line[512];
    Lookup lookup = gone(std::string("the connecting socket is not in ") + table);
    while (std::fgets(line, sizeof line, file)) {
        char local[48];
        char remote[48];
        unsigned state = 0;
        unsigned long uid = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, " %*u: %47s %47s %X %*s %*s %*s %lu %*u %lu", local, remote, &state, &uid, &inode) != 5)
            continue;
        if (std::strcmp(local, nearText) != 0 || std::strcmp(remote, farText) != 0 || state == unsigned(TCP_LISTEN))
            continue;
        lookup = state == unsigned(TCP_TIME_WAIT) || inode == 0 ? gone("the connecting socket is already closed")
                                                      : owner(uid_t(uid));
        break;
    }
    std::fclose(file);
    return lookup;
}

} // namespace peer_owner_detail

// The user owning the socket at the other end of `connection`, an accepted TCP
// socket whose client is on this machine (in the same network namespace).
inline PeerOwner peerOwner(int connection)
{
    using namespace peer_owner_detail;
    PeerOwner result;
    ClientSocket client;
    if (!clientSocketOf(connection, client, result.why))
        return result;
    Lookup lookup = bySocketDiagnostics(client);
    if (lookup.result == Lookup::Result::Failed) {
        const std::string first = lookup.why;
        lookup = byProcNetTcp(client);
        if (lookup.result != Lookup::Result::Owner)
            lookup.why = first + "; " + lookup.why;
    }
    if (lookup.result != Lookup::Result::Owner) {
        result.why = lookup.why;
        return result;
    }
    result.known = true;
    result.uid = lookup.uid;
    return result;
}
