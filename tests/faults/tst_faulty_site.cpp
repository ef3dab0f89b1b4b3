// The program's real windows in-process, with the real web engine, against a
// site that is down, hangs, answers late or answers badly. The program adds
// no error handling of its own: whatever fails is shown by the browser. What
// it must never do is freeze, crash, lose its windows' state or let a page
// open windows of its own.

#include "about_window.h"
#include "browser_host.h"
#include "channel_table.h"
#include "demo_site.h"
#include "fault_site.h"
#include "feedback_window.h"
#include "help_window.h"
#include "main_window.h"
#include "main_window_driver.h"
#include "browser_notice.h"
#include "site_root_for_tests.h"
#include "site_rules.h"
#include "splash_window.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace kestrava;
using namespace kestrava::testing;

namespace {

const QString kLanding = QStringLiteral("/tv/full.html");
const QString kLoading = QStringLiteral("正在导入数据...");
const QString kLoaded = QStringLiteral("数据导入完成");

QString stationPath(const char* code)
{
    return QStringLiteral("/tv/station/%1.html").arg(QLatin1String(code));
}

// Whether a page's text is an engine's own error page for a refused
// connection. The engines word it differently ("ERR_CONNECTION_REFUSED",
// "Connection refused"); both name the refused connection.
bool saysConnectionRefused(const QString& text)
{
    static const QRegularExpression refused(QStringLiteral("connection.refused"),
                                            QRegularExpression::CaseInsensitiveOption);
    return text.contains(refused);
}

// How long the event loop takes to run a zero-delay timer: a frozen user
// interface shows here first.
qint64 eventLoopDelayMs()
{
    QElapsedTimer clock;
    clock.start();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    while (!ran && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return clock.elapsed();
}

// Counts the ticks of a timer and when they came, around its handler.
struct TickCounter {
    explicit TickCounter(Timer& timer) : m_timer(timer), m_handler(timer.onTimer)
    {
        m_timer.onTimer = [this] {
            if (ticks++ == 0)
                clock.start();
            last = clock.elapsed();
            m_handler();
        };
    }
    ~TickCounter() { m_timer.onTimer = m_handler; }
    int ticks = 0;
    qint64 last = 0; // from the first tick to the last
    QElapsedTimer clock;

private:
    Timer& m_timer;
    std::function<void()> m_handler;
};

} // namespace

class TestFaultySite : public QObject {
    Q_OBJECT

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { kestrava::BrowserHost::prepareApplication(); }

private:
    int m_exits = 0;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

    // The splash window from its load to the hand-over: the status captions
    // it showed, in order, and when the main window took over.
    struct StartUp {
        QStringList captions;
        qint64 handOverMs = -1;
    };
    StartUp watchStartUp()
    {
        StartUp seen;
        QElapsedTimer clock;
        clock.start();
        Form1& shown = Show<Form1>();
        // A load that fails at once shows its captions within one turn of
        // the event loop: each event's caption is taken as it is set.
        for (std::function<void()>* handler : {&shown.WebBrowser1.onDownloadBegin, &shown.WebBrowser1.onDownloadComplete})
            *handler = [&seen, &shown, original = *handler] {
                original();
                if (seen.captions.isEmpty() || seen.captions.last() != shown.Label3.Caption.value())
                    seen.captions << shown.Label3.Caption.value();
            };
        while (clock.elapsed() < 15000) {
            Form1* splash = Forms::Loaded<Form1>();
            if (!splash) {
                seen.handOverMs = clock.elapsed();
                break;
            }
            if (seen.captions.isEmpty() || seen.captions.last() != splash->Label3.Caption.value())
                seen.captions << splash->Label3.Caption.value();
            QTest::qWait(5);
        }
        return seen;
    }

    // A slide, started by a click, that must run its usual number of ticks in
    // about its usual time while the site keeps the browser busy.
    void slideRunsItsCourse(Form2& form, Image& arrow, Timer& timer, int expectedTicks)
    {
        TickCounter counter(timer);
        QElapsedTimer clock;
        clock.start();
        click(arrow);
        QVERIFY(waitForSlidesToRest(form, 10000));
        const qint64 took = clock.elapsed();
        QCOMPARE(counter.ticks, expectedTicks);
        QVERIFY2(took < 3000, qPrintable(QStringLiteral("a slide of %1 ticks took %2 ms").arg(expectedTicks).arg(took)));
    }

private slots:
    void init()
    {
        m_exits = 0;
        m_forms.emplace([this] { ++m_exits; });
    }
    void cleanup() { m_forms.reset(); }

