#pragma once

#include "append_file.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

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
// Every request passes through route() first; GET and HEAD are answered there
// in full, so the HTTP library's own routing only ever sees POST /feedback/.
// Every answer passes through finishError() (for statuses from 400 up) and
// then logRequest(), whoever produced it: our handlers or the library itself
// (a malformed request, an oversized body, an unknown method).
class SiteServer
{
public:
    // Upper bound on a request body; a fault report is far smaller.
    static constexpr std::size_t maxPayload = 64 * 1024;

    explicit SiteServer(SiteOptions options);

    bool open(std::string &error);  // checks the root, opens the log and reports files
    int bind(std::string &error);   // listens on 127.0.0.1; returns the port, or -1
    // Serves on `socket`, already bound and listening (handed over by whoever
    // started the server), instead of binding one.  Returns the port, or -1.
    int adopt(int socket, std::string &error);
    bool serve();                   // answers requests until stop()
    void stop();                    // safe from any thread

    // True once no connection has been open and no request has come for `quiet`.
    bool idleFor(std::chrono::steady_clock::duration quiet) const;

private:
    httplib::Server::HandlerResponse route(const httplib::Request &request, httplib::Response &response);
    void serveFile(const httplib::Request &request, httplib::Response &response);
    void answerPlaying(const httplib::Request &request, httplib::Response &response);
    void takeReport(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader);
    httplib::Server::HandlerResponse finishError(const httplib::Request &request, httplib::Response &response);
    void logRequest(const httplib::Request &request, const httplib::Response &response);

    void configure();
    void touch();

    // The library's server, able to take over a socket that is already listening.
    class Http : public httplib::Server
    {
    public:
        void adoptListeningSocket(int socket) { svr_sock_ = socket; }
    };
    class CountingQueue;

    SiteOptions m_options;
    std::filesystem::path m_root;
    AppendFile m_log;
    AppendFile m_reports;
    Http m_http;
    int m_listenSocket = -1;
    std::atomic<int> m_openConnections{0};
    std::atomic<std::chrono::steady_clock::rep> m_lastActivity{std::chrono::steady_clock::now().time_since_epoch().count()};
};
