#include "site_server.h"

#include "byte_ranges.h"
#include "feedback_report.h"
#include "hex_digit.h"
#include "peer_owner.h"
#include "site_pages.h"
#include "site_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <new>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Threads, each serving its share of the connections with epoll.  Requests
// are cheap; more than one thread keeps a report's fsync from holding up
// every other connection while the disk catches up.
constexpr unsigned workerThreads = 4;
// An idle connection (kept alive between requests, or stalled mid-request)
// is closed after this long without a byte.
constexpr unsigned idleTimeoutSeconds = 5;
// Connections open at once.  Each costs a descriptor and at most its memory
// bound below; the descriptor limit is raised to allow for them.
constexpr unsigned maxConnections = 2000;
// Each connection's request head, and the response head, must fit in this;
// a larger head is refused (431) by the library.
constexpr std::size_t connectionMemory = 32 * 1024;
// Files up to this size are answered from memory (one write with the head);
// larger ones are sent from the file.
constexpr std::uint64_t inMemoryFileSize = 128 * 1024;
// How much of a chunked body found too large is read and dropped, so that the
// sender gets its 413; past this the connection is closed instead.
constexpr std::uint64_t maxDroppedBody = 1024 * 1024;

const char *const htmlType = "text/html; charset=utf-8";

// What a client of another user is told, and the header that lets a launcher
// tell this refusal from any other program's answer.  Nothing of whose the
// server is goes out beyond "another user".
const char *const ownerHeader = "X-Kestrava-Site-Owner";
const char *const otherUserPage =
    "This Kestrava demo site belongs to another user of this computer, and answers only that user.\n";
const char *const unknownUserPage =
    "This Kestrava demo site answers only the user who started it, and could not tell which user is asking.\n";

struct MediaType
{
    const char *extension;
    const char *type;
};

const MediaType mediaTypes[] = {
    // extension  Content-Type
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".webm", "video/webm"},
    {".mp4", "video/mp4"},
    {".m3u8", "application/vnd.apple.mpegurl"},
    {".ts", "video/mp2t"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
};

std::string mediaTypeOf(const fs::path &file)
{
    std::string extension = file.extension().string();
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const MediaType &media : mediaTypes) {
        if (extension == media.extension)
            return media.type;
    }
    return "application/octet-stream";
}

// The target's path, percent-decoded once; a "%" not followed by two hex
// digits stays as it is.
std::string decodedPath(const std::string &target)
{
    const std::string path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

std::string queryPart(const std::string &target)
{
    const std::size_t question = target.find('?');
    return question == std::string::npos ? std::string() : target.substr(question);
}

bool isGetOrHead(const std::string &method)
{
    return method == "GET" || method == "HEAD";
}

// A plausible HTTP method name: one this server does not offer is "not
// allowed", anything else is a request it cannot read.
bool isMethodToken(const std::string &method)
{
    static const std::regex token("[A-Z][A-Z-]{0,31}");
    return std::regex_match(method, token);
}

// The log shows each request's method and target as they were sent, but one
// request must stay one line of printable ASCII whatever bytes it carried.
std::string printable(const std::string &text)
{
    if (text.empty())
        return "-";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string header(MHD_Connection *connection, const char *name)
{
    const char *value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : std::string();
}

// Reads `length` bytes at `offset`; false on a short read or an error.
bool readAt(int fd, std::uint64_t offset, std::uint64_t length, std::string &out)
{
    const std::size_t start = out.size();
    out.resize(start + length);
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out.data() + start + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::uint64_t(n);
    }
    return true;
}

// Lets the process hold a descriptor for every connection it accepts: the
// soft limit is often 1024, the hard one far higher.  Returns how many
// connections to accept at once.
unsigned connectionLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 256;
    const rlim_t wanted = maxConnections + 64;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, files.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted)
        return maxConnections;
    return files.rlim_cur > 128 ? unsigned(files.rlim_cur - 64) : 64;
}

} // namespace

// Whose a connection is, decided once as it is accepted.
struct SiteServer::Peer
{
    enum class Verdict { Owner, OtherUser, Unknown };
    Verdict verdict = Verdict::Unknown;
    std::string why;  // Unknown: why the owner could not be told
};

// One request, from its request line to its answer being written.
struct SiteServer::Exchange
{
    std::string target;  // as sent, with its query
    std::string refusal; // a connection not of the server's user: what the log says instead of the target
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string method;  // empty until the whole head has come
    enum class Stage { Head, Page, Report, Answered };
    Stage stage = Stage::Head;
    std::string body;
    bool tooLarge = false;     // the body passed maxPayload, and is being dropped
    std::uint64_t dropped = 0;
};

