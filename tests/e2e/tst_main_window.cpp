// The main window on a real desktop: its chrome where the layout puts it
// (checked against the program's own pictures in a screenshot), dragging it
// by its bars, minimising and restoring it, and the exit button ending the
// whole program. One start of the program serves every check; the exit comes
// last.

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QTest>

using namespace kestrava::e2e;

Q_DECLARE_METATYPE(QPointF)

namespace {

// Red 128, green 128, blue 255: the side lines' colour.
constexpr QRgb kLineBlue = qRgb(128, 128, 255);

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void titleStripAndBottomBar();
    void sideLines();
    void whiteLabelsOnTheBar();
    void channelListAndPageView();
    void drag_data();
    void drag();
    void minimiseAndRestore();
    void exitButtonEndsEverything();

private:
    QString kept(const QString& name) { return keepScreenshot(m_shot, QStringLiteral("main-window-") + name); }

    Desktop m_desktop;
    DemoSite m_site;
    std::unique_ptr<Program> m_program;
    WindowId m_main = 0;
    QImage m_shot; // the main window once its page is on the screen
    int m_drags = 0;
};

void TestMainWindow::initTestCase()
{
    KESTRAVA_START_VIEWER_SESSION(m_desktop, m_site, m_program, m_main);
    // Out of the way: the landing page reacts to the pointer.
    m_desktop.moveMouse(QPoint(5, 5));

    // The page view shows the landing page once it has been drawn: no longer
    // the blank white of an empty view.
    const QRect page = form2::WebBrowser1.pixels();
    const bool drawn = waitUntil([&] {
        m_shot = m_desktop.grab(m_main);
        const int coloured = countPixels(m_shot, page, [](QColor c) { return !nearWhite(c); });
        return coloured >= page.width() * page.height() / 10;
    }, 15000, 200);
    E2E_VERIFY2(drawn, QStringLiteral("the page view stays blank (screenshot %1); requests: %2")
                .arg(kept(QStringLiteral("blank-page")), m_site.requests().join(QLatin1String("; "))));
    QCOMPARE(m_shot.size(), QSize(589, 371));
    kept(QStringLiteral("at-start")); // for whoever looks after a failure
    QVERIFY(countRequests(m_site, QStringLiteral("/tv/full\\.html")) >= 1);
}

// Each picture at its laid-out place, pixel for pixel.
void TestMainWindow::pictures_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QPointF>("at"); // twips
    QTest::newRow("exit cross, Image4") << "form2_image4" << QPointF(8540, 0);
    QTest::newRow("minimise bar, Image5") << "form2_image5" << QPointF(8225, 0);
    QTest::newRow("logo, Image2") << "form2_image2" << QPointF(2417.5, 0);
    QTest::newRow("About button, Image7") << "form2_image7" << QPointF(5040, 4680);
    QTest::newRow("Help button, Image8") << "form2_image8" << QPointF(6240, 4680);
    QTest::newRow("feedback button, Image9") << "form2_image9" << QPointF(7440, 4680);
    QTest::newRow("list handle, Image10") << "form2_image10" << QPointF(2430, 2160);
    QTest::newRow("hide-toolbar arrow, Image11") << "form2_image11" << QPointF(4680, 4800);
}

void TestMainWindow::pictures()
{
    QFETCH(QString, picture);
    QFETCH(QPointF, at);
    const QImage expected = artPicture(picture);
    QVERIFY(!expected.isNull());
    const QPoint pixel(pixels(at.x()), pixels(at.y()));
    const double match = matchFraction(m_shot, pixel, expected);
    E2E_VERIFY2(match >= 0.98, QStringLiteral("%1 at (%2, %3): %4% of its pixels match (screenshot %5)")
                .arg(picture)
                .arg(pixel.x())
                .arg(pixel.y())
                .arg(match * 100, 0, 'f', 1)
                .arg(kept(picture)));
}

// The strips are gradients with every column alike, stretched far beyond the
// window: each row of the window's top 27 and bottom 22 pixels is one colour
// of the picture, wherever nothing lies in front of the strip.
void TestMainWindow::titleStripAndBottomBar()
{
    const QImage strip = artPicture(QStringLiteral("form2_image1"));
    const QImage bar = artPicture(QStringLiteral("form2_image3"));
    QCOMPARE(strip.height(), 27);
    QCOMPARE(bar.height(), 22);

    // Between the left line and the logo, and between the logo and the minimise button.
    for (int y = 0; y < 27; ++y)
        for (int x : {3, 60, 150, 405, 470, 540})
            E2E_VERIFY2(similar(m_shot.pixel(x, y), strip.pixel(0, y)),
                        QStringLiteral("title strip at (%1, %2) (screenshot %3)").arg(x).arg(y).arg(kept(QStringLiteral("strip"))));
    // Flush with the window's bottom edge: from row 349 to row 370, left of
    // the notice label and between the labels.
    const int barTop = pixels(form2::Image3.top);
    QCOMPARE(barTop, 349);
    for (int y = 0; y < 22; ++y)
        for (int x : {3, 60, 150, 490, 530})
            E2E_VERIFY2(similar(m_shot.pixel(x, barTop + y), bar.pixel(0, y)),
                        QStringLiteral("bottom bar at (%1, %2) (screenshot %3)").arg(x).arg(barTop + y).arg(kept(QStringLiteral("bar"))));

    // The white back colour shows in the gap between the strip and the list and page.
    const QRect gap(3, 27, 580, 5);
    QCOMPARE(countPixels(m_shot, gap, [](QColor c) { return c == Qt::white; }), gap.width() * gap.height());
}

