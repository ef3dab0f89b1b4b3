// Hostile pages served at the channel site's own addresses, against the built
// program on a real desktop. One table of pages, each with what must hold
// while it does its worst: a double-click on another channel is asked for
// and shown within a second, the exit button ends the program and every
// helper within a second, the splash's page goes with the splash, and
// nothing outside the program runs unasked (the desktop's opener is a
// recorder first on PATH).

#include "desktop.h"
#include "fault_site.h"
#include "viewer.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace kestrava::e2e;

namespace {

const QString kLanding = QStringLiteral("/tv/full.html");
const QString kFeedback = QStringLiteral("/feedback/");
// The first row of the channel list, and a row below it.
const QString kHostileChannel = QStringLiteral("/tv/station/00001n.html");
const QPointF kFirstRow{form2::List1.left + 40 * 15, form2::List1.top + 8 * 15};
const QPointF kLaterRow{form2::List1.left + 40 * 15, form2::List1.top + 33 * 15};
// Where a page's link lies: a block across the top of the page.
const QPointF kLinkInPage{form2::WebBrowser1.left + 60 * 15, form2::WebBrowser1.top + 20 * 15};
// An empty spot of a page, for a click that gives the page a user gesture.
const QPointF kEmptyInPage{form2::WebBrowser1.left + 60 * 15, form2::WebBrowser1.top + 200 * 15};

// The user is promised a second; a loaded test machine is given three,
// which still tells "at once" from the five seconds a stuck page used to hold
// the view. The figures themselves are printed with each check.
constexpr int kAtOnceMs = 3000;
// How long a hostile page is given to get going before the user acts.
constexpr int kGetGoingMs = 1500;

enum Check {
    ClickFirst = 1 << 0,      // the user has clicked in the page (some pleas need a gesture)
    SwitchWins = 1 << 1,      // another channel is asked for and shown at once
    ExitWins = 1 << 2,        // the exit button ends the tree at once
    OpensInBrowser = 1 << 3,  // clicking the page's link hands the link to the desktop's browser
    RunsNothing = 1 << 4,     // clicking the page's link runs nothing outside the program
    SplashPageGoes = 1 << 5,  // the splash's page, hostile at the hand-over, goes with the splash
    NoWindowComes = 1 << 6,   // the page brings up no window of the program's (a print window)
    KilledTwice = 1 << 7,     // the page's process is killed, and again once the page is back
    RedirectsAway = 1 << 8,   // the site answers the page's address with a redirect off the site
    ForHalfAMinute = 1 << 9,  // the page is left to do its worst for 30 s first
};

enum class Where { Channel, Feedback, SplashOnly };

struct Hostile {
    const char* name;
    Where where;
    const char* body; // PORT stands for the site's port
    int checks;
};

// Memory that grows by about 40 MB a second for as long as the page lives.
#define HOG "var hog = []; setInterval(function () { hog.push(new Float64Array(5e5).fill(Math.random())); }, 100);"

const Hostile kPages[] = {
    {"alert loop", Where::Channel, "<script>for (;;) alert('again');</script>", SwitchWins | ExitWins},
    {"confirm loop", Where::Channel, "<script>while (!confirm('Stay?')) {}</script>", SwitchWins | ExitWins},
    {"prompt loop", Where::Channel, "<script>while (prompt('Name?') === null) {}</script>", SwitchWins | ExitWins},
    {"beforeunload plea", Where::Channel,
     "<script>addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; });</script>",
     ClickFirst | SwitchWins | ExitWins},
    {"window.open flood", Where::Channel,
     "<script>for (var i = 0; i < 500; ++i) window.open('/tv/station/10001m.html?' + i);"
     "setInterval(function () { for (var i = 0; i < 50; ++i) window.open('/popup/again.html'); }, 20);</script>",
     SwitchWins | ExitWins},
    {"endless script", Where::Channel, "<p>busy</p><script>while (true) {}</script>", SwitchWins | ExitWins},
    {"memory hog with a dialog", Where::Channel, "<script>" HOG "alert('growing');</script>", SwitchWins | ExitWins},
    {"alert loop in the feedback window", Where::Feedback, "<script>for (;;) alert('report');</script>",
     SwitchWins | ExitWins},
    {"dialog and memory hog on the splash's page", Where::SplashOnly, "<script>" HOG "alert('hello');</script>",
     SplashPageGoes | ExitWins},
    {"link to another site", Where::Channel,
     "<a href='http://localhost:PORT/elsewhere.html' style='display:block;height:60px'>elsewhere</a>",
     OpensInBrowser | ExitWins},
    {"steam: link", Where::Channel, "<a href='steam://run/10' style='display:block;height:60px'>steam</a>",
     RunsNothing | ExitWins},
    {"ms-settings: link", Where::Channel,
     "<a href='ms-settings:privacy' style='display:block;height:60px'>settings</a>", RunsNothing | ExitWins},
    {"mailto: link", Where::Channel,
     "<a href='mailto:someone@example.org' style='display:block;height:60px'>mail</a>", RunsNothing | ExitWins},
    // The whole page is a file field: the click that gives the page its
    // gesture asks for a file.
    {"file chooser", Where::Channel,
     "<input type='file' style='position:fixed;left:0;top:0;width:100%;height:100%'>",
     ClickFirst | SwitchWins | ExitWins},
    {"file chooser in the feedback window", Where::Feedback,
     "<input type='file' style='position:fixed;left:0;top:0;width:100%;height:100%'>", ClickFirst | ExitWins},
    // print() once, and again as soon as it returns: no print window, and
    // nothing that waits for one.
    {"print", Where::Channel, "<p>print me</p><script>print();</script>", NoWindowComes | SwitchWins | ExitWins},
    {"print loop", Where::Channel, "<script>for (;;) print();</script>", NoWindowComes | SwitchWins | ExitWins},
    {"print loop in the feedback window", Where::Feedback, "<script>for (;;) print();</script>",
     NoWindowComes | SwitchWins | ExitWins},
    // The page's process killed from outside (a crash, the out-of-memory
    // killer), and again once the page is back: the second time the view
    // says so, blank but for its panel.
    // (The page says it is alive by a request no cache answers.)
    {"two kills", Where::Channel, "<p>plays</p><script>fetch('/alive?' + Date.now() + Math.random());</script>",
     KilledTwice | SwitchWins | ExitWins},
    // The site sends the channel's address to another site: refused before
    // the request leaves, and the view (blank) says why.
    {"redirect off the site", Where::Channel, "", RedirectsAway | SwitchWins | ExitWins},
    // Fifty history entries every 5 ms, for half a minute.
    {"history flood", Where::Channel,
     "<script>var n = 0; setInterval(function () {"
     " for (var i = 0; i < 50; ++i) history.pushState({n: n}, '', '?h' + (n++)); }, 5);</script>",
     ForHalfAMinute | SwitchWins | ExitWins},
    {"history flood by fragments", Where::Channel,
     "<script>var n = 0; setInterval(function () {"
     " for (var i = 0; i < 50; ++i) location.hash = 'h' + (n++); }, 5);</script>",
     ForHalfAMinute | SwitchWins | ExitWins},
    // A megabyte of title, anew every 10 ms.
    {"swelling title", Where::Channel,
     "<script>var n = 0; setInterval(function () { document.title = 'x'.repeat(1 << 20) + (++n); }, 10);</script>",
     SwitchWins | ExitWins},
};

// Pages whose check holds on one engine only.
struct EngineHostile {
    Hostile page;
    const char* engine;
};
const EngineHostile kEnginePages[] = {
    // Qt WebEngine tells the program of a new window without saying that a
    // form asked for it: there the post still goes to the desktop's browser.
    {{"off-site form post into a new window", Where::Channel,
      "<form action='http://localhost:PORT/elsewhere.html' method='post' target='_blank'>"
      "<input type='hidden' name='secret' value='from the page'>"
      "<button style='display:block;height:60px;width:100%'>send</button></form>",
      RunsNothing | ExitWins},
     "webkitgtk"},
};

QByteArray hostileHtml(const Hostile& hostile, const QString& path, quint16 port)
{
    return QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>%1</title>"
                          "<style>html{background:%2} body{margin:0}</style></head><body>%3</body></html>")
        .arg(QString::fromLatin1(hostile.name), FaultSite::colourFor(path),
             QString::fromLatin1(hostile.body).replace(QLatin1String("PORT"), QString::number(port)))
        .toUtf8();
}

