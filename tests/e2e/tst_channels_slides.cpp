// The channel list and the two slides on a real desktop, against the demo
// site: what a double-click in the list makes the browser ask the site for,
// that selecting alone asks for nothing, and that the list panel and the
// toolbar slide away and back as visible motion. One start of the program
// serves every check; the slides run first, while the page view still shows
// the landing page, which does not move by itself.

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

using namespace kestrava::e2e;

namespace {

// A band of tinted rows in the list: the current row's focus frame (pale) or
// the selected row (the selection colour), as the screen shows them.
struct Band {
    int top = -1;
    int height = 0;
    bool selected = false;
    int centre() const { return top + height / 2; }
};

QList<Band> rowBands(const QImage& shot)
{
    const QRect list = form2::List1.pixels();
    const int left = list.left() + 4;
    const int right = list.left() + 110; // clear of the scroll bar
    QList<Band> bands;
    Band current;
    int redSum = 0;
    int tintedSum = 0;
    for (int y = list.top() + 1; y < list.bottom(); ++y) {
        int tinted = 0;
        int red = 0;
        for (int x = left; x <= right; ++x) {
            const QColor c = QColor::fromRgb(shot.pixel(x, y));
            if (c.blue() - c.red() >= 8) {
                ++tinted;
                red += c.red();
            }
        }
        // Names cross the band; white and grey text is never tinted, so a
        // third of the row tinted is already a band.
        const bool inBand = tinted * 10 >= (right - left + 1) * 3;
        if (inBand) {
            if (current.top < 0)
                current.top = y;
            ++current.height;
            redSum += red;
            tintedSum += tinted;
        }
        if ((!inBand || y == list.bottom() - 1) && current.top >= 0) {
            current.selected = redSum / std::max(1, tintedSum) < 150;
            bands << current;
            current = Band();
            redSum = tintedSum = 0;
        }
    }
    return bands;
}

std::optional<Band> selectedBand(const QImage& shot)
{
    for (const Band& band : rowBands(shot))
        if (band.selected)
            return band;
    return std::nullopt;
}

int stationRequests(const DemoSite& site)
{
    return countRequests(site, QStringLiteral("/tv/station/.*"));
}

} // namespace

class TestChannelsSlides : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void noRowSelectedAtStart();
    void listPanelSlidesAwayAndBack();
    void toolbarSlidesAwayAndBack();
    void doubleClickWhereNoRowIs();
    void selectingDoesNotNavigate();
    void doubleClickOpensTheRowsChannel_data();
    void doubleClickOpensTheRowsChannel();
    void ctrlDoubleClickAndEnterOpenTheSelectedRow_data();
    void ctrlDoubleClickAndEnterOpenTheSelectedRow();

private:
    // A slide as the screen showed it: where a control was in each shot.
    struct Slide {
        QList<int> path;
        QImage last;
    };
    // Clicks at `clickAt` (pixels) and photographs the window as fast as the
    // tools allow until the control is at `to` in two shots running (or five
    // seconds have passed).
    Slide slide(QPoint clickAt, const std::function<int(const QImage&)>& position, int to);
    void checkMotion(const Slide& slide, int from, int to);
    QString kept(const QImage& shot, const QString& name) { return keepScreenshot(shot, QStringLiteral("channels-slides-") + name); }
    void pointerAway() { m_desktop.moveMouse(QPoint(5, 5)); }

    Desktop m_desktop;
    DemoSite m_site;
    std::unique_ptr<Program> m_program;
    WindowId m_main = 0;
    QImage m_start;
    int m_rowTop = -1;    // the first row's top edge, with the list scrolled to the top
    int m_rowHeight = 0;
    int m_selected = -1;  // the row selected last
};

void TestChannelsSlides::initTestCase()
{
    KESTRAVA_START_VIEWER_SESSION(m_desktop, m_site, m_program, m_main);
    pointerAway();
    const QRect page = form2::WebBrowser1.pixels();
    const bool drawn = waitUntil([&] {
        m_start = m_desktop.grab(m_main);
        return countPixels(m_start, page, [](QColor c) { return !nearWhite(c); }) >= page.width() * page.height() / 10;
    }, 15000, 200);
    E2E_VERIFY2(drawn, QStringLiteral("the landing page was not drawn (screenshot %1)").arg(kept(m_start, QStringLiteral("start"))));
    QCOMPARE(stationRequests(m_site), 0);
}