// Down each side, from halfway down the title strip to halfway down the bar.
void TestMainWindow::sideLines()
{
    const int from = pixels(form2::LineY1);
    const int to = pixels(form2::LineY2);
    QCOMPARE(from, 14);
    QCOMPARE(to, 360);
    for (int x : {pixels(form2::Line1X), pixels(form2::Line2X)}) {
        for (int y = from + 1; y < to - 1; ++y)
            E2E_VERIFY2(similar(m_shot.pixel(x, y), kLineBlue),
                        QStringLiteral("no side line at (%1, %2) (screenshot %3)").arg(x).arg(y).arg(kept(QStringLiteral("lines"))));
        for (int y : {2, 8, to + 4})
            E2E_VERIFY2(!similar(m_shot.pixel(x, y), kLineBlue),
                        QStringLiteral("the side line reaches (%1, %2) (screenshot %3)").arg(x).arg(y).arg(kept(QStringLiteral("lines"))));
    }
}

// White text on the bar: pixels far whiter than the bar behind them.
void TestMainWindow::whiteLabelsOnTheBar()
{
    const QImage bar = artPicture(QStringLiteral("form2_image3"));
    const int barTop = pixels(form2::Image3.top);
    auto whiteText = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom() && y < m_shot.height(); ++y) {
            const QColor behind = QColor::fromRgb(bar.pixel(0, y - barTop));
            if (nearWhite(behind))
                continue;
            for (int x = area.left(); x <= area.right(); ++x)
                if (nearWhite(QColor::fromRgb(m_shot.pixel(x, y))))
                    ++count;
        }
        return count;
    };
    // "正式版" from 8160 twips, the notice from 2640; both as wide as their text.
    const QRect edition(pixels(form2::Label1.left), pixels(form2::Label1.top), 589 - pixels(form2::Label1.left), 371 - pixels(form2::Label1.top));
    const QRect notice(pixels(form2::Label2.left), pixels(form2::Label2.top), 200, 371 - pixels(form2::Label2.top));
    E2E_VERIFY2(whiteText(edition) >= 40, QStringLiteral("no white text at Label1 (screenshot %1)").arg(kept(QStringLiteral("labels"))));
    E2E_VERIFY2(whiteText(notice) >= 150, QStringLiteral("no white text at Label2 (screenshot %1)").arg(kept(QStringLiteral("labels"))));
    // Nothing white left of the notice: the labels start where they are placed.
    QCOMPARE(whiteText(QRect(4, pixels(form2::Label2.top), pixels(form2::Label2.left) - 6, 14)), 0);
}

// The list at the left, white with dark names in it; the page beside it.
void TestMainWindow::channelListAndPageView()
{
    const QRect list = form2::List1.pixels();
    QCOMPARE(list, QRect(2, 32, 158, 316));
    const int dark = countPixels(m_shot, list.adjusted(2, 2, -20, -2), [](QColor c) { return c.lightness() < 110; });
    const int white = countPixels(m_shot, list.adjusted(2, 2, -20, -2), [](QColor c) { return c == Qt::white; });
    E2E_VERIFY2(dark >= 400 && white >= list.width() * list.height() / 2,
                QStringLiteral("no list of names at %1,%2 (screenshot %3)").arg(list.x()).arg(list.y()).arg(kept(QStringLiteral("list"))));
    // The first name sits in the list's top row.
    E2E_VERIFY2(countPixels(m_shot, QRect(list.x() + 3, list.y() + 2, 80, 16), [](QColor c) { return c.lightness() < 110; }) >= 20,
                kept(QStringLiteral("list")));
    // Between the list and the page: the handle and the white back colour, nothing of the page.
    const QRect page = form2::WebBrowser1.pixels();
    QCOMPARE(page, QRect(173, 32, 409, 273));
    QVERIFY(countPixels(m_shot, page, [](QColor c) { return !nearWhite(c); }) >= page.width() * page.height() / 10);
}

