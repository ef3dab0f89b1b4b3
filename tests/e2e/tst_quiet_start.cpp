// What the program says on standard error through a start, a channel played
// and the exit: nothing on a desktop (a session bus with its screen readers'
// bus, a sound server), and one line for each thing missing where the
// desktop lacks it (a su shell, a remote session). The engine's libraries,
// left to find out for themselves, used to say it in dozens of lines. Nothing
// the program started for itself outlives it.

#include "desktop.h"
#include "viewer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrava::e2e;

class TestQuietStart : public QObject {
    Q_OBJECT

private slots:
    void oneLineForEachThingMissing_data();
    void oneLineForEachThingMissing();
};

void TestQuietStart::oneLineForEachThingMissing_data()
{
    QTest::addColumn<bool>("sessionBus");
    QTest::addColumn<bool>("soundServer");
    QTest::addColumn<QStringList>("said");
    const QString noBus = QStringLiteral("kestrava: no session bus: screen readers and the desktop's settings are out "
                                         "of reach, and the pages use a bus of the program's own.");
    const QString noSound = QStringLiteral("kestrava: no sound card or sound server: channels play without sound.");
    QTest::newRow("on a desktop") << true << true << QStringList();
    QTest::newRow("without a sound server") << true << false << QStringList{noSound};
    QTest::newRow("without a session bus or sound") << false << false << QStringList{noBus, noSound};
}

void TestQuietStart::oneLineForEachThingMissing()
{
    QFETCH(bool, sessionBus);
    QFETCH(bool, soundServer);
    QFETCH(QStringList, said);
    if (QLatin1String(KESTRAVA_ENGINE) != QLatin1String("webkitgtk"))
        QSKIP("Qt WebEngine's own processes log as Chromium does; the promise is the default engine's");
    if (!soundServer && !QDir(QStringLiteral("/dev/snd")).entryList({QStringLiteral("pcmC*D*p")}, QDir::System).isEmpty())
        QSKIP("this machine has a sound card, which the pages play on without a sound server");
    Desktop desktop;
    QVERIFY2(desktop.start(), qPrintable(desktop.error()));
    QTemporaryDir home;
    QTemporaryDir runtime;
    QVERIFY(home.isValid() && runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    desktop.setVariable(QStringLiteral("HOME"), home.path());
    desktop.setVariable(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    desktop.unsetVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    desktop.unsetVariable(QStringLiteral("PULSE_SERVER"));
    if (sessionBus) {
        // The session's bus where desktops keep it, and the screen readers'
        // bus beside it, as a desktop session starts them.
        QVERIFY2(desktop.startSessionBus(runtime.filePath(QStringLiteral("bus"))), qPrintable(desktop.error()));
        QVERIFY2(desktop.startHelper(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")}),
                 qPrintable(desktop.error()));
    }
    if (soundServer) {
        QVERIFY2(desktop.startHelper(QStringLiteral("pulseaudio"),
                                     {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                                      QStringLiteral("--load=module-null-sink"), QStringLiteral("--load=module-native-protocol-unix")}),
                 qPrintable(desktop.error()));
        QVERIFY(waitUntil([&] { return QFile::exists(runtime.filePath(QStringLiteral("pulse/native"))); }, 10000));
    }

    DemoSite site;
    std::unique_ptr<Program> program;
    WindowId main = 0;
    KESTRAVA_START_VIEWER_ON(desktop, site, program, main);
    desktop.doubleClick(main, {form2::List1.left + 40 * 15, form2::List1.top + 8 * 15});
    QVERIFY(site.waitForRequest(QStringLiteral("^/tv/playing\\?code=00001n$"), 15000));
    QTest::qWait(2000); // the channel plays a while
    program->processTree();
    desktop.click(main, form2::Image4.centre());
    QVERIFY(program->waitForExit(5000));
    QVERIFY(waitUntil([&] { return program->leftovers().isEmpty(); }, 5000));

    QStringList lines;
    for (const QString& line : program->output().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    QVERIFY2(lines == said, qPrintable(QStringLiteral("said:\n") + lines.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestQuietStart)
#include "tst_quiet_start.moc"
