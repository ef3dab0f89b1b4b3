#include "site_server.h"

#include "feedback_report.h"
#include "site_pages.h"
#include "site_paths.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

namespace {

// Each connection is held by one worker thread for as long as it is open,
// including while a keep-alive connection sits idle.  A browser keeps several
// connections open per view, and the tests open a hundred at once; this many
// workers lets all of those be served together instead of queueing behind idle
// ones.
constexpr std::size_t workerThreads = 128;
constexpr time_t readTimeoutSeconds = 5;
constexpr time_t writeTimeoutSeconds = 5;
constexpr time_t keepAliveSeconds = 5;
constexpr std::size_t keepAliveRequests = 100;

const char *const htmlType = "text/html; charset=utf-8";

// When the request now being handled on this thread began.  The library calls
// route() first and logRequest() last for every request, on the same thread.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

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

std::optional<std::string> readWholeFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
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

// A request line whose method is a plausible HTTP method name, for turning the
// library's "bad request" for an unknown method into "method not allowed".
bool isMethodToken(const Request &request)
{
    static const std::regex token("[A-Z][A-Z-]{0,31}");
    return std::regex_match(request.method, token) && (request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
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

// A body that could not be read keeps the status the library gave it (413 when
// it is too large); one the library left unset is a plain bad request.
void refuseUnread(Response &response, int status)
{
    if (response.status < 400)
        response.status = status;
}

} // namespace

// The library's worker pool, counting the connections it is serving: each task
// it is given is one accepted connection, held until that connection closes.
class SiteServer::CountingQueue : public httplib::TaskQueue
{
public:
    explicit CountingQueue(SiteServer &server)
        : m_server(server)
        , m_pool(workerThreads)
    {
    }

    void enqueue(std::function<void()> serveConnection) override
    {
        ++m_server.m_openConnections;
        m_server.touch();
        m_pool.enqueue([this, serveConnection = std::move(serveConnection)] {
            serveConnection();
            m_server.touch();
            --m_server.m_openConnections;
        });
    }

    void shutdown() override { m_pool.shutdown(); }

private:
    SiteServer &m_server;
    httplib::ThreadPool m_pool;
};

SiteServer::SiteServer(SiteOptions options)
    : m_options(std::move(options))
{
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

void SiteServer::configure()
{
    m_http.new_task_queue = [this] { return new CountingQueue(*this); };
    m_http.set_read_timeout(readTimeoutSeconds, 0);
    m_http.set_write_timeout(writeTimeoutSeconds, 0);
    m_http.set_keep_alive_timeout(keepAliveSeconds);
    m_http.set_keep_alive_max_count(keepAliveRequests);
    m_http.set_payload_max_length(maxPayload);
    m_http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});

    m_http.set_pre_routing_handler([this](const Request &request, Response &response) { return route(request, response); });
    // The report handler reads the body itself: the library's own reading
    // caps urlencoded bodies at 8 KiB, below what a long description in
    // Chinese takes once percent-encoded.  The 64 KiB limit above still holds.
    m_http.Post("/feedback/", [this](const Request &request, Response &response, const httplib::ContentReader &reader) {
        takeReport(request, response, reader);
    });
    m_http.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const Request &request, Response &response) { return finishError(request, response); }));
    m_http.set_logger([this](const Request &request, const Response &response) { logRequest(request, response); });
}

int SiteServer::bind(std::string &error)
{
    configure();
    // The library's default would also set SO_REUSEPORT, which lets a second
    // server bind the same port and silently share its connections.
    m_http.set_socket_options([this](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenSocket = socket;
    });

    const int port = m_options.port == 0 ? m_http.bind_to_any_port("127.0.0.1")
        : m_http.bind_to_port("127.0.0.1", m_options.port) ? m_options.port
                                                            : -1;
    if (port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port) + " (in use, or not permitted)";
        return -1;
    }
    // The library listens with a backlog of five; a burst of new connections
    // (a page and its pictures, or many clients at once) should wait in the
    // queue rather than be refused and retried.
    ::listen(m_listenSocket, SOMAXCONN);
    return port;
}

int SiteServer::adopt(int socket, std::string &error)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sin_family != AF_INET) {
        error = "the socket handed over is not an IPv4 socket";
        return -1;
    }
    configure();
    m_listenSocket = socket;
    m_http.adoptListeningSocket(socket);
    return ntohs(address.sin_port);
}

bool SiteServer::serve()
{
    return m_http.listen_after_bind();
}

