// kestrava-site: the demo site's server.
//
//   kestrava-site --root DIR --port N --log FILE --reports FILE
//
// Serves DIR (the built site root) on 127.0.0.1:N, N = 0 for any free port, and
// prints "listening on http://127.0.0.1:PORT" once connections are accepted;
// the tests and scripts wait for that line.  Requests are logged to FILE, one
// line each; fault reports are appended to the reports file as JSON lines.
// SIGTERM or SIGINT ends it cleanly.

#include "site_server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

const char *const usage =
    "usage: kestrava-site --root DIR --port N --log FILE --reports FILE\n"
    "  --root DIR       the built site to serve (read only)\n"
    "  --port N         port on 127.0.0.1, 0 for any free port\n"
    "  --log FILE       request log, one line per request: METHOD PATH STATUS MS\n"
    "  --reports FILE   fault reports from the feedback page, one JSON line each\n";

bool parsePort(const std::string &text, int &port)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

bool parseArguments(int argc, char **argv, SiteOptions &options, std::string &error)
{
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name != "--root" && name != "--port" && name != "--log" && name != "--reports") {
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
        if (!values.count(required)) {
            error = std::string("missing ") + required;
            return false;
        }
    }
    if (!parsePort(values["--port"], options.port)) {
        error = "--port must be a number from 0 to 65535, not '" + values["--port"] + "'";
        return false;
    }
    options.root = values["--root"];
    options.logFile = values["--log"];
    options.reportsFile = values["--reports"];
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SiteOptions options;
    std::string error;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!parseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrava-site: %s\n%s", error.c_str(), usage);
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

    SiteServer server(options);
    if (!server.open(error)) {
        std::fprintf(stderr, "kestrava-site: %s\n", error.c_str());
        return 1;
    }
    const int port = server.bind(error);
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

    const bool served = server.serve();
    // If serving ended on its own, the waiter is still waiting: wake it.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return served ? 0 : 1;
}