// The list has the keyboard focus, so its first row wears the focus frame;
// no row is selected. The frame also shows where the rows are.
void TestChannelsSlides::noRowSelectedAtStart()
{
    const QList<Band> bands = rowBands(m_start);
    E2E_VERIFY2(bands.size() == 1 && !bands.first().selected,
                QStringLiteral("%1 tinted rows in the list, expected the first row's focus frame only (screenshot %2)")
                    .arg(bands.size())
                    .arg(kept(m_start, QStringLiteral("start"))));
    m_rowTop = bands.first().top;
    m_rowHeight = bands.first().height;
    QCOMPARE(m_rowTop, form2::List1.pixels().top() + 1);
    QVERIFY2(m_rowHeight >= 12 && m_rowHeight <= 30, qPrintable(QString::number(m_rowHeight)));
}

TestChannelsSlides::Slide TestChannelsSlides::slide(QPoint clickAt, const std::function<int(const QImage&)>& position, int to)
{
    m_desktop.click(m_main, twipsAt(clickAt));
    pointerAway(); // off the page, which may be about to spread under it
    Slide slide;
    int endedInARow = 0;
    const QDeadlineTimer deadline(5000);
    while (endedInARow < 2 && !deadline.hasExpired()) {
        slide.last = m_desktop.grab(m_main);
        slide.path << position(slide.last);
        endedInARow = slide.path.last() == to ? endedInARow + 1 : 0;
    }
    return slide;
}

// Motion, not a jump: the control is seen at least twice on its way, and
// never going back.
void TestChannelsSlides::checkMotion(const Slide& slide, int from, int to)
{
    QStringList text;
    for (int x : slide.path)
        text << QString::number(x);
    const QString seen = QStringLiteral("seen at %1").arg(text.join(QLatin1Char(' ')));
    qInfo("%s", qPrintable(seen));
    QVERIFY2(slide.path.last() == to, qPrintable(seen));
    int between = 0;
    int previous = from;
    for (int x : slide.path) {
        if (x < 0)
            continue; // not recognised in that shot: partly covered or cut off
        if (x != from && x != to)
            ++between;
        QVERIFY2(to < from ? x <= previous : x >= previous, qPrintable(QStringLiteral("it went back: ") + seen));
        previous = x;
    }
    QVERIFY2(between >= 2, qPrintable(QStringLiteral("not seen on its way: ") + seen));
}

