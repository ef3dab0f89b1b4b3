// Leaving the program from every state it can be in, on a real desktop with
// the built binary: the exit button while both slides run, with every tool
// window open, and while pages are still loading from a site that never
// answers. Each time the program's process and every web-engine helper it
// started are gone within a second of the click. Closing the main window
// through the window manager instead leaves the tool windows working, and
// the program ends with the last of them.

#include "desktop.h"
#include "fault_site.h"
#include "viewer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace kestrava::e2e;

namespace {

// The first row of the channel list, a few pixels in from its top left.
const QPointF kFirstRow{form2::List1.left + 40 * 15, form2::List1.top + 8 * 15};

} // namespace

class TestExitStates : public QObject {
    Q_OBJECT

    Desktop m_desktop;
    quint16 m_port = 0;

    // Clicks the exit button and returns how long it took until the program
    // and all its helpers were gone (-1: not within five seconds), with what
    // was left over in `left`.
    qint64 exitByButton(Program& program, WindowId main, QString* left)
    {
        if (!raise(main))
            qWarning("the main window did not come to the front");
        program.processTree(); // every helper alive now is remembered
        QElapsedTimer clock;
        clock.start();
        m_desktop.click(main, form2::Image4.centre());
        const bool gone = waitUntil([&] { return !program.isRunning() && program.leftovers().isEmpty(); }, 5000, 10);
        const qint64 took = clock.elapsed();
        if (gone)
            return took;
        QStringList names;
        for (qint64 pid : program.leftovers())
            names << QStringLiteral("%1 (%2)").arg(processes::name(pid)).arg(pid);
        *left = QStringLiteral("program %1; helpers left: %2")
                    .arg(program.isRunning() ? QStringLiteral("still running") : QStringLiteral("ended"),
                         names.join(QStringLiteral(", ")));
        return -1;
    }

    void verifyGoneWithinASecond(Program& program, WindowId main)
    {
        QString left;
        const qint64 took = exitByButton(program, main, &left);
        qInfo("gone %lld ms after the click", took);
        QVERIFY2(took >= 0, qPrintable(left));
        QVERIFY2(took <= 1000, qPrintable(QStringLiteral("the program and its helpers took %1 ms to go").arg(took)));
        QVERIFY2(program.exitedNormally() && program.exitCode() == 0, qPrintable(program.output()));
        QVERIFY(m_desktop.waitForNoWindow(caption::main, 2000));
    }

    // Brings the main window to the front, as a user's click on it would;
    // the tool windows open centred and cover its toolbar.
    bool raise(WindowId main)
    {
        return m_desktop.makeActive(main, 3000);
    }