// Resident memory of a process in KiB, 0 if it is gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Kills every process of the program's that runs pages (not the engine's
// network or other helpers), as a crash would end them; how many.
int killPages(Program& program)
{
    int killed = 0;
    for (qint64 pid : program.processTree()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray command = cmdline.readAll();
        const QByteArray program = command.left(command.indexOf('\0'));
        if ((program.endsWith("WebKitWebProcess") || command.contains("--type=renderer"))
            && ::kill(pid_t(pid), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

} // namespace

class TestHostilePages : public QObject {
    Q_OBJECT

    Desktop m_desktop;
    quint16 m_port = 0;
    QTemporaryDir m_opener;
    QByteArray m_path;

    QString openerLog() const { return m_opener.filePath(QStringLiteral("opened.txt")); }
    QString openerEnvironmentLog() const { return m_opener.filePath(QStringLiteral("environment.txt")); }
    // What the opener was given that the program was not started with, and
    // what it was not given that the program was: the program's own settings
    // for its libraries stay in the program.
    QStringList openerEnvironmentDifference() const
    {
        QFile log(openerEnvironmentLog());
        if (!log.open(QIODevice::ReadOnly))
            return {QStringLiteral("no environment recorded")};
        // What the opener's shell sets for itself does not count.
        const QRegularExpression shell(QStringLiteral("^(PWD|OLDPWD|SHLVL|_)="));
        QSet<QString> given;
        for (const QByteArray& entry : log.readAll().split('\0'))
            if (!entry.isEmpty() && !QString::fromUtf8(entry).contains(shell))
                given.insert(QString::fromUtf8(entry));
        QSet<QString> started;
        const QProcessEnvironment program = m_desktop.environment();
        for (const QString& name : program.keys())
            if (!(name + QLatin1Char('=')).contains(shell))
                started.insert(name + QLatin1Char('=') + program.value(name));
        QStringList difference;
        for (const QString& entry : given - started)
            difference << QStringLiteral("+") + entry;
        for (const QString& entry : started - given)
            difference << QStringLiteral("-") + entry;
        difference.sort();
        return difference;
    }
    QStringList opened() const
    {
        QFile log(openerLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The colour at the centre of the main window's page view, as the screen
    // shows it.
    QColor pageColour(WindowId main) const
    {
        const QPoint at = m_desktop.screenPoint(main, form2::WebBrowser1.centre());
        const QByteArray ppm = m_desktop.run(
            QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"),
                                       QStringLiteral("-crop"), QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()),
                                       QStringLiteral("+repage"), QStringLiteral("-depth"), QStringLiteral("8"),
                                       QStringLiteral("ppm:-")});
        const QImage pixel = QImage::fromData(ppm, "PPM");
        return pixel.isNull() ? QColor() : pixel.pixelColor(0, 0);
    }

    static bool near(const QColor& a, const QColor& b)
    {
        return a.isValid() && std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
            && std::abs(a.blue() - b.blue()) <= 3;
    }

    bool raise(WindowId window)
    {
        return m_desktop.makeActive(window, 3000);
    }

    // A double-click on a channel below the hostile one: asked for, and on
    // the screen, within a second of the click.
    void switchWins(FaultSite& site, WindowId main)
    {
        QVERIFY(raise(main));
        const int from = int(site.requests().size());
        QElapsedTimer clock;
        clock.start();
        m_desktop.doubleClick(main, kLaterRow);
        const qint64 clicked = clock.elapsed();
        QString asked;
        QVERIFY2(waitUntil([&] {
            for (const QString& path : site.requests().mid(from))
                if (path.startsWith(QLatin1String("/tv/station/")) && path != kHostileChannel)
                    asked = path;
            return !asked.isEmpty();
        }, 10000, 5), qPrintable(site.requests().mid(from).join(QLatin1Char(' '))));
        const qint64 requested = clock.elapsed();
        const QColor expected(FaultSite::colourFor(asked));
        QVERIFY2(waitUntil([&] { return near(pageColour(main), expected); }, 10000, 0),
                 qPrintable(QStringLiteral("%1 never showed (the view shows %2)").arg(asked, pageColour(main).name())));
        const qint64 shown = clock.elapsed();
        qInfo("double-click took %lld ms; asked for after %lld ms, shown after %lld ms", clicked, requested, shown);
        QVERIFY2(requested <= kAtOnceMs, qPrintable(QStringLiteral("%1 asked for after %2 ms").arg(asked).arg(requested)));
        QVERIFY2(shown <= kAtOnceMs, qPrintable(QStringLiteral("%1 shown after %2 ms").arg(asked).arg(shown)));
    }

    void exitWins(Program& program, WindowId main)
    {
        QVERIFY(raise(main));
        program.processTree();
        QElapsedTimer clock;
        clock.start();
        m_desktop.click(main, form2::Image4.centre());
        const bool gone = waitUntil([&] { return !program.isRunning() && program.leftovers().isEmpty(); }, 10000, 10);
        qInfo("gone %lld ms after the click", clock.elapsed());
        QVERIFY2(gone, "the program or a helper outlived the exit");
        QVERIFY2(clock.elapsed() <= kAtOnceMs, qPrintable(QStringLiteral("gone after %1 ms").arg(clock.elapsed())));
        QVERIFY2(program.exitedNormally() && program.exitCode() == 0, qPrintable(program.output()));
    }

    // The hostile channel, double-clicked, asked for and given time to get
    // going (and a click, if it needs one to plead).
    void openHostileChannel(FaultSite& site, WindowId main, int checks)
    {
        QVERIFY(raise(main));
        const int from = int(site.requests().size());
        m_desktop.doubleClick(main, kFirstRow);
        QVERIFY(site.waitForRequest(kHostileChannel, 10000, from));
        QTest::qWait(kGetGoingMs);
        if (checks & ClickFirst)
            m_desktop.click(main, kEmptyInPage);
    }

private slots:
    void initTestCase()
    {
        QString whyNot;
        const auto port = compiledSitePort(&whyNot);
        if (!port)
            QSKIP(qPrintable(whyNot));
        m_port = *port;
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);

        // The desktop's opener, as the program finds it: a recorder.
        QVERIFY(m_opener.isValid());
        QFile opener(m_opener.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + openerLog().toUtf8() + "'\n"
                     "env -0 > '" + openerEnvironmentLog().toUtf8() + "'\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_opener.path()) + ':' + m_path);
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");

        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.error()));
    }

    void cleanupTestCase() { qputenv("PATH", m_path); }

    void init()
    {
        QFile::remove(openerLog());
        QFile::remove(openerEnvironmentLog());
    }

    void hostilePage_data()
    {
        QTest::addColumn<int>("row");
        for (int row = 0; row < int(std::size(kPages)); ++row)
            QTest::newRow(kPages[row].name) << row;
        for (int row = 0; row < int(std::size(kEnginePages)); ++row)
            if (QLatin1String(kEnginePages[row].engine) == QLatin1String(KESTRAVA_ENGINE))
                QTest::newRow(kEnginePages[row].page.name) << int(std::size(kPages)) + row;
    }

    void hostilePage()
    {
        QFETCH(int, row);
        const Hostile& hostile = row < int(std::size(kPages)) ? kPages[row] : kEnginePages[row - int(std::size(kPages))].page;
        FaultSite site;
        QVERIFY2(site.listen(m_port), qPrintable(QStringLiteral("port %1 is busy").arg(m_port)));
        const QString path = hostile.where == Where::Channel    ? kHostileChannel
                           : hostile.where == Where::Feedback ? kFeedback
                                                              : kLanding;
        site.setPage(path, hostileHtml(hostile, path, m_port), hostile.where == Where::SplashOnly ? 1 : -1);
        if (hostile.checks & RedirectsAway)
            site.setRedirect(path, QStringLiteral("http://localhost:%1/elsewhere.html").arg(m_port).toLatin1());

        Program program(m_desktop);
        QString error;
        const WindowId main = startViewer(m_desktop, program, &error);
        QVERIFY2(main, qPrintable(error));

        if (hostile.checks & SplashPageGoes) {
            // The main window's landing page is an ordinary one; the splash's,
            // which had its dialog up and its memory growing, is gone.
            QVERIFY(site.waitForRequest(kLanding, 10000, 1));
            QTest::qWait(2000); // the landing page settles before the first reading
            auto tree = [&] {
                qint64 total = 0, largest = 0;
                for (qint64 pid : program.processTree()) {
                    total += residentKiB(pid);
                    largest = std::max(largest, residentKiB(pid));
                }
                return std::pair{total, largest};
            };
            const auto [before, largestBefore] = tree();
            QTest::qWait(10000); // the span over which the memory must not grow
            const auto [after, largest] = tree();
            qInfo("process tree: %lld MiB, then %lld MiB 10 s later; largest process %lld MiB", before / 1024,
                  after / 1024, largest / 1024);
            QVERIFY2(after - before < 100 * 1024,
                     qPrintable(QStringLiteral("the program grew by %1 MiB").arg((after - before) / 1024)));
            QVERIFY2(largest < 600 * 1024, qPrintable(QStringLiteral("a process holds %1 MiB").arg(largest / 1024)));
        }
        if (hostile.where == Where::Feedback) {
            QVERIFY(raise(main));
            m_desktop.click(main, form2::Image9.centre());
            const WindowId feedback = m_desktop.waitForWindow(caption::feedback, 10000);
            QVERIFY(feedback);
            QVERIFY(site.waitForRequest(kFeedback, 10000));
            QTest::qWait(kGetGoingMs);
            if (hostile.checks & ClickFirst)
                m_desktop.click(feedback, QPointF(60 * 15, 60 * 15));
        }
        if (hostile.where == Where::Channel)
            openHostileChannel(site, main, hostile.checks);

        if (hostile.checks & NoWindowComes) {
            QTest::qWait(1000); // time for a window that must not come
            const QStringList allowed{caption::main, caption::feedback};
            for (const QString& shown : m_desktop.viewableCaptionsOf(program.pid()))
                QVERIFY2(allowed.contains(shown), qPrintable(QStringLiteral("the page brought up \"%1\"").arg(shown)));
        }

        if (hostile.checks & ForHalfAMinute) {
            qint64 before = 0;
            for (qint64 pid : program.processTree())
                before += residentKiB(pid);
            QTest::qWait(30000);
            qint64 after = 0;
            for (qint64 pid : program.processTree())
                after += residentKiB(pid);
            qInfo("process tree: %lld MiB, then %lld MiB 30 s later", before / 1024, after / 1024);
        }

        if (hostile.checks & RedirectsAway) {
            QVERIFY2(waitUntil([&] { return near(pageColour(main), Qt::white); }, 10000),
                     qPrintable(QStringLiteral("the view shows %1").arg(pageColour(main).name())));
            QCOMPARE(site.count(QStringLiteral("/elsewhere.html")), 0);
        }

        if (hostile.checks & KilledTwice) {
            const QColor own(FaultSite::colourFor(path));
            QVERIFY(waitUntil([&] { return near(pageColour(main), own); }, 10000));
            const QString alive = QStringLiteral("/alive");
            QVERIFY(site.waitForRequest(alive, 10000));
            const int from = int(site.requests().size());
            QVERIFY(killPages(program) > 0);
            QVERIFY2(site.waitForRequest(alive, 10000, from), "the page was not loaded again");
            QVERIFY(waitUntil([&] { return near(pageColour(main), own); }, 10000));
            QTest::qWait(500);
            const int again = int(site.requests().size());
            QVERIFY(killPages(program) > 0);
            QVERIFY2(waitUntil([&] { return near(pageColour(main), Qt::white); }, 10000),
                     qPrintable(QStringLiteral("the view still shows %1").arg(pageColour(main).name())));
            QTest::qWait(1000); // time for a reload that must not come
            QCOMPARE(site.count(alive), int(site.requests().mid(0, again).count(alive)));
        }

        if (hostile.checks & (OpensInBrowser | RunsNothing)) {
            const QColor own(FaultSite::colourFor(path));
            QVERIFY2(waitUntil([&] { return near(pageColour(main), own); }, 10000),
                     qPrintable(pageColour(main).name()));
            m_desktop.click(main, kLinkInPage);
            if (hostile.checks & OpensInBrowser) {
                const QString link = QStringLiteral("http://localhost:%1/elsewhere.html").arg(m_port);
                QVERIFY2(waitUntil([&] { return !opened().isEmpty(); }, 10000), "the desktop's opener never ran");
                QCOMPARE(opened(), QStringList{link});
                QVERIFY2(openerEnvironmentDifference().isEmpty(), qPrintable(openerEnvironmentDifference().join(QLatin1Char(' '))));
                QCOMPARE(site.count(QStringLiteral("/elsewhere.html")), 0);
            } else {
                QTest::qWait(1500); // time for an opener that must not run
                QCOMPARE(opened(), QStringList());
                QCOMPARE(site.count(QStringLiteral("/elsewhere.html")), 0);
            }
            // The view stays on the site's page.
            QVERIFY(near(pageColour(main), own));
        }

        if (hostile.checks & SwitchWins) {
            switchWins(site, main);
            if (QTest::currentTestFailed())
                return;
            if (hostile.where == Where::Channel)
                openHostileChannel(site, main, hostile.checks);
        }
        if (hostile.checks & ExitWins)
            exitWins(program, main);
        QCOMPARE(opened().size(), (hostile.checks & OpensInBrowser) ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestHostilePages)
#include "tst_hostile_pages.moc"