// The handle takes the list out of view to the left and the page grows into
// its place, in steps that the eye can follow; a second click brings
// everything back to where it was.
void TestChannelsSlides::listPanelSlidesAwayAndBack()
{
    const QImage handle = artPicture(QStringLiteral("form2_image10"));
    const int top = pixels(form2::Image10.top);
    const int shown = pixels(form2::Image10.left); // 162
    const int hidden = pixels(25);                 // the hide ends with the handle at 25 twips
    auto handleAt = [&](const QImage& shot) {
        const RowMatch m = findAlongRow(shot, top, 0, shown + 2, handle);
        return m.fraction >= 0.9 ? m.x : -1;
    };
    const QImage before = m_desktop.grab(m_main);
    QCOMPARE(handleAt(before), shown);
    const QRect list = form2::List1.pixels();
    const QRect page = form2::WebBrowser1.pixels();

    const Slide hide = slide(QPoint(shown + 5, top + 31), handleAt, hidden);
    checkMotion(hide, shown, hidden);
    // The list is out of view; the page now starts just right of the handle,
    // looking at its left edge as it did before.
    const int pageLeft = pixels(195);
    QCOMPARE(pageLeft, 13);
    E2E_VERIFY2(sameFraction(before, hide.last, list.adjusted(12, 2, -20, -2)) < 0.5,
                QStringLiteral("the list is still in view (screenshot %1)").arg(kept(hide.last, QStringLiteral("list-hidden"))));
    // The web engine lays the page out again a moment after the view has
    // changed size; the eye sees it settle, and so does the check.
    const QRect pageEdgeBefore(page.left(), page.top() + 2, 100, 24);
    const QImage edgeBefore = before.copy(pageEdgeBefore);
    QImage wide = hide.last;
    const bool edgeMoved = waitUntil([&] {
        wide = m_desktop.grab(m_main);
        return sameFraction(edgeBefore, wide.copy(pageEdgeBefore.translated(pageLeft - page.left(), 0)), edgeBefore.rect()) >= 0.8;
    }, 3000, 100);
    E2E_VERIFY2(edgeMoved, QStringLiteral("the page's left edge is not at %1 (before %2, after %3)")
                               .arg(pageLeft)
                               .arg(kept(before, QStringLiteral("page-before")), kept(wide, QStringLiteral("page-wide"))));

    const Slide show = slide(QPoint(hidden + 5, top + 31), handleAt, shown);
    checkMotion(show, hidden, shown);
    E2E_VERIFY2(sameFraction(before, show.last, list) >= 0.98,
                QStringLiteral("the list is not back as it was: %1 and %2")
                    .arg(kept(before, QStringLiteral("list-before")), kept(show.last, QStringLiteral("list-back"))));
    QImage narrow = show.last;
    const bool pageBack = waitUntil([&] {
        narrow = m_desktop.grab(m_main);
        return sameFraction(before, narrow, page) >= 0.95;
    }, 3000, 100);
    E2E_VERIFY2(pageBack,
                QStringLiteral("the page is not back as it was: %1 and %2")
                    .arg(kept(before, QStringLiteral("page-before")), kept(narrow, QStringLiteral("page-back"))));
}

