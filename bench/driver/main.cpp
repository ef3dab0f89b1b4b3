// kestrava-bench: the benchmark suite's driver. On the X display it is given
// (bench/run starts Xvfb and openbox for it) it serves the demo site on the
// program's compiled-in port, measures the program, its build on the other
// web engine and the baselines from outside, round after round, the
// programs alternating, then runs the in-process figures, and writes the
// results table and the tick plot's data.
//
//   kestrava-bench --raw DIR --results FILE.md [--rounds N] [--switches N]
//                  [--site DIR] [--qtwebengine-build DIR]
//                  [--skip outside|play|windows|switches] [--note TEXT]...
//
// --site serves that site root instead of the built one (bench/run gives a
// copy whose channel pages play an H.264 clip). --qtwebengine-build is a
// build folder of the program on Qt WebEngine, configured for the same site
// root; its bin/kestrava and bin/kestrava-bench-windows are measured beside
// this build's. --note adds a line to the run's conditions (bench/run names
// the commit).

#include "clock.h"
#include "demo_site.h"
#include "outside.h"
#include "report.h"
#include "request_log.h"
#include "x_watch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrava::bench;

namespace {

// Prints the reason and ends the process with status 1. std::exit does not destroy local objects,
// so the demo site and the request log's thread are not shut down through their destructors.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "kestrava-bench: %s\n", qPrintable(why));
    std::exit(1);
}

// The first three fields of /proc/loadavg, which are the 1, 5 and 15 minute averages. Gives "?" if
// the file cannot be read.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// True only if the file opened and every byte was written. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// One progress line per run: each key followed by its value, with numbers to one decimal. For
// example, {cpuMs: 12.345} gives "cpuMs 12.3". A value that is neither a number nor a string
// prints as empty.
QString brief(const QJsonObject& o)
{
    QStringList parts;
    for (auto it = o.begin(); it != o.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key(), it.value().isDouble() ? QString::number(it.value().toDouble(), 'f', 1) : it.value().toString());
    return parts.join(QStringLiteral(", "));
}

// A build of the program: its engine and what the driver runs of it.
struct Build {
    QString engine;      // "webkitgtk" or "qtwebengine"
    std::string program; // bin/kestrava
    std::string windows; // bin/kestrava-bench-windows; empty if not built
};