SiteServer::SiteServer(SiteOptions options)
    : m_options(std::move(options))
    , m_user(::geteuid())
{
}

SiteServer::~SiteServer()
{
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
}

bool SiteServer::open(std::string &error)
{
    std::error_code ec;
    m_root = fs::canonical(m_options.root, ec);
    if (ec || !fs::is_directory(m_root, ec)) {
        error = "site root is not a directory: " + m_options.root.string();
        return false;
    }
    return m_log.open(m_options.logFile, error) && m_reports.open(m_options.reportsFile, error);
}

int SiteServer::bind(std::string &error)
{
    error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + " (in use, or not permitted)";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Not SO_REUSEPORT, which would let a second server bind the same port
    // and silently share its connections.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(m_options.port));
    // A burst of new connections (a page and its pictures, or many clients at
    // once) waits in the queue rather than being refused.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return adopt(fd, error);
}

int SiteServer::adopt(int socket, std::string &error)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sin_family != AF_INET) {
        error = "the listening socket is not an IPv4 socket";
        return -1;
    }
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = std::string("cannot use the listening socket: ") + std::strerror(errno);
        return -1;
    }
    m_listenSocket = socket;
    return ntohs(address.sin_port);
}

bool SiteServer::serve(std::string &error)
{
    std::unique_lock lock(m_stateMutex);
    if (m_stopping)
        return true;
    const unsigned limit = connectionLimit();
    m_daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr, &SiteServer::onRequest, this,
        MHD_OPTION_LISTEN_SOCKET, m_listenSocket,
        MHD_OPTION_THREAD_POOL_SIZE, workerThreads,
        MHD_OPTION_CONNECTION_LIMIT, limit,
        MHD_OPTION_CONNECTION_TIMEOUT, idleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
        MHD_OPTION_URI_LOG_CALLBACK, &SiteServer::onRequestLine, this,
        MHD_OPTION_NOTIFY_COMPLETED, &SiteServer::onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &SiteServer::onConnection, this,
        MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
        MHD_OPTION_END);
    if (!m_daemon) {
        error = "cannot start serving on the listening socket";
        return false;
    }
    m_listenSocket = -1; // the library's now
    m_stopWanted.wait(lock, [this] { return m_stopping; });
    lock.unlock();
    // Closes every connection still open, idle keep-alive ones included.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    return true;
}

void SiteServer::stop()
{
    {
        const std::lock_guard lock(m_stateMutex);
        if (m_stopping)
            return;
        m_stopping = true;
        // Stop accepting now, before serve() has wound everything down, so that
        // whoever stopped the server knows it no longer takes connections.
        if (m_daemon) {
            const MHD_socket listening = MHD_quiesce_daemon(m_daemon);
            if (listening != MHD_INVALID_SOCKET)
                ::close(listening);
        } else if (m_listenSocket >= 0) {
            ::close(m_listenSocket);
            m_listenSocket = -1;
        }
    }
    m_stopWanted.notify_all();
}

void SiteServer::touch()
{
    m_lastActivity = std::chrono::steady_clock::now().time_since_epoch().count();
}

bool SiteServer::idleFor(std::chrono::steady_clock::duration quiet) const
{
    if (m_openConnections > 0)
        return false;
    const std::chrono::steady_clock::time_point last{std::chrono::steady_clock::duration(m_lastActivity.load())};
    return std::chrono::steady_clock::now() - last >= quiet;
}

SiteServer::Peer SiteServer::admit(MHD_Connection *connection) const
{
    Peer peer;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) {
        peer.why = "the connection has no descriptor";
        return peer;
    }
    const PeerOwner owner = peerOwner(info->connect_fd);
    if (!owner.known)
        peer.why = owner.why;
    else
        peer.verdict = owner.uid == m_user ? Peer::Verdict::Owner : Peer::Verdict::OtherUser;
    return peer;
}

const SiteServer::Peer *SiteServer::peerOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<const Peer *>(info->socket_context) : nullptr;
}

bool SiteServer::isOwners(MHD_Connection *connection)
{
    const Peer *peer = peerOf(connection);
    return peer && peer->verdict == Peer::Verdict::Owner;
}

