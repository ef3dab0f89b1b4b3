// A whole session with the built program writes nothing: started, through
// the splash and the hand-over, a channel played, every tool window opened,
// and left by the exit button, it leaves the user's home, the working folder,
// the temporary folder and every XDG folder exactly as they were (but for
// the program's media registry in the session's runtime folder, and what an
// input method keeps of its own in every program that uses it). The program
// runs with all of them pointed at fresh, empty directories of this test.

#include "desktop.h"
#include "viewer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrava::e2e;

namespace {

// Every file, folder and link under `root`, with its size, as "path size".
QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2").arg(QDir(root).relativeFilePath(info.filePath()),
                                               info.isDir() ? QStringLiteral("dir") : QString::number(info.size()));
    }
    entries.sort();
    return entries;
}

// Names directly in a shared folder, to see what the program may have left
// there behind the test's back.
QStringList names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestNothingWritten : public QObject {
    Q_OBJECT

    Desktop m_desktop;
    quint16 m_port = 0;

private slots:
    void initTestCase()
    {
        QString whyNot;
        const auto port = compiledSitePort(&whyNot);
        if (!port)
            QSKIP(qPrintable(whyNot));
        m_port = *port;
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.error()));
        // Helpers whose parent dies come to this process, not to init, so
        // that one left behind is still seen (and ended).
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    void fullSessionWritesNothing_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("in a session") << true;
        // A su shell, some remote sessions: the engine's runtime files go to
        // a private folder of the program's in the temporary directory, never
        // to the home.
        QTest::newRow("without a runtime folder") << false;
    }

    void fullSessionWritesNothing()
    {
        QFETCH(bool, runtimeFolder);
        if (!runtimeFolder && QLatin1String(KESTRAVA_ENGINE) != QLatin1String("webkitgtk"))
            QSKIP("the private runtime folder is the default engine's; on Qt WebEngine the sound server's client "
                  "(libpulse) keeps its cookie in the home there, as in every program that plays sound");
        DemoSite site;
        QString error;
        QVERIFY2(startSiteForProgram(site, m_port, &error), qPrintable(error));

        QTemporaryDir base;
        QVERIFY(base.isValid());
        struct Folder {
            const char* variable; // empty: the working folder
            const char* name;
        };
        const Folder folders[] = {
            {"HOME", "home"},
            {"TMPDIR", "tmp"},
            {"XDG_CONFIG_HOME", "config"},
            {"XDG_DATA_HOME", "data"},
            {"XDG_CACHE_HOME", "cache"},
            {"XDG_STATE_HOME", "state"},
            {"XDG_RUNTIME_DIR", "runtime"},
            {nullptr, "work"},
        };
        QProcessEnvironment environment = m_desktop.environment();
        for (const Folder& folder : folders) {
            QVERIFY(QDir(base.path()).mkdir(QLatin1String(folder.name)));
            if (folder.variable)
                environment.insert(QLatin1String(folder.variable), base.filePath(QLatin1String(folder.name)));
        }
        QVERIFY(QFile::setPermissions(base.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (!runtimeFolder)
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // Where the program keeps its runtime files without a session's.
        const QString privateRuntime = QStringLiteral("kestrava-%1").arg(::getuid());
        // The rest of XDG is left to the program's defaults under HOME.
        environment.remove(QStringLiteral("XDG_DATA_DIRS"));
        environment.remove(QStringLiteral("XDG_CONFIG_DIRS"));
        const QStringList sharedBefore = names(QDir::tempPath()) + names(QStringLiteral("/dev/shm"));

        QProcess program;
        program.setProgram(QStringLiteral(KESTRAVA_PROGRAM));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(base.filePath(QStringLiteral("work")));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The program and its helpers, as seen while it runs. Only processes
        // still below this test process are ever signalled: a number seen
        // once may belong to someone else by the end.
        QSet<qint64> seen;
        auto noteHelpers = [&] {
            const qint64 pid = program.processId();
            if (pid > 1 && program.state() == QProcess::Running)
                for (qint64 p : processes::tree(pid))
                    seen.insert(p);
        };
        auto cleanUp = qScopeGuard([&] {
            noteHelpers();
            for (qint64 p : processes::tree(::getpid()))
                if (p != ::getpid() && seen.contains(p))
                    ::kill(pid_t(p), SIGKILL);
            program.waitForFinished(5000);
        });
        program.start();
        QVERIFY(program.waitForStarted(10000));

        QVERIFY2(waitUntil([&] {
            return !m_desktop.viewableWindows(caption::main).isEmpty() && m_desktop.windows(caption::splash).isEmpty();
        }, 20000, 50), "the main window never replaced the splash window");
        const WindowId main = m_desktop.waitForSteadyWindow(caption::main, 5000);
        QVERIFY(main);

        m_desktop.doubleClick(main, {form2::List1.left + 40 * 15, form2::List1.top + 8 * 15});
        QVERIFY(site.waitForRequest(QStringLiteral("^/tv/station/00001n\\.html$"), 15000));
        QVERIFY(site.waitForRequest(QStringLiteral("^/tv/playing\\?code=00001n$"), 15000));
        for (const Place& button : {form2::Image7, form2::Image8, form2::Image9}) {
            // The tool windows open centred and may cover the toolbar.
            QVERIFY2(m_desktop.makeActive(main), "the main window could not be activated");
            m_desktop.click(main, button.centre());
        }
        for (const QString& title : {caption::about, caption::help, caption::feedback})
            QVERIFY2(m_desktop.waitForWindow(title, 10000), qPrintable(title));
        QVERIFY(site.waitForRequest(QStringLiteral("^/feedback/$"), 15000));
        QTest::qWait(1000); // time for the session to write whatever it would write

        QVERIFY2(m_desktop.makeActive(main), "the main window could not be activated");
        noteHelpers();
        m_desktop.click(main, form2::Image4.centre());
        QVERIFY(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 5000, 10));
        QVERIFY(waitUntil([&] {
            // Helpers handed to this process are ours to reap (the program
            // itself has been reaped by QProcess by now).
            for (qint64 p : processes::tree(::getpid()))
                if (seen.contains(p) && p != ::getpid())
                    ::waitpid(pid_t(p), nullptr, WNOHANG);
            return std::none_of(seen.begin(), seen.end(), [](qint64 pid) { return processes::isAlive(pid); });
        }, 5000, 10));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);

        // What appeared, folder by folder, each top-level entry with how
        // many files and folders it holds.
        QStringList written;
        for (const Folder& folder : folders) {
            QMap<QString, int> entries;
            const bool config = folder.variable && QLatin1String(folder.variable) == QLatin1String("XDG_CONFIG_HOME");
            for (const QString& entry : tree(base.filePath(QLatin1String(folder.name)))) {
                // The input method's own: GTK's ibus module, in every program
                // that uses it, makes the folder in which it looks for its
                // daemon's address (ibus/bus).
                if (config && (entry == QLatin1String("ibus dir") || entry.startsWith(QLatin1String("ibus/bus"))))
                    continue;
                ++entries[entry.section(QLatin1Char('/'), 0, 0).section(QLatin1Char(' '), 0, 0)];
            }
            // What the program keeps in the session's runtime folder (memory,
            // gone at log-out): the list of media plugins its pages use, so
            // that a channel does not wait for the plugins to be looked
            // through afresh, and the settings of a session bus of its own
            // where the session has none. Beside it what libraries keep there
            // of their own in every program that uses them: dconf's (the
            // desktop's settings, such as its proxy, are read through it) and
            // the sound server's client's (libpulse, in a program that plays
            // sound where no server runs).
            if (folder.variable && QLatin1String(folder.variable) == QLatin1String("XDG_RUNTIME_DIR")) {
                entries.remove(QStringLiteral("kestrava"));
                entries.remove(QStringLiteral("dconf"));
                entries.remove(QStringLiteral("pulse"));
            }
            // Without one, the same in a folder of the program's own in the
            // temporary directory, the user's alone.
            if (!runtimeFolder && folder.variable && QLatin1String(folder.variable) == QLatin1String("TMPDIR")) {
                const QString own = base.filePath(QStringLiteral("tmp/") + privateRuntime);
                QCOMPARE(QFileInfo(own).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                         QFile::Permissions());
                // The program's media registry, and the settings of its own
                // session bus where there is no session's; dconf's own.
                const QStringList kept = tree(own);
                QVERIFY2(kept.filter(QRegularExpression(QStringLiteral("^(kestrava (dir)|kestrava/(gstreamer-registry\\.bin|session-bus\\.conf) \\d+|dconf( dir|/.*))$"))) == kept,
                         qPrintable(kept.join(QStringLiteral(", "))));
                QVERIFY2(kept.filter(QStringLiteral("gstreamer-registry.bin")).size() == 1, qPrintable(kept.join(QStringLiteral(", "))));
                entries.remove(privateRuntime);
            }
            for (auto it = entries.cbegin(); it != entries.cend(); ++it)
                written << QStringLiteral("%1/%2 (%3 entries)")
                               .arg(QLatin1String(folder.variable ? folder.variable : "working folder"), it.key())
                               .arg(it.value());
        }
        QVERIFY2(written.isEmpty(), qPrintable(QStringLiteral("the session wrote: ") + written.join(QStringLiteral(", "))));

        // Nothing of the engine's was left in the shared folders either (other
        // programs use them too: only the engines' and Qt's own names count).
        QStringList left;
        for (const QString& name : names(QDir::tempPath()) + names(QStringLiteral("/dev/shm")))
            if (!sharedBefore.contains(name) && name.contains(QRegularExpression(QStringLiteral("chrom|webengine|webkit|^wk2|^\\.?qt|^runtime-|dbus-proxy"), QRegularExpression::CaseInsensitiveOption)))
                left << name;
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestNothingWritten)
#include "tst_nothing_written.moc"