// What a build folder was configured with (its CMake cache).
QString cacheValue(const QString& folder, const QString& name)
{
    QFile file(folder + QStringLiteral("/CMakeCache.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Cache lines read NAME:TYPE=VALUE. The name is escaped so it matches literally, so
    // KESTRAVA_ENGINE:STRING=qtwebengine yields "qtwebengine". A missing file or entry yields an
    // empty string.
    const QRegularExpression line(QStringLiteral("^%1:[A-Z]+=(.*)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(file.readAll())).captured(1).trimmed();
}

// The channel page the first row of the list opens: the landing page lists
// the channels in the list's order.
QString firstChannelPath(const QString& siteDir)
{
    QFile file(siteDir + QStringLiteral("/tv/full.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the first matching link is taken. An empty result tells main the landing page names no
    // channel page.
    return QRegularExpression(QStringLiteral("href=\"(/tv/station/[^\"]+\\.html)\"")).match(QString::fromUtf8(file.readAll())).captured(1);
}

// The clip a channel page plays, as the page names it.
QString clipOf(const QString& siteDir, const QString& pagePath)
{
    QFile file(siteDir + pagePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The src of the first video element that has one, or an empty string.
    return QRegularExpression(QStringLiteral("<video[^>]*\\ssrc=\"([^\"]+)\"")).match(QString::fromUtf8(file.readAll())).captured(1);
}

// Runs one in-process runner with --out appended, sends its output to outputFile, and waits for it
// to finish. The result is the JSON object it wrote. Failing to start, dying by a signal or
// exiting non-zero prints where to look and yields an empty object, from which gather adds
// nothing.
QJsonObject runInProcess(const std::string& runner, const QStringList& arguments, const QString& out, const QString& outputFile)
{
    std::vector<std::string> args{runner};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    args.push_back("--out");
    args.push_back(out.toStdString());
    const pid_t pid = spawn(args, outputFile.toStdString());
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kestrava-bench: %s %s failed; see %s\n", runner.c_str(),
                     qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(outputFile));
        return {};
    }
    QFile file(out);
    // If the file is missing, nothing is read and the result is an empty object.
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Appends the arrays of `part` to those of `into` (the in-process runs of
// one round each, gathered).
void gather(QJsonObject& into, const QJsonObject& part)
{
    for (auto it = part.begin(); it != part.end(); ++it) {
        // A key not yet in `into` starts as an empty array. For example, {ticks:[1]} gathered with
        // {ticks:[2,3]} gives {ticks:[1,2,3]}. A non-array value in `part` adds nothing, but its
        // key still ends up as an array.
        QJsonArray all = into.value(it.key()).toArray();
        for (const auto& v : it.value().toArray())
            all.append(v);
        into[it.key()] = all;
    }
}

QString engineName(const QString& engine)
{
    // Any engine name other than webkitgtk is shown as Qt WebEngine.
    return engine == QLatin1String("webkitgtk") ? QStringLiteral("WebKitGTK") : QStringLiteral("Qt WebEngine");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString raw, results, siteDir, secondFolder;
    int rounds = 5, switches = 500;
    bool outside = true, playing = true, windows = true, switching = true;
    QStringList notes;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Each option that takes a value consumes the next argument. Past the end the value is
        // empty, so a trailing --rounds yields 0 and is rejected below.
        const QString value = args.value(i + 1);
        if (a == QLatin1String("--raw")) raw = value, ++i;
        else if (a == QLatin1String("--results")) results = value, ++i;
        else if (a == QLatin1String("--rounds")) rounds = value.toInt(), ++i;
        else if (a == QLatin1String("--switches")) switches = value.toInt(), ++i;
        else if (a == QLatin1String("--note")) notes << value, ++i;
        else if (a == QLatin1String("--site")) siteDir = value, ++i;
        else if (a == QLatin1String("--qtwebengine-build")) secondFolder = value, ++i;
        else if (a == QLatin1String("--skip")) {
            // --skip may be repeated. Each occurrence can only turn a flag from true to false, and
            // an unknown word turns nothing off.
            outside = outside && value != QLatin1String("outside");
            playing = playing && value != QLatin1String("play");
            windows = windows && value != QLatin1String("windows");
            switching = switching && value != QLatin1String("switches");
            ++i;
        } else
            fail(QStringLiteral("usage: kestrava-bench --raw DIR --results FILE.md [--rounds N] [--switches N] [--site DIR] "
                                "[--qtwebengine-build DIR] [--skip outside|play|windows|switches] [--note TEXT]"));
    }
    // rounds must be at least 1. The switch count is not checked here.
    if (raw.isEmpty() || results.isEmpty() || rounds < 1)
        fail(QStringLiteral("--raw and --results are needed"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("no DISPLAY: bench/run starts a virtual one"));
    QDir().mkpath(raw);
    const QString output = raw + QStringLiteral("/programs.log");
    // The programs' shared output log starts empty on every run. Every spawned program writes to
    // it.
    QFile::remove(output);

    // The program talks to the site compiled into it; the suite serves the
    // demo site there.
    const QUrl root(QStringLiteral(KESTRAVA_COMPILED_SITE_ROOT));
    // The demo site is served on loopback at the port compiled into the program. A build aimed at
    // any other host or without a port cannot be measured.
    if (root.host() != QLatin1String("127.0.0.1") || root.port() <= 0)
        fail(QStringLiteral("the program was built for %1; the suite needs the demo site on 127.0.0.1").arg(root.toString()));

    // This build, and the build on the other engine beside it.
    std::vector<Build> builds{{QStringLiteral(KESTRAVA_PROGRAM_ENGINE), KESTRAVA_PROGRAM, KESTRAVA_BENCH_WINDOWS}};
    if (!secondFolder.isEmpty()) {
        const QString folder = QFileInfo(secondFolder).absoluteFilePath();
        // The second build must be on Qt WebEngine, and this build must not be. Only then is it a
        // comparison across the two engines.
        if (cacheValue(folder, QStringLiteral("KESTRAVA_ENGINE")) != QLatin1String("qtwebengine") || builds[0].engine == QLatin1String("qtwebengine"))
            fail(QStringLiteral("%1 is not a Qt WebEngine build beside this %2 one").arg(folder, engineName(builds[0].engine)));
        // Both builds must be configured for the same site root, so both programs ask the one
        // server the driver starts.
        if (cacheValue(folder, QStringLiteral("KESTRAVA_SITE_ROOT")) != root.toString())
            fail(QStringLiteral("%1 was built for the site %2, this build for %3: configure both with the same KESTRAVA_DEMO_PORT")
                     .arg(folder, cacheValue(folder, QStringLiteral("KESTRAVA_SITE_ROOT")), root.toString()));
        Build second{QStringLiteral("qtwebengine"), (folder + QStringLiteral("/bin/kestrava")).toStdString(), {}};
        // The windows runner is optional for the second build. Without it, the in-process parts
        // skip that build.
        if (QFileInfo(folder + QStringLiteral("/bin/kestrava-bench-windows")).isExecutable())
            second.windows = (folder + QStringLiteral("/bin/kestrava-bench-windows")).toStdString();
        if (!QFileInfo(QString::fromStdString(second.program)).isExecutable())
            fail(QStringLiteral("%1 has no bin/kestrava").arg(folder));
        builds.push_back(second);
    }
    // Picks the engine's slot in the measurements. Anything other than webkitgtk goes to the Qt
    // WebEngine slot.
    const auto runsOf = [](Measurements& m, const Build& build) -> EngineRuns& {
        return build.engine == QLatin1String("webkitgtk") ? m.webkit : m.qtwebengine;
    };

    // An empty path means that baseline was not built, and its runs are skipped below.
    const std::string bareWebkitView = KESTRAVA_BARE_WEBKIT_VIEW;
    const std::string bareView = KESTRAVA_BARE_VIEW;

    Measurements m;
    QStringList programs;
    for (const Build& build : builds)
        programs << engineName(build.engine);
    // The run's conditions head the results table. The load average is sampled again at the end so
    // the two can be compared.
    m.conditions << QStringLiteral("run: %1 UTC, %2 rounds, programs alternating")
                        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                        .arg(rounds)
                 << QStringLiteral("machine: %1 cores, %2, Qt %3, Xvfb 1280 x 800 x 24 + openbox, site on loopback")
                        .arg(std::thread::hardware_concurrency())
                        .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()))
                 << QStringLiteral("builds of the program measured: %1").arg(programs.join(QStringLiteral(", ")))
                 << notes
                 << QStringLiteral("load average at the start: %1").arg(loadAverage());

    if (outside || playing) {
        // The site, the log and the X watcher live only in this block, so they are destroyed
        // before the in-process runs begin.
        DemoSite site;
        if (!site.start(quint16(root.port()), siteDir))
            fail(QStringLiteral("the demo site did not start on port %1 (is it in use?)").arg(root.port()));
        // The channel page and its clip are read from the root actually being served: the --site
        // folder if given, otherwise the built site.
        const QString served = siteDir.isEmpty() ? QStringLiteral(KESTRAVA_SITE_DIR) : siteDir;
        const QString playPath = firstChannelPath(served);
        if (playPath.isEmpty())
            fail(QStringLiteral("the site's landing page names no channel page"));
        // Only the clip's file name is kept, so a src of /media/a.mp4 records a.mp4.
        m.playClip = QFileInfo(clipOf(served, playPath)).fileName();
        RequestLog log(site.logFile().toStdString());
        XWatch x;
        std::string error;
        // The log is followed only after the site has started, because the watch needs the log
        // file to exist.
        if (!log.start())
            fail(QStringLiteral("cannot follow the request log"));
        if (!x.open(error))
            fail(QString::fromStdString(error));
        // Parks the pointer in the bottom-right corner of the 1280 by 800 screen, away from the
        // centred windows.
        x.movePointer({1279, 799});
        Outside run{site.root().toStdString(), playPath.toStdString(), output.toStdString(), &x, &log};
        // Prints each run's figures as soon as it finishes and passes the object through
        // unchanged, so it can wrap the value being appended.
        const auto note = [](int round, const QString& who, const QJsonObject& o) {
            std::fprintf(stderr, "round %d %s: %s\n", round, qPrintable(who), qPrintable(brief(o)));
            return o;
        };
        // Within a round, each build runs in turn, followed by its own baselines. A change in
        // machine load during the run then falls on all of them alike.
        for (int round = 1; round <= rounds; ++round) {
            if (outside) {
                for (const Build& build : builds) {
                    runsOf(m, build).rounds.append(note(round, engineName(build.engine) + QStringLiteral(" program"), run.programRound(build.program)));
                    // bare-window runs once per round, next to the first build only.
                    if (&build == &builds.front())
                        m.bareWindow.append(note(round, QStringLiteral("bare-window"), run.bareWindowRound(KESTRAVA_BARE_WINDOW)));
                    // The WebKitGTK baseline runs twice per round: once with the engine's default
                    // compositing and once with it off, as the program runs its pages.
                    if (build.engine == QLatin1String("webkitgtk") && !bareWebkitView.empty()) {
                        m.bareWebkitView.append(note(round, QStringLiteral("bare-webkit-view"), run.bareViewRound({bareWebkitView}, "bare-webkit-view")));
                        m.bareWebkitViewNever.append(note(round, QStringLiteral("bare-webkit-view --compositing never"),
                                                          run.bareViewRound({bareWebkitView, "--compositing", "never"}, "bare-webkit-view")));
                    }
                    if (build.engine == QLatin1String("qtwebengine") && !bareView.empty())
                        m.bareView.append(note(round, QStringLiteral("bare-view"), run.bareViewRound({bareView}, "bare-view")));
                }
                // A run of one build only still has both bare page views.
                if (builds.size() == 1 && builds[0].engine == QLatin1String("webkitgtk") && !bareView.empty())
                    m.bareView.append(note(round, QStringLiteral("bare-view"), run.bareViewRound({bareView}, "bare-view")));
            }
            if (playing) {
                for (const Build& build : builds) {
                    // Playback rounds follow the same order as the launch rounds: each build, then
                    // its engine's bare views.
                    runsOf(m, build).play.append(note(round, engineName(build.engine) + QStringLiteral(" program playing"), run.programPlayRound(build.program)));
                    if (build.engine == QLatin1String("webkitgtk") && !bareWebkitView.empty()) {
                        m.bareWebkitPlay.append(note(round, QStringLiteral("bare-webkit-view playing"), run.barePlayRound({bareWebkitView})));
                        m.bareWebkitPlayNever.append(note(round, QStringLiteral("bare-webkit-view --compositing never playing"),
                                                          run.barePlayRound({bareWebkitView, "--compositing", "never"})));
                    }
                    if (build.engine == QLatin1String("qtwebengine") && !bareView.empty())
                        m.bareViewPlay.append(note(round, QStringLiteral("bare-view playing"), run.barePlayRound({bareView})));
                }
            }
        }
    }
    if (windows) {
        // Round by round, the builds alternating; each run numbers its
        // round so that it times the channels that round times.
        for (int round = 1; round <= rounds; ++round)
            for (const Build& build : builds) {
                // A build without the windows runner is skipped here.
                if (build.windows.empty())
                    continue;
                std::fprintf(stderr, "round %d: slides and double-clicks, in process, %s build...\n", round, qPrintable(engineName(build.engine)));
                // Each call runs a single round, numbered so the runner times that round's
                // channels. It writes its own file, such as windows-webkitgtk-3.json, and gather
                // appends its arrays to the build's.
                const QJsonObject part = runInProcess(build.windows,
                                                      {QStringLiteral("--mode"), QStringLiteral("windows"), QStringLiteral("--rounds"), QStringLiteral("1"),
                                                       QStringLiteral("--round"), QString::number(round)},
                                                      raw + QStringLiteral("/windows-%1-%2.json").arg(build.engine).arg(round), output);
                gather(runsOf(m, build).windows, part);
            }
    }
    // Channel switching runs only on the first build, and only if it has the windows runner. It
    // runs once in the program and once in the bare view, with the same count.
    if (switching && !builds.front().windows.empty()) {
        const Build& build = builds.front();
        std::fprintf(stderr, "%d channel switches, in process...\n", switches);
        m.switches = runInProcess(build.windows, {QStringLiteral("--mode"), QStringLiteral("switches"), QStringLiteral("--switches"), QString::number(switches)},
                                  raw + QStringLiteral("/switches.json"), output);
        m.switchesEngine = build.engine;
        std::fprintf(stderr, "%d loads in the bare view, in process...\n", switches);
        m.bareSwitches = runInProcess(build.windows, {QStringLiteral("--mode"), QStringLiteral("switches-bare"), QStringLiteral("--switches"), QString::number(switches)},
                                      raw + QStringLiteral("/switches-bare.json"), output);
    }
    m.conditions << QStringLiteral("load average at the end: %1").arg(loadAverage());

    // Each engine is stored under the same three keys whether or not it was measured. An
    // unmeasured engine's keys hold empty arrays.
    const auto runs = [](const EngineRuns& e) {
        return QJsonObject{{"rounds", e.rounds}, {"play", e.play}, {"windows", e.windows}};
    };
    const QJsonObject all{{"webkitgtk", runs(m.webkit)}, {"qtwebengine", runs(m.qtwebengine)},
                          {"bareWindow", m.bareWindow}, {"bareWebkitView", m.bareWebkitView},
                          {"bareWebkitViewNever", m.bareWebkitViewNever}, {"bareView", m.bareView},
                          {"bareWebkitPlay", m.bareWebkitPlay}, {"bareWebkitPlayNever", m.bareWebkitPlayNever},
                          {"bareViewPlay", m.bareViewPlay},
                          {"switches", m.switches}, {"bareSwitches", m.bareSwitches}};
    const QString table = resultsTable(m);
    // The plot lands beside the results page, which shows it.
    const QString plot = QFileInfo(results).absoluteDir().filePath(QStringLiteral("ticks.png"));
    const QString page = QStringLiteral("# Kestrava benchmark: latest results\n\n"
                                        "Written by `bench/run`; what each figure means is in `bench/README.md`.\n\n")
        + table + QStringLiteral("\n![Interval between slide ticks](ticks.png)\n");
    // Writing stops at the first failure, because && short-circuits. The results page is written
    // last, so an earlier failure leaves any existing page untouched.
    const bool written = writeFile(raw + QStringLiteral("/measurements.json"), QJsonDocument(all).toJson())
        && writeFile(raw + QStringLiteral("/ticks.dat"), tickData(m).toUtf8())
        && writeFile(raw + QStringLiteral("/ticks.gp"), tickPlotScript(raw + QStringLiteral("/ticks.dat"), plot, rounds).toUtf8())
        && writeFile(results, page.toUtf8());
    if (!written)
        fail(QStringLiteral("cannot write the results under %1").arg(raw));
    // The table is the only thing sent to standard output. All progress lines went to standard
    // error.
    std::fputs(qPrintable(table), stdout);
    return 0;
}