std::string SiteServer::refusalOf(const Peer *peer)
{
    if (peer && peer->verdict == Peer::Verdict::OtherUser)
        return "refused: another user's connection";
    std::string why = peer ? peer->why : "no memory for the connection";
    for (char &c : why) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    }
    return "refused: cannot tell which user connected (" + why + ")";
}

SiteServer::Exchange *SiteServer::beginExchange(MHD_Connection *connection, const char *target)
{
    auto *exchange = new Exchange;
    exchange->target = target ? target : "";
    if (!isOwners(connection))
        exchange->refusal = refusalOf(peerOf(connection));
    return exchange;
}

void *SiteServer::onRequestLine(void *server, const char *target, MHD_Connection *connection)
{
    Exchange *exchange = beginExchange(connection, target);
    if (exchange->refusal.empty())
        static_cast<SiteServer *>(server)->touch();
    return exchange;
}

MHD_Result SiteServer::onRequest(void *server, MHD_Connection *connection, const char *, const char *method,
                                 const char *, const char *upload, std::size_t *uploadSize, void **exchange)
{
    if (!*exchange) // the library always calls onRequestLine first; be sure all the same
        *exchange = beginExchange(connection, nullptr);
    return static_cast<SiteServer *>(server)->answer(connection, *static_cast<Exchange *>(*exchange), method, upload,
                                                     uploadSize)
        ? MHD_YES
        : MHD_NO;
}

void SiteServer::onCompleted(void *server, MHD_Connection *connection, void **exchange, MHD_RequestTerminationCode)
{
    auto *self = static_cast<SiteServer *>(server);
    auto *done = static_cast<Exchange *>(*exchange);
    *exchange = nullptr;
    // Every request that was answered is logged, whoever answered it: this
    // server, or the library refusing a head it could not take.  One that
    // ended unanswered (the client went away, or stalled) is not.
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS);
    if (done && info && info->http_status != 0)
        self->logRequest(*done, info->http_status);
    delete done;
    if (isOwners(connection))
        self->touch();
}

void SiteServer::onConnection(void *server, MHD_Connection *connection, void **socketContext,
                              MHD_ConnectionNotificationCode what)
{
    auto *self = static_cast<SiteServer *>(server);
    // Whose the connection is, asked once, as it is accepted.  Only the
    // server's own user's connections keep it from idling out.
    if (what == MHD_CONNECTION_NOTIFY_STARTED) {
        auto *peer = new (std::nothrow) Peer(self->admit(connection));
        *socketContext = peer;
        if (peer && peer->verdict == Peer::Verdict::Owner) {
            ++self->m_openConnections;
            self->touch();
        }
        return;
    }
    auto *peer = static_cast<Peer *>(*socketContext);
    *socketContext = nullptr;
    if (peer && peer->verdict == Peer::Verdict::Owner) {
        --self->m_openConnections;
        self->touch();
    }
    delete peer;
}

bool SiteServer::answer(MHD_Connection *connection, Exchange &exchange, const char *method, const char *upload,
                        std::size_t *uploadSize)
{
    // The library calls this once the head has come, then with each piece of
    // the body, then once more with nothing.  An answer given on the first
    // call makes the library close the connection after it, which is what a
    // refused request deserves; a page is answered on the last call, so that
    // the connection stays open for the next request.
    switch (exchange.stage) {
    case Exchange::Stage::Head:
        break;
    case Exchange::Stage::Page:
        if (*uploadSize > 0) {
            *uploadSize = 0; // a body nobody asked for is read and dropped
            return true;
        }
        exchange.stage = Exchange::Stage::Answered;
        return decodedPath(exchange.target) == "/tv/playing" ? answerPlaying(connection, exchange)
                                                             : serveFile(connection, exchange);
    case Exchange::Stage::Report:
        if (*uploadSize > 0) {
            const std::size_t size = *uploadSize;
            *uploadSize = 0;
            // A chunked body has no length to check in advance, and the
            // library takes an answer only before the body or after all of it:
            // the rest of a body found too large is read and dropped, up to a
            // point, then the connection is closed.
            if (exchange.tooLarge || exchange.body.size() + size > maxPayload) {
                exchange.tooLarge = true;
                exchange.dropped += size + exchange.body.size();
                std::string().swap(exchange.body);
                return exchange.dropped <= maxDroppedBody;
            }
            exchange.body.append(upload, size);
            return true;
        }
        exchange.stage = Exchange::Stage::Answered;
        if (exchange.tooLarge)
            return sendError(connection, exchange, 413);
        return takeReport(connection, exchange);
    case Exchange::Stage::Answered:
        *uploadSize = 0;
        return true;
    }

    exchange.method = method ? method : "";
    exchange.stage = Exchange::Stage::Answered;
    // Another user's request, or one of a user not known, is refused before
    // anything else is looked at, and before any of its body is read.
    if (!exchange.refusal.empty())
        return refuse(connection);
    if (MHD_get_connection_values(connection, MHD_HEADER_KIND, nullptr, nullptr) > int(maxHeaderLines))
        return sendError(connection, exchange, 431);
    if (!isMethodToken(exchange.method))
        return sendError(connection, exchange, 400);

    if (isGetOrHead(exchange.method)) {
        exchange.stage = Exchange::Stage::Page;
        return true;
    }
    if (exchange.method == "POST" && decodedPath(exchange.target) == "/feedback/") {
        // Refused before any of the body is read, and the connection closed.
        if (!isFormContentType(header(connection, "Content-Type")))
            return sendError(connection, exchange, 415);
        const std::string length = header(connection, "Content-Length");
        if (!length.empty()) {
            if (length.find_first_not_of("0123456789") != std::string::npos)
                return sendError(connection, exchange, 400);
            if (length.size() > 9 || std::stoul(length) > maxPayload)
                return sendError(connection, exchange, 413);
        }
        exchange.stage = Exchange::Stage::Report;
        return true;
    }
    // Any other method, with or without a body, is refused at once.
    return sendError(connection, exchange, 405);
}

