#pragma once

#include <QJsonObject>

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrava::bench {

class RequestLog;
class XWatch;

// The figures taken from outside, on the built programs as a user starts
// them: from the X server (windows mapped, pictures on the screen), from
// /proc (memory, CPU, processes left) and from the demo site's request log.
struct Outside {
    std::string program;    // build/bin/kestrava
    std::string bareWindow; // build/bin/kestrava-bare-window
    std::string bareView;   // build/bin/kestrava-bare-view
    std::string siteRoot;   // where the program's site is
    std::string outputFile; // what the programs print goes here
    XWatch* x = nullptr;
    RequestLog* log = nullptr;

    // One round of each: the program from start to exit button, then each
    // baseline started, measured and ended. Values in ms, MiB, percent.
    QJsonObject programRound();
    QJsonObject bareWindowRound();
    QJsonObject bareViewRound();

private:
    // Memory after the page has rested, then CPU over the next ten seconds.
    void weigh(pid_t root, double loadedAt, QJsonObject& into);
    double landingLoaded(size_t fromLine, double after);
};

// Starts a program with the environment of this one, its output appended to
// `outputFile`; -1 if it could not be started.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& outputFile);
// Ends a process tree: SIGTERM to its root, SIGKILL to what is left later.
void endTree(pid_t root);
// Waits until none of the processes is alive; the moment that happened, or
// -1 if some were still there when the time ran out.
double waitGone(const std::vector<pid_t>& pids, int timeoutMs);

} // namespace kestrava::bench