// The arrow sends the three buttons off to the right; the page grows down
// into their place and a turned arrow appears at the bottom right, which
// brings the toolbar back, to rest one step (99 twips) right of where it
// started.
void TestChannelsSlides::toolbarSlidesAwayAndBack()
{
    const QImage about = artPicture(QStringLiteral("form2_image7"));
    const QImage arrow = artPicture(QStringLiteral("form2_image11"));
    const int top = pixels(form2::Image7.top);
    const int shown = pixels(form2::Image7.left); // 336
    const int rightmost = 589 - about.width();    // the last place it is whole in the window
    auto aboutAt = [&](const QImage& shot) {
        const RowMatch m = findAlongRow(shot, top, shown - 2, rightmost, about);
        return m.fraction >= 0.9 ? m.x : -1;
    };
    auto shows = [&](const QImage& shot, const QString& name, QPointF twips) {
        return matchFraction(shot, QPoint(pixels(twips.x()), pixels(twips.y())), artPicture(name)) >= 0.95;
    };
    // Right of the feedback button (also where it comes back to, 99 twips
    // further right), where only the back colour shows while the toolbar is
    // there, and the page once it has grown.
    const QRect besideButtons(572, 308, 9, 38);
    auto white = [&](const QImage& shot) { return countPixels(shot, besideButtons, [](QColor c) { return c == Qt::white; }); };
    const int all = besideButtons.width() * besideButtons.height();

    const QImage before = m_desktop.grab(m_main);
    QCOMPARE(aboutAt(before), shown);
    QCOMPARE(white(before), all);
    QVERIFY(!shows(before, QStringLiteral("form2_image12"), QPointF(form2::Image12.left, form2::Image12.top)));

    // Gone when the About button has left the window.
    const Slide hide = slide(pixelRect(form2::Image11.left, form2::Image11.top, form2::Image11.width, form2::Image11.height).center(),
                             aboutAt, -1);
    QStringList path;
    for (int x : hide.path)
        path << QString::number(x);
    int between = 0;
    for (int x : hide.path)
        between += (x > shown && x <= rightmost) ? 1 : 0;
    QVERIFY2(between >= 2, qPrintable(QStringLiteral("the toolbar was not seen on its way: %1").arg(path.join(QLatin1Char(' ')))));
    qInfo("hide: About button seen at %s", qPrintable(path.join(QLatin1Char(' '))));
    // Wait for the end of the slide: the turned arrow appears on the last tick.
    QImage hidden;
    const bool ended = waitUntil([&] {
        hidden = m_desktop.grab(m_main);
        return shows(hidden, QStringLiteral("form2_image12"), QPointF(form2::Image12.left, form2::Image12.top));
    }, 3000, 50);
    E2E_VERIFY2(ended, QStringLiteral("no turned arrow at the bottom right (screenshot %1)").arg(kept(hidden, QStringLiteral("toolbar-hidden"))));
    for (const Place& button : {form2::Image7, form2::Image8, form2::Image9})
        E2E_VERIFY2(matchFraction(hidden, button.pixels().topLeft(), about) < 0.5 && findAlongRow(hidden, top, 0, rightmost, about).fraction < 0.9,
                    QStringLiteral("a button is still in view (screenshot %1)").arg(kept(hidden, QStringLiteral("toolbar-hidden"))));
    QVERIFY(matchFraction(hidden, form2::Image11.pixels().topLeft(), arrow) < 0.9);
    // The page's own process draws the page at its new size a frame or two
    // after the view has grown.
    const bool grown = waitUntil([&] {
        hidden = m_desktop.grab(m_main);
        return white(hidden) < all / 2;
    }, 3000, 50);
    E2E_VERIFY2(grown, QStringLiteral("the page did not grow into the toolbar's place (screenshot %1)")
                .arg(kept(hidden, QStringLiteral("toolbar-hidden"))));

    const int back = pixels(form2::Image7.left + 99); // 343
    const Slide show = slide(form2::Image12.pixels().center(), aboutAt, back);
    checkMotion(show, rightmost, back);
    const QImage end = show.last;
    E2E_VERIFY2(shows(end, QStringLiteral("form2_image8"), QPointF(form2::Image8.left + 99, form2::Image8.top))
                && shows(end, QStringLiteral("form2_image9"), QPointF(form2::Image9.left + 99, form2::Image9.top))
                && shows(end, QStringLiteral("form2_image11"), QPointF(form2::Image11.left + 99, form2::Image11.top)),
                QStringLiteral("the toolbar is not back 99 twips right of its first place (screenshot %1)")
                .arg(kept(end, QStringLiteral("toolbar-back"))));
    QVERIFY(!shows(end, QStringLiteral("form2_image12"), QPointF(form2::Image12.left, form2::Image12.top)));
    E2E_VERIFY2(white(end) == all, QStringLiteral("the page did not shrink back (screenshot %1)").arg(kept(end, QStringLiteral("toolbar-back"))));
}

// A real double-click selects the row under the pointer with its first
// click, so on a row the list never has "no row selected" when the
// double-click arrives. The one place a user can double-click with no row
// selected is below the last row: scroll the list to its end with the wheel
// (which selects nothing) and double-click the empty strip there.
void TestChannelsSlides::doubleClickWhereNoRowIs()
{
    QVERIFY(m_rowHeight > 0);
    const QRect list = form2::List1.pixels();
    const QPointF middle = form2::List1.centre();
    m_desktop.wheel(m_main, middle, 10);
    QImage shot = m_desktop.grab(m_main);
    QVERIFY2(!selectedBand(shot), "scrolling selected a row");
    E2E_VERIFY2(sameFraction(m_start, shot, list) < 0.9, QStringLiteral("the wheel did not scroll the list (screenshot %1)")
                .arg(kept(shot, QStringLiteral("scrolled"))));

    // Scrolled to its end a row at a time, the list shows whole rows from
    // its top edge, and what is left below the last one is empty.
    const int viewBottom = list.bottom() - 1;
    const int rows = (viewBottom - m_rowTop + 1) / m_rowHeight;
    const int below = m_rowTop + rows * m_rowHeight;
    if (viewBottom - below + 1 < 3)
        QSKIP("the rows fill the list to its bottom edge: there is nowhere to double-click without a row");
    const QRect strip(list.left() + 4, below, 100, viewBottom - below + 1);
    E2E_VERIFY2(countPixels(shot, strip, [](QColor c) { return c == Qt::white; }) == strip.width() * strip.height(),
                QStringLiteral("the strip below the last row is not empty (screenshot %1)").arg(kept(shot, QStringLiteral("scrolled"))));

    const int before = stationRequests(m_site);
    m_desktop.doubleClick(m_main, twipsAt(QPoint(list.left() + 50, (below + viewBottom) / 2)));
    QVERIFY2(!waitUntil([&] { return stationRequests(m_site) > before; }, 1500),
             qPrintable(m_site.requests().join(QLatin1String("; "))));
    shot = m_desktop.grab(m_main);
    QVERIFY(!selectedBand(shot));
    m_desktop.wheel(m_main, middle, -10);
}