bool SiteServer::refuse(MHD_Connection *connection)
{
    const Peer *peer = peerOf(connection);
    const bool otherUser = peer && peer->verdict == Peer::Verdict::OtherUser;
    const char *const page = otherUser ? otherUserPage : unknownUserPage;
    MHD_Response *response = MHD_create_response_from_buffer(std::strlen(page), const_cast<char *>(page),
                                                             MHD_RESPMEM_PERSISTENT);
    if (!response)
        return false;
    MHD_add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
    MHD_add_response_header(response, ownerHeader, otherUser ? "other-user" : "unknown");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "Connection", "close"); // nothing more is read from it
    return send(connection, 403, response);
}

bool SiteServer::serveFile(MHD_Connection *connection, Exchange &exchange)
{
    const SitePath found = resolveSitePath(m_root, decodedPath(exchange.target));
    switch (found.kind) {
    case SitePath::Kind::NotFound:
        return sendError(connection, exchange, 404);
    case SitePath::Kind::AddSlash: {
        MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        if (!response)
            return false;
        MHD_add_response_header(response, "Location", (found.location + queryPart(exchange.target)).c_str());
        return send(connection, 301, response);
    }
    case SitePath::Kind::File:
        break;
    }

    const int fd = ::open(found.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return sendError(connection, exchange, 500);
    }
    const std::uint64_t size = std::uint64_t(status.st_size);
    const std::string type = mediaTypeOf(found.file);
    const ByteRanges ranges = readByteRanges(header(connection, "Range"), size);

    int code = 200;
    MHD_Response *response = nullptr;
    std::string contentRange;
    std::string contentType = type;
    switch (ranges.kind) {
    case ByteRanges::Kind::Unsatisfiable:
    case ByteRanges::Kind::Refused:
        // Too many parts, or overlapping ones, are how a client makes a small
        // request cost a large answer; they get no more than parts past the end.
        ::close(fd);
        return sendError(connection, exchange, 416, "bytes */" + std::to_string(size));
    case ByteRanges::Kind::Whole:
    case ByteRanges::Kind::Parts:
        break;
    }

    if (ranges.kind == ByteRanges::Kind::Parts && ranges.parts.size() > 1) {
        // A few separate parts, each with its own small head; their total is
        // at most the file's size, as the parts may not overlap.
        static const char boundary[] = "KESTRAVA-BYTERANGES-3d9f1c";
        std::string body;
        bool read = true;
        for (const ByteRanges::Part &part : ranges.parts) {
            body += std::string("--") + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes "
                + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" + std::to_string(size) + "\r\n\r\n";
            read = read && readAt(fd, part.first, part.length(), body);
            body += "\r\n";
        }
        body += std::string("--") + boundary + "--\r\n";
        ::close(fd);
        if (!read)
            return sendError(connection, exchange, 500);
        code = 206;
        contentType = std::string("multipart/byteranges; boundary=") + boundary;
        response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
    } else {
        std::uint64_t first = 0;
        std::uint64_t length = size;
        if (ranges.kind == ByteRanges::Kind::Parts) {
            const ByteRanges::Part &part = ranges.parts.front();
            first = part.first;
            length = part.length();
            code = 206;
            contentRange = "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" + std::to_string(size);
        }
        if (length <= inMemoryFileSize) {
            std::string content;
            const bool read = readAt(fd, first, length, content);
            ::close(fd);
            if (!read)
                return sendError(connection, exchange, 500);
            response = MHD_create_response_from_buffer(content.size(), content.data(), MHD_RESPMEM_MUST_COPY);
        } else {
            response = MHD_create_response_from_fd_at_offset64(length, fd, first); // takes the descriptor
            if (!response)
                ::close(fd);
        }
    }
    if (!response)
        return false;
    MHD_add_response_header(response, "Content-Type", contentType.c_str());
    if (!contentRange.empty())
        MHD_add_response_header(response, "Content-Range", contentRange.c_str());
    MHD_add_response_header(response, "Accept-Ranges", "bytes");
    // Pages are fetched afresh on every visit, so the request log shows every
    // navigation; the pictures and scripts may be revalidated instead.
    MHD_add_response_header(response, "Cache-Control", type.rfind("text/html", 0) == 0 ? "no-store" : "no-cache");
    return send(connection, code, response);
}