    // Nothing listens where the site should be: the start-up runs its
    // course, the main window does everything it does with a site, and each
    // browser shows the engine's own error page for the address it was sent to.
    void siteDown()
    {
        const quint16 port = freePort();
        const QString root = QStringLiteral("http://127.0.0.1:%1").arg(port);
        setSiteRootForTesting(root);

        const StartUp seen = watchStartUp();
        QVERIFY2(seen.handOverMs >= 3900 && seen.handOverMs <= 10000, qPrintable(QString::number(seen.handOverMs)));
        // The failed load still ends, and the status line says so.
        QCOMPARE(seen.captions.value(0), QStringLiteral("State"));
        QVERIFY2(seen.captions.contains(kLoading), qPrintable(seen.captions.join('|')));
        QCOMPARE(seen.captions.last(), kLoaded);
        Form2* main = Forms::Loaded<Form2>();
        QVERIFY(main);
        Form2& form = *main;
        QVERIFY(form.window()->isVisible());

        QVERIFY2(waitForPage(form.WebBrowser1, kLanding, {}, 20000), qPrintable(describe(shownPage(form.WebBrowser1))));
        QCOMPARE(shownPage(form.WebBrowser1).url.port(), int(port));
        QVERIFY2(saysConnectionRefused(pageText(form.WebBrowser1)),
                 qPrintable(QStringLiteral("the main window's browser does not show the engine's error page: ")
                                + pageText(form.WebBrowser1)));

        for (int row : {0, 6, 25}) {
            doubleClickRow(form, row);
            const QString path = stationPath(kChannels[row].pageCode);
            QCOMPARE(form.WebBrowser1.requestedAddress(), root + path);
            QVERIFY2(waitForPage(form.WebBrowser1, path, {}, 20000), qPrintable(describe(shownPage(form.WebBrowser1))));
            const QString text = pageText(form.WebBrowser1);
            QVERIFY2(saysConnectionRefused(text),
                     qPrintable(QStringLiteral("row %1 shows no error page: %2").arg(row).arg(text)));
        }

        // Both slides, together, end where they always end.
        click(form.Image10);
        click(form.Image11);
        QVERIFY(waitForSlidesToRest(form, 10000));
        QCOMPARE(double(form.Image10.Left), 25.0);
        QCOMPARE(double(form.Image7.Left), 9000.0);
        QString why;
        QVERIFY2(panelAtAnEnd(form, &why), qPrintable(why));
        QVERIFY2(toolbarAtAnEnd(form, &why), qPrintable(why));
        click(form.Image10);
        click(form.Image12);
        QVERIFY(waitForSlidesToRest(form, 10000));
        QCOMPARE(double(form.Image10.Left), 2430.0);
        QCOMPARE(double(form.Image7.Left), 5139.0);

        // Every tool window opens; the feedback window shows the error page too.
        click(form.Image7);
        click(form.Image8);
        click(form.Image9);
        QVERIFY(Forms::Loaded<Form3>() && Forms::Loaded<Form4>() && Forms::Loaded<Form5>());
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindowTitles(),
                                  QStringList({QStringLiteral("Bug报告~Kestrava"), QStringLiteral("Kestrava"),
                                               QStringLiteral("使用帮助/Help"), QStringLiteral("关于Kestrava")}),
                                  5000);
        Form5& feedback = *Forms::Loaded<Form5>();
        QVERIFY2(waitForPage(feedback.WebBrowser1, QStringLiteral("/feedback/"), {}, 20000),
                 qPrintable(describe(shownPage(feedback.WebBrowser1))));
        QVERIFY2(saysConnectionRefused(pageText(feedback.WebBrowser1)),
                 qPrintable(QStringLiteral("the feedback window shows no error page: ") + pageText(feedback.WebBrowser1)));
        QCOMPARE(m_exits, 0);
    }