// A click selects a row and the arrow keys move the selection; neither
// opens anything.
void TestChannelsSlides::selectingDoesNotNavigate()
{
    QVERIFY(m_rowHeight > 0);
    const int before = stationRequests(m_site);
    const QRect list = form2::List1.pixels();
    m_desktop.click(m_main, twipsAt(QPoint(list.left() + 40, m_rowTop + m_rowHeight / 2)));
    auto selectedRow = [&] {
        const auto band = selectedBand(m_desktop.grab(m_main));
        return band ? (band->top - m_rowTop) / m_rowHeight : -1;
    };
    QCOMPARE(selectedRow(), 0);
    m_desktop.keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")});
    QCOMPARE(selectedRow(), 5);
    m_desktop.keys({QStringLiteral("Up")});
    QCOMPARE(selectedRow(), 4);
    m_selected = 4;
    QVERIFY2(!waitUntil([&] { return stationRequests(m_site) > before; }, 1500),
             qPrintable(m_site.requests().join(QLatin1String("; "))));
}

// Rows at the top of the list are double-clicked where they are; the rows at
// its end are reached with the arrow keys, which scroll the list, and then
// double-clicked where the selection shows them.
void TestChannelsSlides::doubleClickOpensTheRowsChannel_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("byKeys");
    QTest::addColumn<QString>("path");
    QTest::newRow("seventh row, NASA TV") << 6 << false << "/tv/station/00005a.html";
    QTest::newRow("first All Music") << 7 << false << "/tv/station/10001m.html";
    QTest::newRow("second All Music") << 24 << true << "/tv/station/40009m.html";
    QTest::newRow("last row, Clipland") << 25 << true << "/tv/station/10011m.html";
    QTest::newRow("Clipland again") << 25 << true << "/tv/station/10011m.html";
}

void TestChannelsSlides::doubleClickOpensTheRowsChannel()
{
    QFETCH(int, row);
    QFETCH(bool, byKeys);
    QFETCH(QString, path);
    QVERIFY(m_rowHeight > 0 && m_selected >= 0);
    const QRect list = form2::List1.pixels();
    const int before = stationRequests(m_site);
    const int beforeThis = countRequests(m_site, QRegularExpression::escape(path));

    int y = m_rowTop + row * m_rowHeight + m_rowHeight / 2;
    if (byKeys) {
        QStringList keys;
        for (int i = m_selected; i != row; i += (row > m_selected ? 1 : -1))
            keys << (row > m_selected ? QStringLiteral("Down") : QStringLiteral("Up"));
        if (!keys.isEmpty())
            m_desktop.keys(keys);
        const QImage shot = m_desktop.grab(m_main);
        const auto band = selectedBand(shot);
        E2E_VERIFY2(band.has_value(), QStringLiteral("no row selected after the arrow keys (screenshot %1)").arg(kept(shot, QStringLiteral("keys"))));
        y = band->centre();
        QCOMPARE(stationRequests(m_site), before);
    }
    m_desktop.doubleClick(m_main, twipsAt(QPoint(list.left() + 40, y)));
    QVERIFY2(waitUntil([&] { return countRequests(m_site, QRegularExpression::escape(path)) > beforeThis; }, 10000),
             qPrintable(QStringLiteral("%1 was not requested; the site saw: %2").arg(path, m_site.requests().join(QLatin1String("; ")))));
    // That page and no other (given the time to ask for another).
    QTest::qWait(300);
    QCOMPARE(stationRequests(m_site), before + 1);
    QCOMPARE(countRequests(m_site, QRegularExpression::escape(path)), beforeThis + 1);
    const QImage shot = m_desktop.grab(m_main);
    const auto band = selectedBand(shot);
    E2E_VERIFY2(band && band->top <= y && y < band->top + band->height,
                QStringLiteral("the double-clicked row is not the selected one (screenshot %1)").arg(kept(shot, QStringLiteral("double-click"))));
    m_selected = row;
}

