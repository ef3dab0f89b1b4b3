// kestrava-bench: the benchmark suite's driver. On the X display it is given
// (bench/run starts Xvfb and openbox for it) it serves the demo site on the
// program's compiled-in port, measures the program and its two baselines
// from outside, round after round, the programs alternating, then runs the
// in-process figures, and writes the results table and the tick plot's data.
//
//   kestrava-bench --raw DIR --results FILE.md [--rounds N] [--switches N]
//                  [--skip outside|windows|switches] [--note TEXT]...
//
// --note adds a line to the run's conditions (bench/run names the commit).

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
#include <QSysInfo>
#include <QUrl>

#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestrava::bench;

namespace {

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "kestrava-bench: %s\n", qPrintable(why));
    std::exit(1);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString brief(const QJsonObject& o)
{
    QStringList parts;
    for (auto it = o.begin(); it != o.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.key(), it.value().isDouble() ? QString::number(it.value().toDouble(), 'f', 1) : it.value().toString());
    return parts.join(QStringLiteral(", "));
}

QJsonObject runInProcess(const QStringList& arguments, const QString& out, const QString& outputFile)
{
    std::vector<std::string> args{KESTRAVA_BENCH_WINDOWS};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    args.push_back("--out");
    args.push_back(out.toStdString());
    const pid_t pid = spawn(args, outputFile.toStdString());
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kestrava-bench: %s %s failed; see %s\n", KESTRAVA_BENCH_WINDOWS,
                     qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(outputFile));
        return {};
    }
    QFile file(out);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString raw, results;
    int rounds = 5, switches = 500;
    bool outside = true, windows = true, switching = true;
    QStringList notes;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString value = args.value(i + 1);
        if (a == QLatin1String("--raw")) raw = value, ++i;
        else if (a == QLatin1String("--results")) results = value, ++i;
        else if (a == QLatin1String("--rounds")) rounds = value.toInt(), ++i;
        else if (a == QLatin1String("--switches")) switches = value.toInt(), ++i;
        else if (a == QLatin1String("--note")) notes << value, ++i;
        else if (a == QLatin1String("--skip")) {
            outside = outside && value != QLatin1String("outside");
            windows = windows && value != QLatin1String("windows");
            switching = switching && value != QLatin1String("switches");
            ++i;
        } else
            fail(QStringLiteral("usage: kestrava-bench --raw DIR --results FILE.md [--rounds N] [--switches N] [--skip outside|windows|switches] [--note TEXT]"));
    }
    if (raw.isEmpty() || results.isEmpty() || rounds < 1)
        fail(QStringLiteral("--raw and --results are needed"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("no DISPLAY: bench/run starts a virtual one"));
    QDir().mkpath(raw);
    const QString output = raw + QStringLiteral("/programs.log");
    QFile::remove(output);

    // The program talks to the site compiled into it; the suite serves the
    // demo site there.
    const QUrl root(QStringLiteral(KESTRAVA_COMPILED_SITE_ROOT));
    if (root.host() != QLatin1String("127.0.0.1") || root.port() <= 0)
        fail(QStringLiteral("the program was built for %1; the suite needs the demo site on 127.0.0.1").arg(root.toString()));

    Measurements m;
    m.conditions << QStringLiteral("run: %1 UTC, %2 rounds, programs alternating")
                        .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                        .arg(rounds)
                 << QStringLiteral("machine: %1 cores, %2, Qt %3, Xvfb 1280 x 800 x 24 + openbox, site on loopback")
                        .arg(std::thread::hardware_concurrency())
                        .arg(QSysInfo::prettyProductName(), QString::fromLatin1(qVersion()))
                 << notes
                 << QStringLiteral("load average at the start: %1").arg(loadAverage());

    if (outside) {
        DemoSite site;
        if (!site.start(quint16(root.port())))
            fail(QStringLiteral("the demo site did not start on port %1 (is it in use?)").arg(root.port()));
        RequestLog log(site.logFile().toStdString());
        XWatch x;
        std::string error;
        if (!log.start())
            fail(QStringLiteral("cannot follow the request log"));
        if (!x.open(error))
            fail(QString::fromStdString(error));
        x.movePointer({1279, 799});
        Outside run{KESTRAVA_PROGRAM, KESTRAVA_BARE_WINDOW, KESTRAVA_BARE_VIEW, site.root().toStdString(), output.toStdString(), &x, &log};
        for (int round = 1; round <= rounds; ++round) {
            const QJsonObject p = run.programRound();
            std::fprintf(stderr, "round %d program: %s\n", round, qPrintable(brief(p)));
            const QJsonObject w = run.bareWindowRound();
            std::fprintf(stderr, "round %d bare-window: %s\n", round, qPrintable(brief(w)));
            const QJsonObject v = run.bareViewRound();
            std::fprintf(stderr, "round %d bare-view: %s\n", round, qPrintable(brief(v)));
            m.program.append(p);
            m.bareWindow.append(w);
            m.bareView.append(v);
        }
    }
    if (windows) {
        std::fprintf(stderr, "slides and double-clicks, in process...\n");
        m.windows = runInProcess({QStringLiteral("--mode"), QStringLiteral("windows"), QStringLiteral("--rounds"), QString::number(rounds)},
                                 raw + QStringLiteral("/windows.json"), output);
    }
    if (switching) {
        std::fprintf(stderr, "%d channel switches, in process...\n", switches);
        m.switches = runInProcess({QStringLiteral("--mode"), QStringLiteral("switches"), QStringLiteral("--switches"), QString::number(switches)},
                                  raw + QStringLiteral("/switches.json"), output);
        std::fprintf(stderr, "%d loads in the bare view, in process...\n", switches);
        m.bareSwitches = runInProcess({QStringLiteral("--mode"), QStringLiteral("switches-bare"), QStringLiteral("--switches"), QString::number(switches)},
                                      raw + QStringLiteral("/switches-bare.json"), output);
    }
    m.conditions << QStringLiteral("load average at the end: %1").arg(loadAverage());

    const QJsonObject all{{"program", m.program}, {"bareWindow", m.bareWindow}, {"bareView", m.bareView},
                          {"windows", m.windows}, {"switches", m.switches}, {"bareSwitches", m.bareSwitches}};
    const QString table = resultsTable(m);
    // The plot lands beside the results page, which shows it.
    const QString plot = QFileInfo(results).absoluteDir().filePath(QStringLiteral("ticks.png"));
    const QString page = QStringLiteral("# Kestrava benchmark: latest results\n\n"
                                        "Written by `bench/run`; what each figure means is in `bench/README.md`.\n\n")
        + table + QStringLiteral("\n![Interval between slide ticks](ticks.png)\n");
    const bool written = writeFile(raw + QStringLiteral("/measurements.json"), QJsonDocument(all).toJson())
        && writeFile(raw + QStringLiteral("/ticks.dat"), tickData(m).toUtf8())
        && writeFile(raw + QStringLiteral("/ticks.gp"), tickPlotScript(raw + QStringLiteral("/ticks.dat"), plot, rounds).toUtf8())
        && writeFile(results, page.toUtf8());
    if (!written)
        fail(QStringLiteral("cannot write the results under %1").arg(raw));
    std::fputs(qPrintable(table), stdout);
    return 0;
}
