// An impatient user: double-clicks channel after channel as fast as input
// allows, clicks the list handle and the toolbar arrows again and again in
// the middle of their slides, and hammers the About, Help and feedback
// buttons. The program keeps up, shows the last channel asked for, ends each
// slide exactly where a slide ends, and never opens a window twice.

#include "about_window.h"
#include "browser_host.h"
#include "channel_table.h"
#include "fault_site.h"
#include "feedback_window.h"
#include "help_window.h"
#include "main_window.h"
#include "main_window_driver.h"
#include "site_root_for_tests.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace kestrava;
using namespace kestrava::testing;

namespace {

QString stationPath(int row)
{
    return QStringLiteral("/tv/station/%1.html").arg(QLatin1String(kChannels[row].pageCode));
}

// The relations a slide keeps after every tick, whether or not it is at an end.
bool slidesInStep(const Form2& form, QString* why)
{
    const double handle = form.Image10.Left;
    const double toolbar = form.Image7.Left;
    const bool panel = form.List1.Left == handle - 2405 && form.WebBrowser1.Left == handle + 170
        && double(form.WebBrowser1.Left) + double(form.WebBrowser1.Width) == 8735 && handle >= 25 && handle <= 2430;
    const bool bar = form.Image8.Left == toolbar + 1200 && form.Image9.Left == toolbar + 2400
        && form.Image11.Left == toolbar - 360 && toolbar >= 5040 && toolbar <= 9000
        && (form.WebBrowser1.Height == 4095 || form.WebBrowser1.Height == 4745);
    if (panel && bar)
        return true;
    *why = QStringLiteral("out of step: Image10 %1, List1 %2, browser %3/%4/%5, Image7 %6, Image8 %7, Image9 %8, Image11 %9")
               .arg(handle)
               .arg(double(form.List1.Left))
               .arg(double(form.WebBrowser1.Left))
               .arg(double(form.WebBrowser1.Width))
               .arg(double(form.WebBrowser1.Height))
               .arg(toolbar)
               .arg(double(form.Image8.Left))
               .arg(double(form.Image9.Left))
               .arg(double(form.Image11.Left));
    return false;
}

} // namespace

class TestImpatientUser : public QObject {
    Q_OBJECT

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { kestrava::BrowserHost::prepareApplication(); }

private:
    FaultSite m_site;
    int m_exits = 0;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

    Form2& showMainWindow()
    {
        Form2& form = Show<Form2>();
        if (!QTest::qWaitForWindowExposed(form.window()))
            qWarning("the main window was not exposed");
        waitForPage(form.WebBrowser1, QStringLiteral("/tv/full.html"), {}, 20000);
        return form;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.listen());
        setSiteRootForTesting(m_site.root());
    }
    void init()
    {
        m_exits = 0;
        m_forms.emplace([this] { ++m_exits; });
    }
    void cleanup() { m_forms.reset(); }

    // 200 double-clicks on alternating rows, each as soon as the one before
    // has been handled: every one returns at once, and the page that stays
    // on show is the last one asked for.
    void doubleClickStorm()
    {
        Form2& form = showMainWindow();
        const int from = int(m_site.requests().size());
        const QList<int> rows = {3, 4, 11, 12};
        QElapsedTimer clock;
        qint64 slowest = 0;
        int last = -1;
        for (int i = 0; i < 200; ++i) {
            last = rows.at(i % rows.size());
            clock.start();
            doubleClickRow(form, last);
            QCoreApplication::processEvents();
            slowest = std::max(slowest, clock.elapsed());
            QCOMPARE(form.List1.ListIndex(), qint16(last));
        }
        QVERIFY2(slowest < 1000, qPrintable(QStringLiteral("one double-click took %1 ms").arg(slowest)));
        const QString path = stationPath(last);
        QCOMPARE(form.WebBrowser1.requestedAddress(), m_site.root() + path);
        QVERIFY2(waitForPage(form.WebBrowser1, path, FaultSite::titleFor(path), 20000),
                 qPrintable(describe(shownPage(form.WebBrowser1))));
        QVERIFY(m_site.waitForRequest(path, 5000, from));
        // And it stays: no earlier load overtakes it.
        QTest::qWait(1500);
        QVERIFY2(waitForPage(form.WebBrowser1, path, FaultSite::titleFor(path), 0),
                 qPrintable(describe(shownPage(form.WebBrowser1))));
        QCOMPARE(form.WebBrowser1.requestedAddress(), m_site.root() + path);

        // The window goes on answering: a slide runs its course.
        click(form.Image10);
        QVERIFY(waitForSlidesToRest(form, 5000));
        QCOMPARE(double(form.Image10.Left), 25.0);
    }

    // The handle and the arrows clicked again and again at odd moments,
    // during slides and between them: the slides stay in step tick by tick
    // and come to rest exactly on their ends.
    void slideHammering()
    {
        Form2& form = showMainWindow();
        QRandomGenerator random(20260601); // the same odd moments every run
        QString why;
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < 40; ++i) {
                click(form.Image10);
                if (form.Image11.Visible.value())
                    click(form.Image11);
                else if (form.Image12.Visible.value())
                    click(form.Image12);
                QTest::qWait(int(random.bounded(40)));
                QVERIFY2(slidesInStep(form, &why), qPrintable(why));
            }
            QVERIFY(waitForSlidesToRest(form, 5000));
            QVERIFY2(panelAtAnEnd(form, &why), qPrintable(why));
            QVERIFY2(toolbarAtAnEnd(form, &why), qPrintable(why));
        }
    }

    // Each tool button pressed fifty times, interleaved: one window of each.
    void toolButtonHammering()
    {
        Form2& form = showMainWindow();
        const int from = int(m_site.requests().size());
        for (int i = 0; i < 50; ++i) {
            click(form.Image7);
            click(form.Image8);
            click(form.Image9);
            QCoreApplication::processEvents();
        }
        QCOMPARE(Forms::count(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(visibleWindowTitles(),
                                  QStringList({QStringLiteral("Bug报告~Kestrava"), QStringLiteral("Kestrava"),
                                               QStringLiteral("使用帮助/Help"), QStringLiteral("关于Kestrava")}),
                                  5000);
        Form5& feedback = *Forms::Loaded<Form5>();
        QVERIFY(waitForPage(feedback.WebBrowser1, QStringLiteral("/feedback/"), FaultSite::titleFor(QStringLiteral("/feedback/")), 20000));
        QTest::qWait(500); // time for a second load that must not come
        QCOMPARE(m_site.requests().mid(from).count(QStringLiteral("/feedback/")), 1);
        QCOMPARE(visibleWindowTitles().size(), 4);
        QCOMPARE(m_exits, 0);
    }
};

QTEST_MAIN(TestImpatientUser)
#include "tst_impatient_user.moc"
