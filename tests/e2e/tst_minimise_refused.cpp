// The minimise button under a window manager that does not minimise (a
// tiling one such as i3): the window stays on the screen, and so does the
// page in it. The landing page keeps showing, and a channel double-clicked
// afterwards loads, shows and plays. Run with KESTRAVA_E2E_WM naming such a
// window manager; under one that does minimise, the main window's own test
// checks the minimise and the restore.

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QTest>

using namespace kestrava::e2e;

class TestMinimiseRefused : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageStaysAfterARefusedMinimise();

private:
    // Where the page view's picture changes from one shot to the next.
    QRect pictureArea();
    QString kept(const QImage& shot, const QString& name) { return keepScreenshot(shot, QStringLiteral("minimise-refused-") + name); }

    Desktop m_desktop;
    DemoSite m_site;
    std::unique_ptr<Program> m_program;
    WindowId m_main = 0;
};

void TestMinimiseRefused::initTestCase()
{
    KESTRAVA_START_VIEWER_SESSION(m_desktop, m_site, m_program, m_main);
}

QRect TestMinimiseRefused::pictureArea()
{
    return movingArea([this] { return m_desktop.grab(m_main); }, form2::WebBrowser1.pixels());
}

void TestMinimiseRefused::pageStaysAfterARefusedMinimise()
{
    const QRect page = form2::WebBrowser1.pixels();
    auto pageShown = [&](const QImage& shot) {
        return countPixels(shot, page, [](QColor c) { return c.lightness() < 200; }) >= page.width() * page.height() / 20;
    };
    QImage before;
    QVERIFY2(waitUntil([&] { return pageShown(before = m_desktop.grab(m_main)); }, 15000, 200),
             qPrintable(QStringLiteral("the landing page never showed (screenshot %1)").arg(kept(before, QStringLiteral("start")))));
    const QRect where = m_desktop.clientRect(m_main);

    m_desktop.click(m_main, form2::Image5.centre());
    m_desktop.moveMouse(QPoint(5, 5));
    QVERIFY2(!waitUntil([&] { return m_desktop.isIconic(m_main) || !m_desktop.isViewable(m_main); }, 2000),
             qPrintable(QStringLiteral("%1 minimised the window: this check needs a window manager that refuses to")
                            .arg(windowManager())));
    QCOMPARE(m_desktop.clientRect(m_main), where);
    QImage after;
    const bool same = waitUntil([&] {
        after = m_desktop.grab(m_main);
        return sameFraction(before, after, page) >= 0.98;
    }, 5000, 200);
    E2E_VERIFY2(same, QStringLiteral("the page view changed after the minimise button: %1 before, %2 after")
                          .arg(kept(before, QStringLiteral("before")), kept(after, QStringLiteral("after"))));

    // The first row of the channel list: FOX News, which plays.
    const QRect list = form2::List1.pixels();
    m_desktop.doubleClick(m_main, twipsAt(QPoint(list.left() + 40, list.top() + 8)));
    QVERIFY2(waitUntil([&] { return countRequests(m_site, QStringLiteral("/tv/playing\\?code=00001n")) == 1; }, 20000),
             qPrintable(QStringLiteral("the channel did not play; the site saw: %1").arg(m_site.requests().join(QLatin1String("; ")))));
    m_desktop.moveMouse(QPoint(5, 5));
    const QRect moving = pictureArea();
    E2E_VERIFY2(moving.width() >= 40 && moving.height() >= 20,
                QStringLiteral("no moving picture in the page view (screenshot %1)").arg(kept(m_desktop.grab(m_main), QStringLiteral("channel"))));
    QVERIFY(m_program->isRunning());
}

QTEST_GUILESS_MAIN(TestMinimiseRefused)
#include "tst_minimise_refused.moc"