// Ctrl held during a double-click changes nothing, and Enter (or keypad
// Enter) on the list opens the selected row just as a double-click does:
// one request for that row's page. Moving with the arrows opens nothing.
void TestChannelsSlides::ctrlDoubleClickAndEnterOpenTheSelectedRow_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("path");
    QTest::newRow("Ctrl + double-click, NRJ Dance") << "ctrl" << 22 << "/tv/station/10010m.html";
    QTest::newRow("Enter, Hit Station") << "Return" << 23 << "/tv/station/80004m.html";
    QTest::newRow("keypad Enter, O2 TV") << "KP_Enter" << 21 << "/tv/station/10009m.html";
}

void TestChannelsSlides::ctrlDoubleClickAndEnterOpenTheSelectedRow()
{
    QFETCH(QString, gesture);
    QFETCH(int, row);
    QFETCH(QString, path);
    QVERIFY(m_rowHeight > 0 && m_selected >= 0);
    const QRect list = form2::List1.pixels();
    const int before = stationRequests(m_site);
    QStringList keys;
    for (int i = m_selected; i != row; i += (row > m_selected ? 1 : -1))
        keys << (row > m_selected ? QStringLiteral("Down") : QStringLiteral("Up"));
    // The list's picture changes with the arrow keys (the selection moves, or
    // the list scrolls under it); the row to double-click is read once the
    // list shows the keys' result, not the moment they are sent.
    const auto listShot = [&] { return m_desktop.grab(m_main).copy(list); };
    if (!keys.isEmpty()) {
        const QImage beforeKeys = listShot();
        m_desktop.keys(keys);
        QVERIFY2(waitUntil([&] { return listShot() != beforeKeys; }, 10000), "the list did not follow the arrow keys");
        settledShot(listShot);
    }
    const QImage shot = m_desktop.grab(m_main);
    const auto band = selectedBand(shot);
    E2E_VERIFY2(band.has_value(), QStringLiteral("no row selected after the arrow keys (screenshot %1)").arg(kept(shot, QStringLiteral("keys"))));
    QVERIFY2(!waitUntil([&] { return stationRequests(m_site) > before; }, 500), "the arrow keys opened a channel");

    if (gesture == QLatin1String("ctrl")) {
        m_desktop.keyDown(QStringLiteral("ctrl"));
        m_desktop.doubleClick(m_main, twipsAt(QPoint(list.left() + 40, band->centre())));
        m_desktop.keyUp(QStringLiteral("ctrl"));
    } else {
        m_desktop.keys({gesture});
    }
    QVERIFY2(waitUntil([&] { return stationRequests(m_site) > before; }, 10000),
             qPrintable(QStringLiteral("%1 was not requested; the site saw: %2").arg(path, m_site.requests().join(QLatin1String("; ")))));
    QTest::qWait(300); // time for a second request that must not come
    QCOMPARE(stationRequests(m_site), before + 1);
    QCOMPARE(countRequests(m_site, QRegularExpression::escape(path)), 1);
    E2E_VERIFY2(selectedBand(m_desktop.grab(m_main)).has_value(),
                QStringLiteral("the row is no longer selected (screenshot %1)").arg(kept(m_desktop.grab(m_main), QStringLiteral("after"))));
    m_selected = row;
}

QTEST_GUILESS_MAIN(TestChannelsSlides)
#include "tst_channels_slides.moc"