    void openEveryToolWindow(WindowId main)
    {
        for (const Place& button : {form2::Image7, form2::Image8, form2::Image9}) {
            QVERIFY(raise(main));
            m_desktop.click(main, button.centre());
        }
        for (const QString& title : {caption::about, caption::help, caption::feedback})
            QVERIFY2(m_desktop.waitForWindow(title, 10000), qPrintable(title + QStringLiteral(" did not open")));
    }

private slots:
    void initTestCase()
    {
        QString whyNot;
        const auto port = compiledSitePort(&whyNot);
        if (!port)
            QSKIP(qPrintable(whyNot));
        m_port = *port;
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.error()));
    }

    void exitWhileBothSlidesRun()
    {
        DemoSite site;
        QString error;
        QVERIFY2(startSiteForProgram(site, m_port, &error), qPrintable(error));
        Program program(m_desktop);
        const WindowId main = startViewer(m_desktop, program, &error);
        QVERIFY2(main, qPrintable(error));
        m_desktop.doubleClick(main, kFirstRow);
        QVERIFY(site.waitForRequest(QStringLiteral("^/tv/station/00001n\\.html$"), 15000));
        // Both slides take over half a second; the exit comes well inside it.
        m_desktop.click(main, form2::Image10.centre());
        m_desktop.click(main, form2::Image11.centre());
        verifyGoneWithinASecond(program, main);
    }

    void exitWithEveryToolWindowOpen()
    {
        DemoSite site;
        QString error;
        QVERIFY2(startSiteForProgram(site, m_port, &error), qPrintable(error));
        Program program(m_desktop);
        const WindowId main = startViewer(m_desktop, program, &error);
        QVERIFY2(main, qPrintable(error));
        openEveryToolWindow(main);
        QVERIFY(site.waitForRequest(QStringLiteral("^/feedback/$"), 15000));
        verifyGoneWithinASecond(program, main);
        for (const QString& title : {caption::about, caption::help, caption::feedback})
            QVERIFY2(m_desktop.waitForNoWindow(title, 2000), qPrintable(title + QStringLiteral(" stayed")));
    }

    // The site accepts every connection and never answers: every page the
    // program asks for is still loading when the user leaves.
    void exitWhilePagesLoad()
    {
        FaultSite site;
        QVERIFY2(site.listen(m_port), qPrintable(QStringLiteral("port %1 is busy").arg(m_port)));
        site.setDefault(FaultSite::Hang);
        Program program(m_desktop);
        QString error;
        const WindowId main = startViewer(m_desktop, program, &error);
        QVERIFY2(main, qPrintable(error));
        m_desktop.doubleClick(main, kFirstRow);
        m_desktop.click(main, form2::Image9.centre());
        QVERIFY(m_desktop.waitForWindow(caption::feedback, 10000));
        QVERIFY(site.waitForRequest(QStringLiteral("/tv/station/00001n.html"), 10000));
        QVERIFY(site.waitForRequest(QStringLiteral("/feedback/"), 10000));
        // The channel and the feedback page (the channel replaced the landing page).
        QVERIFY2(site.openConnections() >= 2, qPrintable(QString::number(site.openConnections())));
        // Over its own window, the main window still answers at once.
        QVERIFY(m_desktop.waitForSteadyWindow(caption::main, 5000));
        verifyGoneWithinASecond(program, main);
        QVERIFY(m_desktop.waitForNoWindow(caption::feedback, 2000));
    }

    // The window manager closes the main window (Alt+F4) while the tool
    // windows are open: they stay and work on, and the program ends when the
    // last of them is closed.
    void closingTheMainWindowLeavesToolWindows()
    {
        DemoSite site;
        QString error;
        QVERIFY2(startSiteForProgram(site, m_port, &error), qPrintable(error));
        Program program(m_desktop);
        const WindowId main = startViewer(m_desktop, program, &error);
        QVERIFY2(main, qPrintable(error));
        openEveryToolWindow(main);
        QVERIFY(site.waitForRequest(QStringLiteral("^/feedback/$"), 15000));

        QVERIFY(raise(main));
        m_desktop.keys({QStringLiteral("alt+F4")});
        QVERIFY2(m_desktop.waitForNoWindow(caption::main, 5000), "the window manager could not close the main window");
        QVERIFY2(!waitUntil([&] { return !program.isRunning(); }, 1000),
                 qPrintable(QStringLiteral("the program ended with tool windows open:\n") + program.output()));

        const QStringList order = {caption::about, caption::help, caption::feedback};
        for (qsizetype i = 0; i < order.size(); ++i) {
            const WindowId window = m_desktop.waitForSteadyWindow(order.at(i), 5000);
            QVERIFY2(window, qPrintable(order.at(i) + QStringLiteral(" is gone")));
            // Still working: it comes to the front and closes when asked.
            QVERIFY(m_desktop.makeActive(window, 3000));
            if (i + 1 < order.size()) {
                m_desktop.keys({QStringLiteral("alt+F4")});
                QVERIFY2(m_desktop.waitForNoWindow(order.at(i), 5000), qPrintable(order.at(i) + QStringLiteral(" did not close")));
                QVERIFY2(program.isRunning(), qPrintable(QStringLiteral("the program ended when %1 closed").arg(order.at(i))));
                continue;
            }
            // The last one: the program goes with it, helpers and all.
            program.processTree();
            QElapsedTimer clock;
            clock.start();
            m_desktop.keys({QStringLiteral("alt+F4")});
            const bool gone = waitUntil([&] { return !program.isRunning() && program.leftovers().isEmpty(); }, 5000, 10);
            qInfo("gone %lld ms after the last window was closed", clock.elapsed());
            QVERIFY2(gone, "the program or a helper outlived its last window");
            QVERIFY2(clock.elapsed() <= 1000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY2(program.exitedNormally() && program.exitCode() == 0, qPrintable(program.output()));
        }
    }
};

QTEST_GUILESS_MAIN(TestExitStates)
#include "tst_exit_states.moc"
