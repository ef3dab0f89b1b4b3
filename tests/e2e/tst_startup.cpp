// Start-up as a user sees it: the splash window, the landing page asked for
// twice (once by the splash window's hidden browser, once by the main
// window), and the hand-over about four seconds after start, with one of the
// program's windows on the screen at every moment.
//
// One start of the program is watched from the first moment to well after
// the hand-over; the test functions after watchStartUp() each judge one part
// of what was seen, so that one fault does not hide another.

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTest>

using namespace kestrava::e2e;

namespace {

// Centred on the screen, to the pixel.
bool centred(const QRect& r, QSize screen)
{
    const int left = r.left();
    const int right = screen.width() - 1 - r.right();
    const int top = r.top();
    const int bottom = screen.height() - 1 - r.bottom();
    return std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The hand-over is due 4,000 ms after the splash window was loaded, a little
// after the program started. The lower bound is firm: the splash timer never
// fires early. The upper one only has to catch a hand-over that does not
// come: a machine busy with other work can hold a starting web engine up
// for many seconds.
constexpr qint64 kHandOverEarliest = 3500;
constexpr qint64 kHandOverLatest = 20000;

// Label3 writes the download state from (184, 128); the splash picture leaves
// that band empty.
const QRect statusBand(184, 128, 319 - 184, 22);

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void watchStartUp();
    void splashWindow();
    void landingPageFromBothWindows();
    void handOver();
    void mainWindow();
    void endsNormally();
    void handOverWithoutTheSite();

private:
    Desktop m_desktop;
    quint16 m_port = 0;
    DemoSite m_site;
    std::unique_ptr<Program> m_program;

    // What watchStartUp() saw; times in milliseconds since the program started.
    struct Seen {
        qint64 at;
        WindowId window;
    };
    QList<Seen> m_splashes;          // each splash window, when it first appeared
    QList<Seen> m_mains;             // each main window, when it first appeared
    qint64 m_splashGone = -1;        // when the splash last vanished
    QList<qint64> m_emptyScreens;    // once the splash was up: moments with no window of ours viewable
    QList<qint64> m_splashReturns;   // moments the splash was back after it had vanished
    QList<qint64> m_landingRequests; // when each request for the landing page showed up in the log
    QImage m_splashShot;
    double m_splashMatch = 0;
    WindowFacts m_splashFacts;
    std::optional<QMargins> m_splashFrame;
    int m_polls = 0;
};

void TestStartup::initTestCase()
{
    QString whyNot;
    const auto port = compiledSitePort(&whyNot);
    if (!port)
        QSKIP(qPrintable(whyNot));
    m_port = *port;
    QVERIFY2(m_desktop.start(), qPrintable(m_desktop.error()));
}

void TestStartup::watchStartUp()
{
    QString error;
    QVERIFY2(startSiteForProgram(m_site, m_port, &error), qPrintable(error));
    m_program = std::make_unique<Program>(m_desktop);
    QVERIFY2(m_program->start(), qPrintable(m_program->error()));

    const QImage splashPicture = artPicture(QStringLiteral("splash"));
    QCOMPARE(splashPicture.size(), QSize(319, 179));

    // Watch the screen and the site's log as fast as the tools allow (one
    // look takes a few milliseconds), until well after the hand-over.
    QHash<WindowId, QString> captions;
    bool splashUp = false;
    QElapsedTimer lastShot;
    auto settled = [&] {
        return !m_mains.isEmpty() && !splashUp && m_splashGone >= 0 && m_program->elapsed() >= m_splashGone + 1500;
    };
    while (m_program->elapsed() < kHandOverLatest + 5000 && !settled()) {
        ++m_polls;
        // A window destroyed while xdotool walks the tree makes it stop on an
        // X error with nothing found: such a look has seen nothing, not an
        // empty screen.
        QByteArray errors;
        const QByteArray found = m_desktop.run(QStringLiteral("xdotool"),
                                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^Kestrava")},
                                               nullptr, &errors);
        if (errors.contains("X Error"))
            continue;
        const qint64 now = m_program->elapsed();
        WindowId splash = 0;
        WindowId main = 0;
        for (const QByteArray& line : found.split('\n')) {
            const WindowId id = line.trimmed().toUInt();
            if (!id)
                continue;
            if (!captions.contains(id))
                captions.insert(id, m_desktop.caption(id));
            if (captions.value(id) == caption::splash)
                splash = id;
            else if (captions.value(id) == caption::main)
                main = id;
        }
        if (splash && (m_splashes.isEmpty() || m_splashes.last().window != splash))
            m_splashes << Seen{now, splash};
        if (main && (m_mains.isEmpty() || m_mains.last().window != main))
            m_mains << Seen{now, main};
        if (!m_splashes.isEmpty() && !splash && !main)
            m_emptyScreens << now;
        if (splashUp && !splash)
            m_splashGone = now;
        if (!splashUp && splash && m_splashGone >= 0)
            m_splashReturns << now;
        splashUp = splash != 0;
        for (int n = countRequests(m_site, QStringLiteral("/tv/full\\.html")); m_landingRequests.size() < n;)
            m_landingRequests << now;

        // Photograph the splash while it is alone on the screen, until it
        // shows its picture (it may take a moment to be painted), but not so
        // often that the watch misses a moment.
        if (splash && !main && m_splashMatch < 0.99 && !(lastShot.isValid() && lastShot.elapsed() < 250)) {
            lastShot.start();
            if (!m_splashFacts.exists) {
                m_splashFacts = m_desktop.facts(splash);
                m_splashFrame = m_desktop.frameExtents(splash);
            }
            m_splashShot = m_desktop.grab(splash);
            m_splashMatch = matchFraction(m_splashShot, QPoint(0, 0), splashPicture, statusBand);
        }
    }
    // Give the main window's page a moment to be asked for, if it was late.
    waitUntil([&] { return countRequests(m_site, QStringLiteral("/tv/full\\.html")) >= 2; }, 3000);
    for (int n = countRequests(m_site, QStringLiteral("/tv/full\\.html")); m_landingRequests.size() < n;)
        m_landingRequests << m_program->elapsed();

    auto list = [](const QList<Seen>& seen) {
        QStringList text;
        for (const Seen& s : seen)
            text << QStringLiteral("0x%1 at %2 ms").arg(s.window, 0, 16).arg(s.at);
        return text.join(QStringLiteral(", "));
    };
    QStringList landing;
    for (qint64 at : std::as_const(m_landingRequests))
        landing << QString::number(at);
    qInfo("%d looks: splash %s; main %s; splash gone at %lld ms; landing page requested at %s ms", m_polls,
          qPrintable(list(m_splashes)), qPrintable(list(m_mains)), m_splashGone, qPrintable(landing.join(QStringLiteral(", "))));
    QVERIFY2(!m_splashes.isEmpty(), qPrintable(QStringLiteral("no splash window \"%1\" appeared; the program said:\n%2")
             .arg(caption::splash, m_program->output())));
    QVERIFY2(!m_mains.isEmpty(), "the main window never appeared");
    QVERIFY2(m_splashGone >= 0 && !splashUp, "the splash window never went");
}

// Exactly the splash picture, no frame, centred, the download state drawn
// over the picture's empty band.
void TestStartup::splashWindow()
{
    QVERIFY(!m_splashes.isEmpty());
    QVERIFY(m_splashFacts.exists);
    QCOMPARE(m_splashFacts.client.size(), QSize(319, 179));
    QCOMPARE(m_splashFrame, std::optional<QMargins>(QMargins(0, 0, 0, 0)));
    // It may be centred as the picture or as the window it was designed as
    // (5865 x 3825 twips) before its load handler shrank it.
    QVERIFY2(centred(m_splashFacts.client, m_desktop.screenSize())
             || centred(QRect(m_splashFacts.client.topLeft(), QSize(pixels(5865), pixels(3825))), m_desktop.screenSize()),
             qPrintable(describe(m_splashFacts.client)));
    QVERIFY2(!m_splashShot.isNull(), "no screenshot of the splash window could be taken while it was on the screen");
    QCOMPARE(m_splashShot.size(), QSize(319, 179));
    E2E_VERIFY2(m_splashMatch >= 0.99, QStringLiteral("the splash window does not show the splash picture "
                "(%1% of its pixels match; screenshot %2)")
                .arg(m_splashMatch * 100, 0, 'f', 1)
                .arg(keepScreenshot(m_splashShot, QStringLiteral("startup-splash"))));
    const int statusPixels = countPixels(m_splashShot, statusBand, [](QColor c) { return c.lightness() < 100; });
    E2E_VERIFY2(statusPixels >= 10, QStringLiteral("no status text over the splash picture's empty band (screenshot %1)")
                .arg(keepScreenshot(m_splashShot, QStringLiteral("startup-splash"))));
}

// First from the splash window's hidden browser while the splash was the
// only window, then from the main window around the hand-over, and no more.
void TestStartup::landingPageFromBothWindows()
{
    QVERIFY(!m_mains.isEmpty());
    const qint64 mainSeen = m_mains.first().at;
    QVERIFY2(!m_landingRequests.isEmpty(), "the landing page was never requested");
    QVERIFY2(m_landingRequests.first() < mainSeen,
             qPrintable(QStringLiteral("the splash window's browser never asked for the landing page: the first request "
                                       "came at %1 ms, after the main window had appeared (%2 ms)")
                            .arg(m_landingRequests.first())
                            .arg(mainSeen)));
    QCOMPARE(m_landingRequests.size(), 2);
    QVERIFY2(m_landingRequests.at(1) >= kHandOverEarliest && m_landingRequests.at(1) <= kHandOverLatest,
             qPrintable(QStringLiteral("the main window's request for the landing page came at %1 ms").arg(m_landingRequests.at(1))));
}

// About four seconds after start, the main window first, the splash gone
// right after, never a moment without a window on the screen, and the
// splash never again.
void TestStartup::handOver()
{
    QVERIFY(!m_mains.isEmpty() && m_splashGone >= 0);
    const qint64 mainSeen = m_mains.first().at;
    QVERIFY2(mainSeen >= kHandOverEarliest && mainSeen <= kHandOverLatest,
             qPrintable(QStringLiteral("the main window appeared at %1 ms; the program said:\n%2").arg(mainSeen).arg(m_program->output())));
    QStringList empty;
    for (qint64 at : std::as_const(m_emptyScreens))
        empty << QString::number(at);
    QVERIFY2(m_emptyScreens.isEmpty(),
             qPrintable(QStringLiteral("no window of the program was viewable at %1 ms; the splash went at %2 ms, the main "
                                       "window first appeared at %3 ms%4%5")
                            .arg(empty.join(QStringLiteral(", ")))
                            .arg(m_splashGone)
                            .arg(mainSeen)
                            .arg(m_splashes.size() > 1 ? QStringLiteral("; the splash was replaced by another X window at %1 ms").arg(m_splashes.at(1).at)
                                                       : QString())
                            .arg(m_mains.size() > 1 ? QStringLiteral("; the main window was replaced by another X window at %1 ms").arg(m_mains.at(1).at)
                                                    : QString())));
    QVERIFY2(m_splashReturns.isEmpty(), qPrintable(QStringLiteral("the splash window was back at %1 ms").arg(m_splashReturns.value(0))));
    QVERIFY2(m_splashes.size() == 1, qPrintable(QStringLiteral("the splash window was replaced by another X window at %1 ms")
             .arg(m_splashes.value(1).at)));
    QVERIFY2(m_mains.size() == 1, qPrintable(QStringLiteral("the main window was replaced by another X window at %1 ms")
             .arg(m_mains.value(1).at)));
    QVERIFY2(m_splashGone >= mainSeen && m_splashGone - mainSeen <= 1000,
             qPrintable(QStringLiteral("the splash went at %1 ms, the main window came at %2 ms").arg(m_splashGone).arg(mainSeen)));
    QVERIFY(m_desktop.windows(caption::splash).isEmpty());
}

// 589 x 371 pixels, no frame, centred, one of it.
void TestStartup::mainWindow()
{
    QVERIFY(m_program && m_program->isRunning());
    const QList<WindowId> mains = m_desktop.windows(caption::main);
    QCOMPARE(mains.size(), 1);
    const WindowId main = mains.first();
    const WindowFacts facts = m_desktop.facts(main);
    QVERIFY(facts.viewable);
    QCOMPARE(facts.client.size(), QSize(589, 371));
    QCOMPARE(m_desktop.frameExtents(main), std::optional<QMargins>(QMargins(0, 0, 0, 0)));
    QVERIFY2(centred(facts.client, m_desktop.screenSize()), qPrintable(describe(facts.client)));
    QCOMPARE(m_desktop.caption(main), caption::main);
}

void TestStartup::endsNormally()
{
    QVERIFY(m_program && m_program->isRunning());
    const WindowId main = m_desktop.waitForSteadyWindow(caption::main, 5000);
    QVERIFY(main);
    m_desktop.click(main, form2::Image4.centre());
    QVERIFY(m_program->waitForExit(5000));
    QVERIFY2(m_program->exitedNormally() && m_program->exitCode() == 0, qPrintable(m_program->output()));
    m_program.reset();
    m_site.stop();
}

// With nothing listening at the site, both browsers fail to load, and the
// hand-over still takes place on time; the program goes on running.
void TestStartup::handOverWithoutTheSite()
{
    m_site.stop();
    QVERIFY2(nothingListensOn(m_port),
             qPrintable(QStringLiteral("something listens on port %1, where this check needs nothing").arg(m_port)));
    Program program(m_desktop);
    QString error;
    const WindowId main = startViewer(m_desktop, program, &error);
    QVERIFY2(main, qPrintable(error));
    const qint64 handedOver = program.elapsed();
    QVERIFY2(handedOver >= kHandOverEarliest && handedOver <= kHandOverLatest + 2000,
             qPrintable(QStringLiteral("the hand-over was complete at %1 ms").arg(handedOver)));

    QVERIFY2(!waitUntil([&] { return !program.isRunning(); }, 2000),
             qPrintable(QStringLiteral("the program ended without its site:\n%1").arg(program.output())));
    const WindowFacts facts = m_desktop.facts(main);
    QVERIFY(facts.viewable);
    QCOMPARE(facts.client.size(), QSize(589, 371));

    m_desktop.click(main, form2::Image4.centre());
    QVERIFY(program.waitForExit(5000));
    QVERIFY2(program.exitedNormally() && program.exitCode() == 0, qPrintable(program.output()));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