bool SiteServer::answerPlaying(MHD_Connection *connection, Exchange &exchange)
{
    static const std::regex pageCode("[0-9]{5}[a-z]");
    const char *code = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "code");
    if (!code || !std::regex_match(code, pageCode))
        return sendError(connection, exchange, 400);
    MHD_Response *response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!response)
        return false;
    MHD_add_response_header(response, "Cache-Control", "no-store");
    return send(connection, 204, response);
}

bool SiteServer::takeReport(MHD_Connection *connection, Exchange &exchange)
{
    const ReportReading reading = readReport(exchange.body);
    if (!reading.problems.empty())
        return sendPage(connection, 400, site_pages::reportRefused(reading.problems), "no-store");
    // The thank-you page promises the report is kept, so it is on disk first.
    if (!m_reports.appendLine(toJsonLine(reading.report, utcTimestamp()), AppendFile::Durability::Synced))
        return sendError(connection, exchange, 500);
    return sendPage(connection, 200, site_pages::reportReceived(reading.report), "no-store");
}

bool SiteServer::sendPage(MHD_Connection *connection, int status, const std::string &page, const char *cacheControl)
{
    MHD_Response *response = MHD_create_response_from_buffer(page.size(), const_cast<char *>(page.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return false;
    MHD_add_response_header(response, "Content-Type", htmlType);
    if (cacheControl)
        MHD_add_response_header(response, "Cache-Control", cacheControl);
    return send(connection, status, response);
}

bool SiteServer::sendError(MHD_Connection *connection, Exchange &exchange, int status, const std::string &contentRange)
{
    const std::string path = decodedPath(exchange.target);
    const bool feedback = path == "/feedback/";
    std::string page;
    switch (status) {
    case 404: page = site_pages::notFound(); break;
    case 405: page = site_pages::methodNotAllowed(); break;
    default: page = site_pages::failure(status); break;
    }
    MHD_Response *response = MHD_create_response_from_buffer(page.size(), page.data(), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return false;
    MHD_add_response_header(response, "Content-Type", htmlType);
    if (status == 405)
        MHD_add_response_header(response, "Allow", feedback ? "GET, HEAD, POST" : "GET, HEAD");
    if (!contentRange.empty())
        MHD_add_response_header(response, "Content-Range", contentRange.c_str());
    if (feedback && exchange.method == "POST")
        MHD_add_response_header(response, "Cache-Control", "no-store");
    return send(connection, status, response);
}

bool SiteServer::send(MHD_Connection *connection, int status, MHD_Response *response)
{
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    const MHD_Result queued = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

void SiteServer::logRequest(const Exchange &exchange, unsigned status)
{
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exchange.start).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", milliseconds);
    // Of a request not of the server's user, the log keeps no target (the
    // other user's business), and says why it was refused.
    if (!exchange.refusal.empty()) {
        m_log.appendLine(printable(exchange.method) + " - " + std::to_string(status) + " " + elapsed + " "
                         + exchange.refusal);
        return;
    }
    m_log.appendLine(printable(exchange.method) + " " + printable(exchange.target) + " " + std::to_string(status) + " "
                     + elapsed);
}
