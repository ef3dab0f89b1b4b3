#include "outside.h"

#include "clock.h"
#include "processes.h"
#include "request_log.h"
#include "x_watch.h"

#include <QImage>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrava::bench {

namespace {

constexpr int kStartTimeoutMs = 20000;
// Memory is read this long after the landing page has loaded; CPU is then
// summed over the next period.
constexpr int kRestMs = 5000;
constexpr int kIdleMs = 10000;
// The landing page counts as loaded once the site has had no request for it
// (page, style sheet, logo, icon) for this long.
constexpr int kQuietMs = 300;
// CPU while a channel plays is taken this long after the page has reported
// that its clip plays (the decoder and the page settled, the program's
// spare page made), over this period.
constexpr int kPlaySettleMs = 3000;
constexpr int kPlayMs = 10000;

// The splash window shows its status line over the picture; the rest of
// the window is the picture.
const QRect kSplashStatusLine(184, 128, 135, 24);

// The main window's exit button (Image4): 255 x 405 twips at the top right,
// 40 twips in from the window's 8835-twip width.
QPoint exitButtonCentre()
{
    const double left = 8835 - 255 - 40;
    return {int((left + 255 / 2.0) / 15), int(405 / 2.0 / 15)};
}

// The channel list (List1) starts 25 twips from the main window's left and
// 480 from its top; a point well inside its first row.
QPoint firstRowOfTheList()
{
    return {int(25 / 15.0) + 40, int(480 / 15.0) + 8};
}

std::string anchored(const std::string& path)
{
    std::string pattern = "^";
    for (char c : path) {
        if (std::strchr(".?*+()[]{}|^$\\", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

void sleepUntil(double at)
{
    const double wait = at - nowMs();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
}

} // namespace

void endTree(pid_t root)
{
    const std::vector<pid_t> pids = processes::tree(root);
    kill(root, SIGTERM);
    if (waitGone(pids, 5000) < 0)
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
    waitGone(pids, 5000);
    waitpid(root, nullptr, 0);
}

double waitGone(const std::vector<pid_t>& pids, int timeoutMs)
{
    const double until = nowMs() + timeoutMs;
    for (;;) {
        bool any = false;
        // A zombie counts as gone: it holds nothing any more. Nothing is
        // reaped here, so that no process id can be reused under us.
        for (pid_t pid : pids)
            any = any || processes::isAlive(pid);
        const double now = nowMs();
        if (!any)
            return now;
        if (now > until)
            return -1;
        usleep(250);
    }
}

pid_t spawn(const std::vector<std::string>& arguments, const std::string& outputFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The landing page was asked for after `after`; it has loaded when the
// requests for it have stopped. The moment of the last one, or -1.
double Outside::landingLoaded(size_t fromLine, double after)
{
    const double until = nowMs() + kStartTimeoutMs;
    while (nowMs() < until) {
        bool asked = false;
        for (const RequestLog::Line& line : log->lines(fromLine))
            asked = asked || (line.path == "/tv/full.html" && line.appearedAt > after);
        if (asked)
            return log->waitForQuiet(kQuietMs, 10000);
        log->waitFor("^/tv/full\\.html$", log->size(), 200);
    }
    return -1;
}

void Outside::weigh(pid_t root, double loadedAt, QJsonObject& into)
{
    sleepUntil(loadedAt + kRestMs);
    const std::vector<pid_t> pids = processes::tree(root);
    into["pssMiB"] = processes::pssMiB(pids);
    into["ussMiB"] = processes::ussMiB(pids);
    into["processes"] = int(pids.size());
    const double cpuBefore = processes::cpuMs(pids);
    const double start = nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
    const double cpuAfter = processes::cpuMs(pids);
    const double elapsed = nowMs() - start;
    into["idleCpuMs"] = cpuAfter - cpuBefore;
    into["idleCpuPercent"] = (cpuAfter - cpuBefore) / elapsed * 100.0;
}

void Outside::play(pid_t root, size_t fromLine, QJsonObject& into)
{
    const auto page = log->waitFor(anchored(playPath), fromLine, kStartTimeoutMs);
    if (!page) {
        into["error"] = QStringLiteral("no request for %1").arg(QString::fromStdString(playPath));
        return;
    }
    const auto playing = log->waitFor("^/tv/playing\\?code=", fromLine, kStartTimeoutMs);
    if (!playing) {
        into["error"] = "the channel page never reported its clip playing";
        return;
    }
    into["playingMs"] = playing->appearedAt - page->seenAt;
    sleepUntil(playing->appearedAt + kPlaySettleMs);
    // The tree is taken at both ends: a process that comes in between counts
    // with all it used, which was all used in between.
    std::map<pid_t, double> before;
    for (pid_t pid : processes::tree(root))
        before[pid] = processes::cpuMs(pid);
    const double start = nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPlayMs));
    const std::vector<pid_t> pids = processes::tree(root);
    double used = 0;
    for (pid_t pid : pids) {
        const auto it = before.find(pid);
        used += processes::cpuMs(pid) - (it == before.end() ? 0.0 : it->second);
    }
    const double elapsed = nowMs() - start;
    into["playCpuMs"] = used;
    into["playCpuPercent"] = used / elapsed * 100.0;
    into["playPssMiB"] = processes::pssMiB(pids);
    into["playProcesses"] = int(pids.size());
}

QJsonObject Outside::programRound(const std::string& program)
{
    QJsonObject r;
    const size_t fromLine = log->size();
    const double exec = nowMs();
    const pid_t pid = spawn({program}, outputFile);
    if (pid <= 0)
        return {{"error", "cannot start the program"}};
    const int splash = x->watch({pid, "Kestrava 1.0.0 Full", QImage(QStringLiteral(":/art/splash.png")).convertToFormat(QImage::Format_RGB32), {kSplashStatusLine}});
    const int main = x->watch({pid, "Kestrava", {}, {}});

    if (x->waitPainted(splash, kStartTimeoutMs)) {
        r["splashMappedMs"] = x->result(splash).viewableAt - exec;
        r["splashPaintedMs"] = x->result(splash).paintedAt - exec;
    } else {
        r["error"] = "the splash window never showed its picture";
    }
    if (x->waitViewable(main, kStartTimeoutMs)) {
        const XWatch::Result window = x->result(main);
        r["mainMappedMs"] = window.viewableAt - exec;
        const double loaded = landingLoaded(fromLine, window.viewableAt);
        if (loaded > 0) {
            r["mainLoadedMs"] = loaded - exec;
            weigh(pid, loaded, r);
        }
        // The exit button, clicked as a user does; the program is gone when
        // the last process of its tree is.
        const std::vector<pid_t> pids = processes::tree(pid);
        const double click = x->click(window.client.topLeft() + exitButtonCentre());
        const double gone = waitGone(pids, 10000);
        if (gone > 0)
            r["exitMs"] = gone - click;
        else
            r["exitLeftovers"] = int(pids.size());
    } else if (!r.contains("error")) {
        r["error"] = "the main window never came";
    }
    x->forget(splash);
    x->forget(main);
    endTree(pid);
    return r;
}

QJsonObject Outside::programPlayRound(const std::string& program)
{
    QJsonObject r;
    const size_t fromLine = log->size();
    const pid_t pid = spawn({program}, outputFile);
    if (pid <= 0)
        return {{"error", "cannot start the program"}};
    const int main = x->watch({pid, "Kestrava", {}, {}});
    if (x->waitViewable(main, kStartTimeoutMs)) {
        const XWatch::Result window = x->result(main);
        if (landingLoaded(fromLine, window.viewableAt) > 0) {
            const size_t fromClick = log->size();
            x->doubleClick(window.client.topLeft() + firstRowOfTheList());
            x->movePointer({1279, 799});
            play(pid, fromClick, r);
        } else {
            r["error"] = "the main window's landing page never loaded";
        }
    } else {
        r["error"] = "the main window never came";
    }
    x->forget(main);
    endTree(pid);
    return r;
}

QJsonObject Outside::barePlayRound(const std::vector<std::string>& command)
{
    QJsonObject r;
    const size_t fromLine = log->size();
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.begin() + 1, siteRoot + playPath);
    const pid_t pid = spawn(arguments, outputFile);
    if (pid <= 0)
        return {{"error", "cannot start the bare view"}};
    play(pid, fromLine, r);
    endTree(pid);
    return r;
}

QJsonObject Outside::bareWindowRound(const std::string& bareWindow)
{
    QJsonObject r;
    const double exec = nowMs();
    const pid_t pid = spawn({bareWindow}, outputFile);
    if (pid <= 0)
        return {{"error", "cannot start the bare window"}};
    const int window = x->watch({pid, "bare-window", QImage(QStringLiteral(":/art/splash.png")).convertToFormat(QImage::Format_RGB32), {kSplashStatusLine}});
    if (x->waitPainted(window, kStartTimeoutMs)) {
        r["mappedMs"] = x->result(window).viewableAt - exec;
        r["paintedMs"] = x->result(window).paintedAt - exec;
    } else {
        r["error"] = "the bare window never showed its picture";
    }
    x->forget(window);
    endTree(pid);
    return r;
}

QJsonObject Outside::bareViewRound(const std::vector<std::string>& command, const std::string& caption)
{
    QJsonObject r;
    const size_t fromLine = log->size();
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.begin() + 1, siteRoot + "/tv/full.html");
    const double exec = nowMs();
    const pid_t pid = spawn(arguments, outputFile);
    if (pid <= 0)
        return {{"error", "cannot start the bare view"}};
    const int window = x->watch({pid, caption, {}, {}});
    if (x->waitViewable(window, kStartTimeoutMs))
        r["mappedMs"] = x->result(window).viewableAt - exec;
    const double loaded = landingLoaded(fromLine, exec);
    if (loaded > 0) {
        r["loadedMs"] = loaded - exec;
        weigh(pid, loaded, r);
    } else {
        r["error"] = "the bare view never loaded its page";
    }
    x->forget(window);
    endTree(pid);
    return r;
}

} // namespace kestrava::bench