// The title strip, the logo and the bottom bar are a caption for moving the
// window, with the left button only, whatever keys are held; the labels on
// the bar and the bare background are not.
void TestMainWindow::drag_data()
{
    QTest::addColumn<QPointF>("at"); // twips
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<bool>("moves");
    QTest::newRow("title strip, left button") << QPointF(1000, 200) << 1 << QStringList() << true;
    QTest::newRow("title strip, left button with Shift") << QPointF(1000, 200) << 1 << QStringList{"shift"} << true;
    QTest::newRow("title strip, left button with Ctrl") << QPointF(7000, 150) << 1 << QStringList{"ctrl"} << true;
    QTest::newRow("title strip, right button") << QPointF(1000, 200) << 3 << QStringList() << false;
    QTest::newRow("title strip, middle button") << QPointF(1000, 200) << 2 << QStringList() << false;
    QTest::newRow("logo") << form2::Image2.centre() << 1 << QStringList() << true;
    QTest::newRow("bottom bar") << QPointF(1000, 5420) << 1 << QStringList() << true;
    QTest::newRow("Label1 on the bar") << QPointF(form2::Label1.left + 200, form2::Label1.top + 90) << 1 << QStringList() << false;
    QTest::newRow("Label2 on the bar") << QPointF(form2::Label2.left + 400, form2::Label2.top + 90) << 1 << QStringList() << false;
    QTest::newRow("white background below the strip") << QPointF(4000, 440) << 1 << QStringList() << false;
}

void TestMainWindow::drag()
{
    QFETCH(QPointF, at);
    QFETCH(int, button);
    QFETCH(QStringList, held);
    QFETCH(bool, moves);
    // Back and forth, so that the window stays on the screen.
    const QPoint by = (m_drags++ % 2 == 0) ? QPoint(40, 30) : QPoint(-40, -30);
    const QSize size = m_desktop.clientRect(m_main).size();
    const QPoint moved = m_desktop.drag(m_main, at, by, button, held);
    QCOMPARE(moved, moves ? by : QPoint(0, 0));
    QCOMPARE(m_desktop.clientRect(m_main).size(), size);
    QVERIFY(m_program->isRunning());
}

// Minimised to an icon; restored at the same place, looking the same.
void TestMainWindow::minimiseAndRestore()
{
    const WindowFacts before = m_desktop.facts(m_main);
    QVERIFY(before.viewable);
    m_desktop.moveMouse(QPoint(5, 5));
    // Anything the pointer touched has settled before the picture.
    const QImage look = settledShot([this] { return m_desktop.grab(m_main); });

    m_desktop.click(m_main, form2::Image5.centre());
    QVERIFY2(waitUntil([&] { return m_desktop.isIconic(m_main); }, 5000), "the minimise button did not minimise the window");
    QVERIFY(!m_desktop.isViewable(m_main));
    QVERIFY(m_program->isRunning());

    m_desktop.activate(m_main);
    QVERIFY2(waitUntil([&] { return m_desktop.wmState(m_main) == WmState::Normal && m_desktop.isViewable(m_main); }, 5000),
             "the window did not come back");
    QCOMPARE(m_desktop.clientRect(m_main), before.client);
    m_desktop.moveMouse(QPoint(5, 5));
    QImage again;
    const bool same = waitUntil([&] {
        again = m_desktop.grab(m_main);
        return sameFraction(look, again, QRect(0, 0, 589, 371)) >= 0.99;
    }, 5000, 200);
    E2E_VERIFY2(same, QStringLiteral("the restored window looks different: %1 before, %2 after")
                .arg(keepScreenshot(look, QStringLiteral("main-window-before-minimise")),
                     keepScreenshot(again, QStringLiteral("main-window-after-restore"))));
}

// The exit button ends the program at once, with every helper process of its web engine.
void TestMainWindow::exitButtonEndsEverything()
{
    // Every process below the program is one of its helpers; at least one
    // of them must be the web engine's, or this check would prove nothing.
    const QList<qint64> tree = m_program->processTree();
    QStringList helpers;
    bool engineHelper = false;
    for (qint64 pid : tree) {
        if (pid == m_program->pid())
            continue;
        helpers << QStringLiteral("%1 (%2)").arg(pid).arg(processes::name(pid));
        engineHelper = engineHelper || processes::isWebEngineHelper(pid);
    }
    QVERIFY2(engineHelper, qPrintable(QStringLiteral("the program runs no web-engine helper process, so this check "
                                                     "would prove nothing; its helpers: %1")
                                          .arg(helpers.join(QLatin1String(", ")))));

    m_desktop.click(m_main, form2::Image4.centre());
    QVERIFY2(m_program->waitForExit(1000), "the program was still running a second after the exit button was clicked");
    QVERIFY(m_program->exitedNormally());
    QCOMPARE(m_program->exitCode(), 0);
    QList<qint64> left;
    const bool allGone = waitUntil([&] { return (left = m_program->leftovers()).isEmpty(); }, 2000);
    QStringList names;
    for (qint64 pid : std::as_const(left))
        names << QStringLiteral("%1 (%2)").arg(pid).arg(processes::name(pid));
    QVERIFY2(allGone, qPrintable(QStringLiteral("left behind: %1").arg(names.join(QLatin1String(", ")))));
    QVERIFY(m_desktop.windows(caption::main).isEmpty());
}

QTEST_GUILESS_MAIN(TestMainWindow)
#include "tst_main_window.moc"