    // A site that accepts and never answers, and one that answers only after
    // ten seconds: the splash hands over on time with the last event on its
    // status line, the slides run at their usual pace, and nothing the user
    // does waits for a page.
    void siteDoesNotAnswer_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("hangs") << int(FaultSite::Hang);
        QTest::newRow("answers after 10 s") << int(FaultSite::Slow);
    }
    void siteDoesNotAnswer()
    {
        QFETCH(int, behaviour);
        FaultSite site;
        QVERIFY(site.listen());
        site.setDefault(FaultSite::Behaviour(behaviour));
        site.setSlowAnswerMs(10000);
        setSiteRootForTesting(site.root());
        QElapsedTimer sinceStart;
        sinceStart.start();

        const StartUp seen = watchStartUp();
        QVERIFY2(seen.handOverMs >= 3900 && seen.handOverMs <= 10000, qPrintable(QString::number(seen.handOverMs)));
        // The landing page was asked for, and its download had begun but not
        // ended when the splash window went.
        QVERIFY(site.count(kLanding) >= 1);
        QCOMPARE(seen.captions, QStringList({QStringLiteral("State"), kLoading}));

        Form2& form = *Forms::Loaded<Form2>();
        QVERIFY(site.waitForRequest(kLanding, 10000, 1));
        QVERIFY(shownPage(form.WebBrowser1).loading);

        // The slides, while the page does not come.
        slideRunsItsCourse(form, form.Image10, form.Timer1, 38);
        if (QTest::currentTestFailed())
            return;
        slideRunsItsCourse(form, form.Image11, form.Timer2, 40);
        if (QTest::currentTestFailed())
            return;
        QString why;
        QVERIFY2(panelAtAnEnd(form, &why), qPrintable(why));
        QVERIFY2(toolbarAtAnEnd(form, &why), qPrintable(why));

        // A double-click and the tool buttons return at once.
        QElapsedTimer clock;
        clock.start();
        doubleClickRow(form, 6);
        click(form.Image7);
        click(form.Image8);
        click(form.Image9);
        const qint64 handlers = clock.elapsed();
        QVERIFY2(handlers < 2000, qPrintable(QStringLiteral("a double-click and three buttons took %1 ms").arg(handlers)));
        QVERIFY(Forms::Loaded<Form3>() && Forms::Loaded<Form4>() && Forms::Loaded<Form5>());
        QVERIFY(site.waitForRequest(stationPath("00005a"), 10000));
        QVERIFY(site.waitForRequest(QStringLiteral("/feedback/"), 10000));
        QVERIFY2(eventLoopDelayMs() < 1000, "the event loop is held up");

        if (behaviour == FaultSite::Slow) {
            // The late answers are taken in their turn: the channel page and
            // the feedback page show once they come.
            const int left = int(std::max<qint64>(0, 12000 - clock.elapsed())) + 10000;
            QVERIFY2(waitForPage(form.WebBrowser1, stationPath("00005a"), FaultSite::titleFor(stationPath("00005a")), left),
                     qPrintable(describe(shownPage(form.WebBrowser1))));
            QVERIFY2(waitForPage(Forms::Loaded<Form5>()->WebBrowser1, QStringLiteral("/feedback/"),
                                 FaultSite::titleFor(QStringLiteral("/feedback/")), 5000),
                     qPrintable(describe(shownPage(Forms::Loaded<Form5>()->WebBrowser1))));
        } else {
            QVERIFY(shownPage(form.WebBrowser1).loading);
            QVERIFY(site.openConnections() >= 2);
        }

        // The exit button, in the middle of it all, ends the program once.
        click(form.Image4);
        QCOMPARE(m_exits, 1);
        QVERIFY(Forms::ended());
        QTest::qWait(200); // time for a window or a second exit that must not come
        QCOMPARE(visibleWindowTitles(), QStringList());
        QCOMPARE(m_exits, 1);
    }

    // Pages that go wrong in every way a page can, each on a channel of its
    // own: no crash, no window of the page's own, and the list goes on
    // working (a double-click on another channel loads that channel).
    void brokenResponses_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("connection reset mid-page") << int(FaultSite::ResetMidPage);
        QTest::newRow("500") << int(FaultSite::ServerError);
        QTest::newRow("50 MB page") << int(FaultSite::Huge);
        QTest::newRow("invalid UTF-8") << int(FaultSite::InvalidUtf8);
        QTest::newRow("script loops forever") << int(FaultSite::ScriptLoop);
        QTest::newRow("pop-ups") << int(FaultSite::PopUps);
    }
    void brokenResponses()
    {
        QFETCH(int, behaviour);
        FaultSite site;
        QVERIFY(site.listen());
        const QString broken = stationPath(kChannels[0].pageCode);
        site.setBehaviour(broken, FaultSite::Behaviour(behaviour));
        setSiteRootForTesting(site.root());

        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QVERIFY(waitForPage(form.WebBrowser1, kLanding, FaultSite::titleFor(kLanding), 20000));
        const QStringList windowsBefore = visibleWindowTitles();
        QCOMPARE(windowsBefore, QStringList{QStringLiteral("Kestrava")});

        doubleClickRow(form, 0);
        QVERIFY(site.waitForRequest(broken, 10000));
        // Give the page time to do its worst; the huge one is left while it
        // is still coming in (the engine takes it in at its own pace).
        QTest::qWait(1500);
        if (behaviour == FaultSite::Huge)
            QTRY_VERIFY_WITH_TIMEOUT(site.hugeBytesSent() >= 8 * 1024 * 1024, 20000);
        QVERIFY2(eventLoopDelayMs() < 1000, "the event loop is held up");
        QCOMPARE(visibleWindowTitles(), windowsBefore);
        QVERIFY(form.window()->isVisible());

        // Another channel still loads.
        const QString next = stationPath(kChannels[6].pageCode);
        const int from = int(site.requests().size());
        doubleClickRow(form, 6);
        QVERIFY2(site.waitForRequest(next, 15000, from), qPrintable(site.requests().mid(from).join(' ')));
        QVERIFY2(waitForPage(form.WebBrowser1, next, FaultSite::titleFor(next), 20000),
                 qPrintable(QStringLiteral("after the broken page, the next channel did not show: %1")
                                .arg(describe(shownPage(form.WebBrowser1)))));

        // Nor did a window appear later, or the list lose its place (given
        // the time to).
        QTest::qWait(500);
        QCOMPARE(visibleWindowTitles(), windowsBefore);
        QCOMPARE(form.List1.ListIndex(), qint16(6));
        QString why;
        QVERIFY2(panelAtAnEnd(form, &why), qPrintable(why));
        QCOMPARE(m_exits, 0);
    }

    // The site answers a channel's address with a redirect to another site
    // (here the same server by another name, which counts as another
    // site): the view stays on the site, says why instead of staying white,
    // and the other site never hears of it. The next channel loads as ever.
    void redirectOffTheSite()
    {
        FaultSite site;
        QVERIFY(site.listen());
        const QString moved = stationPath(kChannels[0].pageCode);
        site.setRedirect(moved, QStringLiteral("http://localhost:%1/elsewhere.html").arg(site.port()).toLatin1());
        setSiteRootForTesting(site.root());

        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QVERIFY(waitForPage(form.WebBrowser1, kLanding, FaultSite::titleFor(kLanding), 20000));
        doubleClickRow(form, 0);
        QVERIFY(site.waitForRequest(moved, 10000));
        const QString expected = site_rules::kRedirectedOffSite.arg(QStringLiteral("localhost"));
        QTRY_COMPARE_WITH_TIMEOUT(form.WebBrowser1.host()->notice() ? form.WebBrowser1.host()->notice()->shownText() : QString(),
                                  expected, 10000);
        QVERIFY(form.WebBrowser1.host()->url().host() != QLatin1String("localhost"));
        QTest::qWait(500);
        QCOMPARE(site.count(QStringLiteral("/elsewhere.html")), 0);

        const QString next = stationPath(kChannels[6].pageCode);
        doubleClickRow(form, 6);
        QVERIFY2(waitForPage(form.WebBrowser1, next, FaultSite::titleFor(next), 20000),
                 qPrintable(describe(shownPage(form.WebBrowser1))));
        QCOMPARE(form.WebBrowser1.host()->notice()->shownText(), QString());
    }

    // A page that has loaded sends itself to another site, by a meta
    // refresh or a script setting the top document's address: the view
    // stays on the site's page. Qt WebEngine says which frame asks, so
    // there the request never leaves; WebKitGTK asks about every frame's
    // navigation alike, so there it leaves and only its answer is refused
    // (README: what cannot be refused early).
    void loadedPageSendsItselfAway_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::newRow("meta refresh")
            << QByteArray("var m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                          " m.content = '0;url=' + away; document.head.appendChild(m);");
        QTest::newRow("top.location") << QByteArray("setTimeout(function () { top.location = away; }, 0);");
    }
    void loadedPageSendsItselfAway()
    {
        QFETCH(QByteArray, how);
        FaultSite site;
        QVERIFY(site.listen());
        const QString leaving = stationPath(kChannels[0].pageCode);
        site.setPage(leaving, "<!doctype html><html><head><title>leaving</title></head><body><p>leaving</p><script>"
                              "var away = 'http://localhost:' + location.port + '/elsewhere.html';"
                              + how + "</script></body></html>");
        setSiteRootForTesting(site.root());

        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QVERIFY(waitForPage(form.WebBrowser1, kLanding, FaultSite::titleFor(kLanding), 20000));
        doubleClickRow(form, 0);
        QVERIFY(waitForPage(form.WebBrowser1, leaving, QStringLiteral("leaving"), 20000));
        QTest::qWait(1500); // time for the page's attempt to leave
        QCOMPARE(form.WebBrowser1.host()->url().path(), leaving);
        const int asked = site.count(QStringLiteral("/elsewhere.html"));
        qInfo("the other site was asked %d time(s)", asked);
        if (QLatin1String(KESTRAVA_ENGINE) == QLatin1String("qtwebengine"))
            QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestFaultySite)
#include "tst_faulty_site.moc"