void SiteServer::stop()
{
    m_http.stop();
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

HandlerResponse SiteServer::route(const Request &request, Response &response)
{
    requestStart = std::chrono::steady_clock::now();
    touch();
    if (!isGetOrHead(request.method))
        return HandlerResponse::Unhandled; // POST /feedback/ has its handler; anything else ends as 405

    if (request.path == "/tv/playing")
        answerPlaying(request, response);
    else
        serveFile(request, response);
    return HandlerResponse::Handled;
}

void SiteServer::serveFile(const Request &request, Response &response)
{
    const SitePath found = resolveSitePath(m_root, request.path);
    switch (found.kind) {
    case SitePath::Kind::NotFound:
        response.status = 404;
        return;
    case SitePath::Kind::AddSlash:
        response.set_redirect(found.location + queryPart(request.target), 301);
        return;
    case SitePath::Kind::File:
        break;
    }

    std::optional<std::string> content = readWholeFile(found.file);
    if (!content) {
        response.status = 500;
        return;
    }
    const std::string type = mediaTypeOf(found.file);
    // Pages are fetched afresh on every visit, so the request log shows every
    // navigation; the pictures and scripts may be revalidated instead.
    response.set_header("Cache-Control", type.rfind("text/html", 0) == 0 ? "no-store" : "no-cache");
    response.set_header("Accept-Ranges", "bytes");
    // The status is left to the library: 200, or 206 when a byte range was
    // asked for (the video element does), and the library cuts the range.
    response.set_content(std::move(*content), type);
}

void SiteServer::answerPlaying(const Request &request, Response &response)
{
    static const std::regex pageCode("[0-9]{5}[a-z]");
    const std::string code = request.get_param_value("code");
    response.status = std::regex_match(code, pageCode) ? 204 : 400;
    response.set_header("Cache-Control", "no-store");
}

void SiteServer::takeReport(const Request &request, Response &response, const httplib::ContentReader &reader)
{
    response.set_header("Cache-Control", "no-store");
    if (!isFormContentType(request.get_header_value("Content-Type"))) {
        // The body is read and dropped all the same, so that the connection
        // stays in step for a request that may follow on it.
        const bool read = request.is_multipart_form_data()
            ? reader([](const httplib::MultipartFormData &) { return true; }, [](const char *, size_t) { return true; })
            : reader([](const char *, size_t) { return true; });
        refuseUnread(response, read ? 415 : 400);
        return;
    }
    std::string body;
    const bool read = reader([&body](const char *data, size_t length) {
        body.append(data, length);
        return true;
    });
    if (!read) {
        refuseUnread(response, 400);
        return;
    }

    const ReportReading reading = readReport(body);
    if (!reading.problems.empty()) {
        response.status = 400;
        response.set_content(site_pages::reportRefused(reading.problems), htmlType);
        return;
    }
    // The thank-you page promises the report is kept, so it is on disk first.
    if (!m_reports.appendLine(toJsonLine(reading.report, utcTimestamp()), AppendFile::Durability::Synced)) {
        response.status = 500;
        return;
    }
    response.status = 200;
    response.set_content(site_pages::reportReceived(reading.report), htmlType);
}

HandlerResponse SiteServer::finishError(const Request &request, Response &response)
{
    if (!response.body.empty())
        return HandlerResponse::Unhandled; // one of our handlers already wrote the page

    // The library answers an unknown method with 400 and a known one it has no
    // handler for with 404; to a visitor both mean this method is not offered.
    const bool unsupportedMethod = !isGetOrHead(request.method) && isMethodToken(request)
        && (response.status == 404 || (response.status == 400 && request.method != "POST"));
    if (unsupportedMethod) {
        response.status = 405;
        response.set_header("Allow", request.path == "/feedback/" ? "GET, HEAD, POST" : "GET, HEAD");
    }
    // The library reads some other kinds of body (multipart forms) itself and
    // calls it a bad request when that fails; the sender's real fault is the kind.
    if (response.status == 400 && request.method == "POST" && request.path == "/feedback/"
        && !isFormContentType(request.get_header_value("Content-Type")))
        response.status = 415;

    switch (response.status) {
    case 404: response.set_content(site_pages::notFound(), htmlType); break;
    case 405: response.set_content(site_pages::methodNotAllowed(), htmlType); break;
    default: response.set_content(site_pages::failure(response.status), htmlType); break;
    }
    return HandlerResponse::Handled;
}

void SiteServer::logRequest(const Request &request, const Response &response)
{
    double milliseconds = 0.0;
    if (requestStart) {
        milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *requestStart).count();
        requestStart.reset();
    }
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", milliseconds);
    m_log.appendLine(printable(request.method) + " " + printable(request.target) + " " + std::to_string(response.status)
                     + " " + elapsed);
}
