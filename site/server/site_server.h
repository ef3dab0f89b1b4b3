#pragma once

#include "append_file.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <sys/socket.h>
#include <sys/types.h>
#include <microhttpd.h>

struct SiteOptions
{
    std::filesystem::path root;
    int port = -1;
    std::filesystem::path logFile;
    std::filesystem::path reportsFile;
};

// The demo site's server: serves the built site root read-only on loopback,
// answers the channel pages' "now playing" pings, takes fault reports from the
// feedback page, and logs one line per request.
//
// The HTTP side is libmicrohttpd: a few threads, each watching its share of the
// connections with epoll, so that clients that send slowly, or keep idle
// connections open, cost a little memory each and hold up no one.  The library
// parses requests (pipelined ones in order), enforces the time-out and the
// per-connection memory bound, and refuses heads that do not fit into it; the
// answers are all written here, in answer().
//
// It answers only the user it runs as: as each connection is accepted, the
// kernel is asked who owns the socket that made it (peer_owner.h).  Every
// request on a connection of another user, or of a user it could not tell, is
// refused (403, X-Kestrava-Site-Owner: other-user or unknown) before any of its
// body is read, logged without its target and with why, and the connection
// closed; such connections do not keep the server from idling out.
class SiteServer
{
public:
    // Upper bound on a request body; a fault report is far smaller.
    static constexpr std::size_t maxPayload = 64 * 1024;
    // Upper bound on the number of header lines in a request; a browser sends
    // about fifteen.
    static constexpr std::size_t maxHeaderLines = 100;

    explicit SiteServer(SiteOptions options);
    ~SiteServer();
    SiteServer(const SiteServer &) = delete;
    SiteServer &operator=(const SiteServer &) = delete;

    bool open(std::string &error);  // checks the root, opens the log and reports files
    int bind(std::string &error);   // listens on 127.0.0.1; returns the port, or -1
    // Serves on `socket`, already bound and listening (handed over by whoever
    // started the server), instead of binding one.  Returns the port, or -1.
    int adopt(int socket, std::string &error);
    bool serve(std::string &error); // answers requests until stop()
    // Stops accepting connections at once, and makes serve() return.  Safe from
    // any thread, and before serve() has begun.
    void stop();

    // True once no connection has been open and no request has come for `quiet`.
    bool idleFor(std::chrono::steady_clock::duration quiet) const;

private:
    struct Exchange;
    struct Peer;

    // What the library calls.
    static void *onRequestLine(void *server, const char *target, MHD_Connection *connection);
    static MHD_Result onRequest(void *server, MHD_Connection *connection, const char *url, const char *method,
                                const char *version, const char *upload, std::size_t *uploadSize, void **exchange);
    static void onCompleted(void *server, MHD_Connection *connection, void **exchange, MHD_RequestTerminationCode how);
    static void onConnection(void *server, MHD_Connection *connection, void **socketContext,
                             MHD_ConnectionNotificationCode what);

    Peer admit(MHD_Connection *connection) const;
    static const Peer *peerOf(MHD_Connection *connection);
    static bool isOwners(MHD_Connection *connection);
    static std::string refusalOf(const Peer *peer);
    static Exchange *beginExchange(MHD_Connection *connection, const char *target);
    bool refuse(MHD_Connection *connection);
    bool answer(MHD_Connection *connection, Exchange &exchange, const char *method, const char *upload,
                std::size_t *uploadSize);
    bool serveFile(MHD_Connection *connection, Exchange &exchange);
    bool answerPlaying(MHD_Connection *connection, Exchange &exchange);
    bool takeReport(MHD_Connection *connection, Exchange &exchange);
    bool sendPage(MHD_Connection *connection, int status, const std::string &page, const char *cacheControl = nullptr);
    bool sendError(MHD_Connection *connection, Exchange &exchange, int status, const std::string &contentRange = {});
    bool send(MHD_Connection *connection, int status, MHD_Response *response);
    void logRequest(const Exchange &exchange, unsigned status);
    void touch();

    SiteOptions m_options;
    std::filesystem::path m_root;
    AppendFile m_log;
    AppendFile m_reports;
    int m_listenSocket = -1;
    const uid_t m_user; // the only user answered

    std::mutex m_stateMutex;
    std::condition_variable m_stopWanted;
    bool m_stopping = false;
    MHD_Daemon *m_daemon = nullptr;

    std::atomic<int> m_openConnections{0};
    std::atomic<std::chrono::steady_clock::rep> m_lastActivity{std::chrono::steady_clock::now().time_since_epoch().count()};
};
