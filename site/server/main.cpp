// kestrava-site: the demo site's server.
//
//   kestrava-site --root DIR --port N --log FILE --reports FILE
//                 [--idle-exit SECONDS [--viewer-lock FILE]]
//
// Serves DIR (the built site root) on 127.0.0.1:N, N = 0 for any free port, and
// prints "listening on http://127.0.0.1:PORT" once connections are accepted;
// the tests and scripts wait for that line.  Requests are logged to FILE, one
// line each; fault reports are appended to the reports file as JSON lines.
// Only connections of the user it runs as are answered; any other user's
// requests get a 403 (X-Kestrava-Site-Owner: other-user) and store nothing.
// SIGTERM or SIGINT ends it cleanly, and so does --idle-exit.
//
// Started by a service manager with a listening socket (LISTEN_PID is this
// process, LISTEN_FDS at least 1), it serves on that socket, descriptor 3,
// instead of binding one; --port may then be left out, and if given must be
// the socket's port or 0.

#include "handed_socket.h"
#include "site_server.h"
#include "viewer_lock.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

const char *const usage =
    "usage: kestrava-site --root DIR --port N --log FILE --reports FILE\n"
    "                     [--idle-exit SECONDS [--viewer-lock FILE]]\n"
    "  --root DIR           the built site to serve (read only)\n"
    "  --port N             port on 127.0.0.1, 0 for any free port\n"
    "  --log FILE           request log, one line per request: METHOD PATH STATUS MS\n"
    "  --reports FILE       fault reports from the feedback page, one JSON line each\n"
    "  --idle-exit SECONDS  end (exit status 0) once no request has come and no\n"
    "                       connection has been open for SECONDS (1 to 86400)\n"
    "  --viewer-lock FILE   with --idle-exit: and only while no process holds a\n"
    "                       lock (flock) on FILE; a missing FILE holds nothing\n"
    "It answers only the user it runs as: every request on a connection of\n"
    "another user, or of one it cannot tell, is refused (403).\n"
    "Started with a listening socket handed over (LISTEN_PID is this process,\n"
    "LISTEN_FDS at least 1, the socket on descriptor 3, on 127.0.0.0/8), it serves\n"
    "on that socket; --port may then be left out, and if given must be the\n"
    "socket's port or 0.\n";

constexpr int maxIdleSeconds = 24 * 60 * 60;

struct Arguments
{
    SiteOptions site;
    bool portGiven = false;
    int idleExitSeconds = 0;  // 0: serve until stopped
    std::optional<std::filesystem::path> viewerLock;
};

bool parsePort(const std::string &text, int &port)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

bool parseSeconds(const std::string &text, int &seconds)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    seconds = std::stoi(text);
    return seconds >= 1 && seconds <= maxIdleSeconds;
}

// `socketHanded`: a listening socket was handed over, so --port is optional.
bool parseArguments(int argc, char **argv, bool socketHanded, Arguments &arguments, std::string &error)
{
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name != "--root" && name != "--port" && name != "--log" && name != "--reports" && name != "--idle-exit"
            && name != "--viewer-lock") {
            error = "unknown argument: " + name;
            return false;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = name + " needs a value";
            return false;
        }
        if (!values.emplace(name, argv[++i]).second) {
            error = name + " given twice";
            return false;
        }
    }
    for (const char *required : {"--root", "--port", "--log", "--reports"}) {
        if (!values.count(required) && !(socketHanded && std::strcmp(required, "--port") == 0)) {
            error = std::string("missing ") + required;
            return false;
        }
    }
    SiteOptions &options = arguments.site;
    arguments.portGiven = values.count("--port") != 0;
    options.port = 0;
    if (arguments.portGiven && !parsePort(values["--port"], options.port)) {
        error = "--port must be a number from 0 to 65535, not '" + values["--port"] + "'";
        return false;
    }
    if (values.count("--idle-exit") && !parseSeconds(values["--idle-exit"], arguments.idleExitSeconds)) {
        error = "--idle-exit must be a whole number of seconds from 1 to " + std::to_string(maxIdleSeconds) + ", not '"
            + values["--idle-exit"] + "'";
        return false;
    }
    if (values.count("--viewer-lock")) {
        if (!arguments.idleExitSeconds) {
            error = "--viewer-lock is only used with --idle-exit";
            return false;
        }
        arguments.viewerLock = values["--viewer-lock"];
    }
    options.root = values["--root"];
    options.logFile = values["--log"];
    options.reportsFile = values["--reports"];
    return true;
}

// Ends the server once it has been idle for the given time and no viewer runs,
// checking every second; stopping the watch ends it too.
class IdleWatch
{
public:
    IdleWatch(SiteServer &server, int seconds, std::optional<std::filesystem::path> viewerLock)
        : m_thread([this, &server, seconds, viewerLock = std::move(viewerLock)] {
            const std::chrono::seconds quiet(seconds);
            std::unique_lock lock(m_mutex);
            while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
                if (!server.idleFor(quiet))
                    continue;
                // A viewer starting now waits for its lock until the server has
                // stopped listening, then finds the port free and starts another.
                bool ended = false;
                const auto endIfStillIdle = [&] {
                    if (server.idleFor(quiet)) {
                        server.stop();
                        ended = true;
                    }
                };
                if (viewerLock)
                    whileNoViewerRuns(*viewerLock, endIfStillIdle);
                else
                    endIfStillIdle();
                if (ended)
                    return;
            }
        })
    {
    }

    ~IdleWatch()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once the rest is in place
};

} // namespace

int main(int argc, char **argv)
{
    // Read first, so that the hand-over is gone from the environment whatever follows.
    const HandedSocket handed = takeHandedSocket();

    Arguments arguments;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!parseArguments(argc, argv, handed.kind != HandedSocket::Kind::None, arguments, error)) {
        std::fprintf(stderr, "kestrava-site: %s\n%s", error.c_str(), usage);
        return 2;
    }
    if (handed.kind == HandedSocket::Kind::Unusable) {
        std::fprintf(stderr, "kestrava-site: %s\n", handed.error.c_str());
        return 1;
    }
    if (handed.kind == HandedSocket::Kind::Socket && arguments.site.port != 0 && arguments.site.port != handed.port) {
        std::fprintf(stderr, "kestrava-site: the socket handed over listens on port %d, not on --port %d\n", handed.port,
                     arguments.site.port);
        return 2;
    }

    // The stop signals are blocked here, before any thread exists, so that every
    // thread inherits the mask and only the waiter below ever receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up mid-answer is not our end

    SiteServer server(arguments.site);
    if (!server.open(error)) {
        std::fprintf(stderr, "kestrava-site: %s\n", error.c_str());
        return 1;
    }
    const int port = handed.kind == HandedSocket::Kind::Socket ? server.adopt(handed.descriptor, error) : server.bind(error);
    if (port < 0) {
        std::fprintf(stderr, "kestrava-site: %s\n", error.c_str());
        return 1;
    }

    std::thread waiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });

    // The socket is listening already, so a client that reads this line and
    // connects at once is queued rather than refused.
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);

    std::optional<IdleWatch> idleWatch;
    if (arguments.idleExitSeconds)
        idleWatch.emplace(server, arguments.idleExitSeconds, arguments.viewerLock);

    const bool served = server.serve(error);
    if (!served)
        std::fprintf(stderr, "kestrava-site: %s\n", error.c_str());
    idleWatch.reset();
    // If serving ended on its own, the waiter is still waiting: wake it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return served ? 0 : 1;
}
