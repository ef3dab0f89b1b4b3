// The engine's module as the program meets it: one that cannot be loaded
// (here, one that asks the program for a function it lacks) is refused as
// it loads, and the program says so, in one line on standard error and in
// its page views, and goes on: its windows come and go as ever, and it ends
// normally. Loaded lazily, such a module ended the program at its first
// call.

#include "desktop.h"
#include "viewer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrava::e2e;

class TestEngineModule : public QObject {
    Q_OBJECT

private slots:
    void moduleThatCannotLoadIsSaid();
};

void TestEngineModule::moduleThatCannotLoadIsSaid()
{
    if (QLatin1String(KESTRAVA_ENGINE) != QLatin1String("webkitgtk"))
        QSKIP("Qt WebEngine is linked into the program itself");
    QString whyNot;
    const std::optional<quint16> port = compiledSitePort(&whyNot);
    if (!port)
        QSKIP(qPrintable(whyNot));
    // The program, with the broken module beside it where it looks first.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("kestrava"));
    QVERIFY(QFile::copy(QStringLiteral(KESTRAVA_PROGRAM), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::copy(QStringLiteral(KESTRAVA_BROKEN_MODULE), folder.filePath(QStringLiteral("kestrava-webkitgtk.so"))));

    Desktop desktop;
    QVERIFY2(desktop.start(), qPrintable(desktop.error()));
    DemoSite site;
    QString error;
    QVERIFY2(startSiteForProgram(site, *port, &error), qPrintable(error));
    Program viewer(desktop, program);
    QVERIFY2(viewer.start(), qPrintable(viewer.error()));
    // The splash window's view tries the module at its first frame; the
    // main window takes over four seconds later all the same.
    const WindowId main = startViewer(desktop, viewer, &error);
    QVERIFY2(main != 0, qPrintable(error + QLatin1Char('\n') + viewer.output()));
    QTest::qWait(1500);
    QVERIFY2(viewer.isRunning(), qPrintable(viewer.output()));
    // No page was loaded, and the reason was said once for both windows.
    QCOMPARE(countRequests(site, QStringLiteral("/tv/.*")), 0);
    const QStringList said = viewer.output().split(QLatin1Char('\n')).filter(QStringLiteral("the page view cannot start"));
    QVERIFY2(said.size() == 1, qPrintable(viewer.output()));
    QVERIFY2(said.first().contains(QStringLiteral("undefined symbol")), qPrintable(said.first()));
    // The exit button ends it as ever.
    desktop.click(main, form2::Image4.centre());
    QVERIFY(viewer.waitForExit(10000));
    QVERIFY(viewer.exitedNormally());
    QCOMPARE(viewer.exitCode(), 0);
}

QTEST_MAIN(TestEngineModule)
#include "tst_engine_module.moc"
