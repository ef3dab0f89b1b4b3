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
    std::string siteRoot;   // where the program's site is
    std::string playPath;   // the channel page played: the first row of the list
    std::string outputFile; // what the programs print goes here
    XWatch* x = nullptr;
    RequestLog* log = nullptr;

    // One round of each, the program or baseline started, measured and
    // ended. Values in ms, MiB, percent.
    //
    // The program (build/bin/kestrava) from start to exit button.
    QJsonObject programRound(const std::string& program);
    // The splash picture's bare window.
    QJsonObject bareWindowRound(const std::string& bareWindow);
    // A bare page view (`command`: the program and its options, the landing
    // page's address goes after it; `caption`: its window's) on the landing
    // page: memory and CPU at rest.
    QJsonObject bareViewRound(const std::vector<std::string>& command, const std::string& caption);
    // The program started, its main window's first row of the channel list
    // double-clicked, and CPU taken while that channel plays its clip.
    QJsonObject programPlayRound(const std::string& program);
    // A bare page view started on that channel's page, and the same taken.
    QJsonObject barePlayRound(const std::vector<std::string>& command);

private:
    // Memory after the page has rested, then CPU over the next ten seconds.
    void weigh(pid_t root, double loadedAt, QJsonObject& into);
    // Waits for the channel page and its report that the clip plays (from
    // line `fromLine` of the request log on), then takes CPU over ten
    // seconds of playing.
    void play(pid_t root, size_t fromLine, QJsonObject& into);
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
