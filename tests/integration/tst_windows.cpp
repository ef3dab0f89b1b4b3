// The program's windows in-process, with the real web engine and the demo
// site's real server on a free loopback port: what each window asks of the
// site, and when.

#include "about_window.h"
#include "browser_host.h"
#include "demo_site.h"
#include "feedback_window.h"
#include "help_window.h"
#include "main_window.h"
#include "main_window_driver.h"
#include "site_root_for_tests.h"
#include "splash_window.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>

#include <optional>

using namespace kestrava;
using kestrava::testing::doubleClickRow;

class TestWindows : public QObject {
    Q_OBJECT

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { kestrava::BrowserHost::prepareApplication(); }

private:
    DemoSite m_site;
    int m_exits = 0;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

    int countRequests(const QString& path) const
    {
        int n = 0;
        for (const DemoSite::Request& r : m_site.parsedRequests())
            n += r.path == path;
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.start());
        setSiteRootForTesting(m_site.root());
    }
    void init()
    {
        m_exits = 0;
        m_forms.emplace([this] { ++m_exits; });
    }
    void cleanup() { m_forms.reset(); }

    // The splash window loads the landing page unseen, its status line
    // follows the download, and after four seconds the main window takes
    // over; at no moment is no window loaded.
    void splashHandsOverToTheMainWindow()
    {
        const int from = m_site.requests().size();
        QElapsedTimer clock;
        clock.start();
        Show<Form1>();
        QStringList captions; // what the status line showed, in order
        qint64 handOver = -1;
        while (clock.elapsed() < 15000) {
            if (Form1* splash = Forms::Loaded<Form1>()) {
                if (captions.isEmpty() || captions.last() != splash->Label3.Caption.value())
                    captions << splash->Label3.Caption.value();
            } else {
                handOver = clock.elapsed();
                break;
            }
            QVERIFY(Forms::count() >= 1);
            QTest::qWait(5);
        }
        QVERIFY2(handOver >= 3900, qPrintable(QString::number(handOver)));
        QVERIFY(m_site.waitForRequest("^/tv/full\\.html$", 1000, from));
        QCOMPARE(captions.value(0), QStringLiteral("State"));
        QVERIFY2(captions.contains(QStringLiteral("正在导入数据...")), qPrintable(captions.join('|')));
        QCOMPARE(captions.last(), QStringLiteral("数据导入完成"));

        // The main window was loaded before the splash window went.
        QCOMPARE(m_exits, 0);
        QCOMPARE(Forms::count(), 1);
        Form2* main = Forms::Loaded<Form2>();
        QVERIFY(main != nullptr);
        QVERIFY(main->window()->isVisible());
        QCOMPARE(main->PanelState, short(1));
        QTRY_COMPARE_WITH_TIMEOUT(countRequests("/tv/full.html"), 2, 20000);
    }

    void doubleClickOpensTheChannelOfThatRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("path");
        QTest::newRow("FOX News") << 0 << "/tv/station/00001n.html";
        QTest::newRow("NASA TV") << 6 << "/tv/station/00005a.html";
        QTest::newRow("first All Music") << 7 << "/tv/station/10001m.html";
        QTest::newRow("Shop Channel") << 13 << "/tv/station/80002a.html";
        QTest::newRow("second All Music") << 24 << "/tv/station/40009m.html";
        QTest::newRow("Clipland") << 25 << "/tv/station/10011m.html";
    }
    void doubleClickOpensTheChannelOfThatRow()
    {
        QFETCH(int, row);
        QFETCH(QString, path);
        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        const int from = m_site.requests().size();
        doubleClickRow(form, row);
        QCOMPARE(form.List1.ListIndex(), qint16(row));
        QVERIFY(m_site.waitForRequest("^" + QRegularExpression::escape(path) + "$", 20000, from));
        QCOMPARE(form.WebBrowser1.requestedAddress(), m_site.root() + path);
    }

    // Selecting does not navigate; a double-click on the same row does, every
    // time. (Enter opens the selected row too: the list's own test covers it.)
    void onlyDoubleClicksNavigate()
    {
        const int landing = m_site.requests().size();
        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QVERIFY(m_site.waitForRequest("^/tv/full\\.html$", 20000, landing));
        auto* list = static_cast<QListWidget*>(form.List1.widget());
        const int from = m_site.requests().size();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(form.List1.ListIndex(), qint16(4));
        QTest::qWait(1500); // time for a navigation that must not come
        for (const DemoSite::Request& r : m_site.parsedRequests().mid(from))
            QVERIFY2(!r.path.startsWith("/tv/station/"), qPrintable(r.path));

        const int before = countRequests("/tv/station/00003s.html");
        form.List1.dblClick();
        QTRY_COMPARE_WITH_TIMEOUT(countRequests("/tv/station/00003s.html"), before + 1, 20000);
        form.List1.dblClick();
        QTRY_COMPARE_WITH_TIMEOUT(countRequests("/tv/station/00003s.html"), before + 2, 20000);
    }

    void doubleClickWithNoRowSelectedDoesNothing()
    {
        const int landing = m_site.requests().size();
        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QVERIFY(m_site.waitForRequest("^/tv/full\\.html$", 20000, landing));
        // The landing page, everything it asks for and its icon are in
        // before counting. (The site may hear of the page before the view
        // hears that its load has started: its stylesheet and logo are
        // waited for by name.)
        QVERIFY(m_site.waitForRequest("^/tv/css/site\\.css$", 20000, landing));
        QVERIFY(m_site.waitForRequest("^/tv/img/logo\\.svg$", 20000, landing));
        QTRY_VERIFY_WITH_TIMEOUT(!form.WebBrowser1.host()->loading(), 20000);
        // Engines that fetch the site's icon do so once the page has loaded.
        if (QStringLiteral(KESTRAVA_ENGINE) == QLatin1String("qtwebengine"))
            QVERIFY(m_site.waitForRequest("^/favicon\\.ico$", 20000, landing));
        QCOMPARE(form.List1.ListIndex(), qint16(-1));
        const int from = m_site.requests().size();
        form.List1.dblClick();
        QTest::qWait(1500); // time for a request that must not come
        QVERIFY2(m_site.requests().size() == from,
                 qPrintable(QStringLiteral("the site was asked for: ") + m_site.requests().mid(from).join(QLatin1String("; "))));
        QCOMPARE(form.WebBrowser1.requestedAddress(), m_site.root() + "/tv/full.html");
    }

    // One feedback window at most: a second Show only brings it to the
    // front; after it is closed the page is loaded afresh.
    void feedbackWindowLoadsItsPageOncePerOpening()
    {
        const int before = countRequests("/feedback/");
        Form5& form = Show<Form5>();
        QTRY_COMPARE_WITH_TIMEOUT(countRequests("/feedback/"), before + 1, 20000);
        QCOMPARE(double(form.Width), 7865.0);
        QCOMPARE(form.ScaleHeight(), 3825.0);
        QCOMPARE(form.Label1.Caption.value(),
                 QStringLiteral("电视频道号为 播放页面上显示的频道号码 或者 直接输入电视频道名称(例如 FOX NEws)..."));

        QCOMPARE(&Show<Form5>(), &form);
        QTest::qWait(1500); // time for a second load that must not come
        QCOMPARE(countRequests("/feedback/"), before + 1);

        form.window()->close();
        QCOMPARE(Forms::Loaded<Form5>(), nullptr);
        Form5& again = Show<Form5>();
        QTRY_COMPARE_WITH_TIMEOUT(countRequests("/feedback/"), before + 2, 20000);
        QCOMPARE(double(again.Width), 7865.0);
    }

    void pictureWindowsTakeTheirDesignSizes()
    {
        Form3& about = Show<Form3>();
        QCOMPARE(about.ScaleWidth(), 7545.0);
        QCOMPARE(about.ScaleHeight(), 4305.0);
        QCOMPARE(about.window()->size(), QSize(503, 287));
        QCOMPARE(double(about.Image1.Width), 7650.0); // the picture is wider: its right edge is cut
        QCOMPARE(double(about.Image1.Height), 4275.0);

        Form4& help = Show<Form4>();
        QCOMPARE(double(help.Width), 6195.0); // outer width, as set by its Load
        QCOMPARE(help.ScaleHeight(), 6690.0);
        QCOMPARE(Forms::count(), 2);
    }

    // A list slide moves the page view's left edge and keeps its right edge:
    // every tick places the view once, at the tick's rectangle, never at one
    // on the way (moved with its old width, its right edge off the border).
    void listSlidePlacesThePageViewOncePerTick()
    {
        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QWidget* view = form.WebBrowser1.widget();
        const int rightEdge = toPixels(8735);
        QCOMPARE(view->geometry().x() + view->width(), rightEdge);
        QList<int> placedPerTick;
        QStringList offTheBorder;
        struct Watch final : QObject {
            std::function<void(QEvent*)> seen;
            bool eventFilter(QObject*, QEvent* event) override
            {
                seen(event);
                return false;
            }
        } watch;
        watch.seen = [&](QEvent* event) {
            if (event->type() != QEvent::Move && event->type() != QEvent::Resize)
                return;
            // Each placement that changes the view sends one move event.
            if (event->type() == QEvent::Move && !placedPerTick.isEmpty())
                ++placedPerTick.last();
            if (view->geometry().x() + view->width() != rightEdge)
                offTheBorder << QStringLiteral("tick %1: %2 %3,%4 %5x%6")
                                    .arg(placedPerTick.size())
                                    .arg(event->type() == QEvent::Move ? "moved to" : "resized to")
                                    .arg(view->x()).arg(view->y()).arg(view->width()).arg(view->height());
        };
        view->installEventFilter(&watch);
        const auto tick = form.Timer1.onTimer;
        form.Timer1.onTimer = [&] {
            placedPerTick << 0;
            tick();
        };
        QTest::mouseClick(form.Image10.widget(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form.Timer1.Enabled, 10000);
        view->removeEventFilter(&watch);
        QVERIFY2(offTheBorder.isEmpty(), qPrintable(offTheBorder.join('\n')));
        // The last tick steps out and back in: the view stays where it is.
        QList<int> once(38, 1);
        once.last() = 0;
        QCOMPARE(placedPerTick, once);
        QCOMPARE(view->geometry(), QRect(toPixels(195), toPixels(480), rightEdge - toPixels(195), toPixels(480 + 4095) - toPixels(480)));
    }
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
