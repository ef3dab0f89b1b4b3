// A channel's picture on the whole screen and back, on a real desktop: a
// double-click on the playing picture puts the page on a window of its own
// that covers the screen; Esc, or another double-click, brings it back into
// the main window, which meanwhile has neither moved nor changed its size or
// state, and looks as it did before (the picture itself moves, so only the
// window's chrome and the page's still parts are compared). Filmed on the
// way there and back, every frame is one of the two: the main window as it
// was, or the screen filled with the picture (never the page's old frame in
// a corner of a black screen, a blank or cropped page, or anything over the
// window's chrome).

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

using namespace kestrava::e2e;

namespace {

// The parts of the main window that have nothing to do with the page: every
// side of the page view.
QList<QRect> chromeAreas()
{
    const QRect window = form2::window.pixels();
    const QRect page = form2::WebBrowser1.pixels();
    return {
        QRect(window.left(), window.top(), window.width(), page.top() - window.top()),
        QRect(window.left(), page.bottom() + 1, window.width(), window.bottom() - page.bottom()),
        QRect(window.left(), page.top(), page.left() - window.left(), page.height()),
        QRect(page.right() + 1, page.top(), window.right() - page.right(), page.height()),
    };
}

} // namespace

class TestFullScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void leaveWith_data();
    void leaveWith();

private:
    // Where the picture moves: the pixels of the page view that change
    // between two shots a moment apart.
    QRect pictureArea();
    // The program's windows that cover the whole screen.
    QList<WindowId> fullScreenWindows() const;
    // The still parts of the page: the view without the picture.
    double pageStillSame(const QImage& a, const QImage& b) const;
    // What is wrong with a frame of the film (half the screen's size), given
    // the film's first frame, taken before full screen; empty if nothing.
    QString wrongFrame(const QImage& frame, const QImage& first) const;
    // Checks every frame of a film; `what` names the way it filmed.
    void checkFilm(const QList<QImage>& film, const QImage& windowBefore, const QString& what, qint64 actedAtMs);
    QString kept(const QImage& shot, const QString& name) { return keepScreenshot(shot, QStringLiteral("full-screen-") + name); }
    void pointerAway() { m_desktop.moveMouse(QPoint(1275, 795)); }

    Desktop m_desktop;
    DemoSite m_site;
    std::unique_ptr<Program> m_program;
    WindowId m_main = 0;
    QRect m_geometry;
    QStringList m_state;
    QRect m_picture;
};

void TestFullScreen::initTestCase()
{
    KESTRAVA_START_VIEWER_SESSION(m_desktop, m_site, m_program, m_main);

    // The first row of the channel list: FOX News.
    const QRect list = form2::List1.pixels();
    m_desktop.doubleClick(m_main, twipsAt(QPoint(list.left() + 40, list.top() + 8)));
    QVERIFY2(waitUntil([&] { return countRequests(m_site, QStringLiteral("/tv/playing\\?code=00001n")) == 1; }, 20000),
             qPrintable(QStringLiteral("the channel did not play; the site saw: %1").arg(m_site.requests().join("; "))));
    pointerAway();
    m_picture = pictureArea();
    QVERIFY2(m_picture.width() >= 40 && m_picture.height() >= 20,
             qPrintable(QStringLiteral("no moving picture found in the page view (screenshot %1)")
                            .arg(kept(m_desktop.grab(m_main), QStringLiteral("channel")))));
    m_geometry = m_desktop.clientRect(m_main);
    m_state = m_desktop.netWmState(m_main);
    QCOMPARE(m_geometry.size(), form2::window.pixels().size());
}

QRect TestFullScreen::pictureArea()
{
    return movingArea([this] { return m_desktop.grab(m_main); }, form2::WebBrowser1.pixels());
}

QList<WindowId> TestFullScreen::fullScreenWindows() const
{
    QList<WindowId> covering;
    for (WindowId window : m_desktop.viewableWindows(caption::main))
        if (m_desktop.clientRect(window) == QRect(QPoint(0, 0), m_desktop.screenSize()))
            covering << window;
    return covering;
}

double TestFullScreen::pageStillSame(const QImage& a, const QImage& b) const
{
    const QRect page = form2::WebBrowser1.pixels();
    const QRect above(page.left(), page.top(), page.width(), m_picture.top() - page.top());
    return above.height() > 0 ? sameFraction(a, b, above) : 1.0;
}

namespace {

QRect halved(const QRect& area)
{
    return QRect(area.topLeft() / 2, area.size() / 2).adjusted(1, 1, -1, -1);
}

} // namespace

QString TestFullScreen::wrongFrame(const QImage& frame, const QImage& first) const
{
    const int black = countPixels(frame, frame.rect(), [](QColor c) {
        return c.red() < 24 && c.green() < 24 && c.blue() < 24;
    });
    const double blackShare = double(black) / (frame.width() * frame.height());
    if (blackShare <= 0.5)
        return {};
    const QPoint window = m_geometry.topLeft();
    QStringList differs;
    for (const QRect& area : chromeAreas()) {
        const double same = sameFraction(first, frame, halved(area.translated(window)));
        if (same < 0.97)
            differs << QStringLiteral("chrome %1").arg(same, 0, 'f', 3);
    }
    const QRect page = form2::WebBrowser1.pixels();
    const QRect above(page.left(), page.top(), page.width(), m_picture.top() - page.top());
    if (above.height() > 4) {
        const double same = sameFraction(first, frame, halved(above.translated(window)));
        if (same < 0.95)
            differs << QStringLiteral("page %1").arg(same, 0, 'f', 3);
    }
    if (differs.isEmpty())
        return {};
    return QStringLiteral("%1 % black, unlike the window before: %2").arg(int(blackShare * 100)).arg(differs.join(", "));
}

void TestFullScreen::checkFilm(const QList<QImage>& film, const QImage& windowBefore, const QString& what,
                               qint64 actedAtMs)
{
    QVERIFY2(film.size() >= 8, qPrintable(QStringLiteral("%1: the film has %2 frames").arg(what).arg(film.size())));
    // When the title strip goes or comes back: the full-screen window
    // mapped or gone.
    const QRect strip = halved(chromeAreas().first().translated(m_geometry.topLeft()));
    const auto stripShown = [&](const QImage& frame) { return sameFraction(windowBefore, frame, strip) >= 0.97; };
    int switchedAt = -1;
    for (int index = 1; index < film.size() && switchedAt < 0; ++index)
        if (stripShown(film[index]) != stripShown(film.first()))
            switchedAt = index;
    // A single frame out of place is let pass: the X server shows what is
    // uncovered before the program has drawn it, as a window maps or goes,
    // and the demo's clip is black for a frame as it starts over. Two in a
    // row are wrong, as is every frame of a run.
    QStringList reasons;
    for (int index = 0; index < film.size(); ++index)
        reasons << (index == 0 ? QString() : wrongFrame(film[index], windowBefore));
    QStringList wrong;
    for (int index = 1; index < film.size(); ++index) {
        if (reasons[index].isEmpty())
            continue;
        const bool alone = reasons[index - 1].isEmpty() && (index + 1 == film.size() || reasons[index + 1].isEmpty());
        if (alone) {
            qInfo("%s: frame %d let pass: %s", qPrintable(what), index, qPrintable(reasons[index]));
            continue;
        }
        if (wrong.isEmpty())
            kept(film[index], what + QStringLiteral("-wrong-frame"));
        wrong << QStringLiteral("frame %1: %2").arg(index).arg(reasons[index]);
    }
    const int perSecond = ScreenRecording::kFramesPerSecond;
    qInfo("%s: %lld frames at %d a second; acted at about frame %lld; the title strip %s at frame %d",
          qPrintable(what), qint64(film.size()), perSecond, actedAtMs * perSecond / 1000,
          stripShown(film.first()) ? "went" : "came back", switchedAt);
    E2E_VERIFY2(wrong.isEmpty(), QStringLiteral("%1: %2 wrong frames of %3 (the window before kept as %4): %5")
                                     .arg(what)
                                     .arg(wrong.size())
                                     .arg(film.size())
                                     .arg(kept(windowBefore, what + QStringLiteral("-window-before")), wrong.join("; ")));
}

void TestFullScreen::leaveWith_data()
{
    QTest::addColumn<QString>("leave");
    QTest::newRow("Esc") << "Escape";
    QTest::newRow("another double-click") << QString();
}

void TestFullScreen::leaveWith()
{
    QFETCH(QString, leave);
    QVERIFY(m_main);
    // A click in the page gives it the keyboard focus, as the double-click
    // will; the list shows its selection without the focus frame from then.
    m_desktop.click(m_main, twipsAt(m_picture.center()));
    QElapsedTimer sinceClick;
    sinceClick.start();
    pointerAway();
    const QImage before = settledShot([this] { return m_desktop.grab(m_main); }, m_picture);
    // The double-click must not pair up with that click: clicks closer
    // together than the double-click interval (400 ms unless the desktop
    // says otherwise) count as one gesture.
    QTest::qWait(int(std::max<qint64>(0, 600 - sinceClick.elapsed())));

    auto going = std::make_unique<ScreenRecording>(m_desktop);
    QVERIFY(going->recording());
    QElapsedTimer filming;
    filming.start();
    QTest::qWait(200);
    const qint64 doubleClickAt = filming.elapsed();
    m_desktop.doubleClick(m_main, twipsAt(m_picture.center()));
    WindowId fullScreen = 0;
    const bool covered = waitUntil([&] {
        const QList<WindowId> covering = fullScreenWindows();
        fullScreen = covering.size() == 1 ? covering.first() : 0;
        return fullScreen != 0;
    }, 15000);
    QVERIFY2(covered, qPrintable(QStringLiteral("no window of the program covers the screen (screenshot %1)")
                                     .arg(kept(m_desktop.grabScreen(), QStringLiteral("not-covered")))));
    QVERIFY(fullScreen != m_main);
    QVERIFY(m_desktop.netWmState(fullScreen).contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
    // The picture really is up there: it fills the screen and moves.
    const QImage first = m_desktop.grabScreen();
    QVERIFY(waitUntil([&] {
        return sameFraction(first, m_desktop.grabScreen(), QRect(QPoint(0, 0), m_desktop.screenSize())) < 0.9;
    }, 10000, 250));
    const QList<QImage> goingFilm = going->stop();
    QVERIFY(!goingFilm.isEmpty());
    const QImage windowBefore = goingFilm.first();
    checkFilm(goingFilm, windowBefore, QStringLiteral("going full screen"), doubleClickAt);
    going.reset();
    // The main window stayed where it was, as it was.
    QCOMPARE(m_desktop.clientRect(m_main), m_geometry);
    QCOMPARE(m_desktop.netWmState(m_main), m_state);

    pointerAway();
    auto back = std::make_unique<ScreenRecording>(m_desktop);
    QVERIFY(back->recording());
    filming.restart();
    QTest::qWait(200);
    const qint64 leaveAt = filming.elapsed();
    if (leave.isEmpty()) {
        m_desktop.doubleClick(fullScreen, twipsAt(QPoint(640, 400)));
    } else {
        QCOMPARE(m_desktop.activeWindow(), fullScreen);
        m_desktop.keys({leave});
    }
    QVERIFY2(waitUntil([&] { return fullScreenWindows().isEmpty(); }, 15000),
             qPrintable(QStringLiteral("the full-screen window stayed (screenshot %1)")
                            .arg(kept(m_desktop.grabScreen(), QStringLiteral("stayed")))));
    QTest::qWait(2500);
    checkFilm(back->stop(), windowBefore, QStringLiteral("back from full screen"), leaveAt);
    back.reset();
    QCOMPARE(m_desktop.viewableWindows(caption::main), QList<WindowId>{m_main});
    QCOMPARE(m_desktop.clientRect(m_main), m_geometry);
    QCOMPARE(m_desktop.netWmState(m_main), m_state);
    QVERIFY(!m_desktop.isIconic(m_main));

    // Back as it was: the chrome and the page's still parts as before, the
    // picture moving in its old place.
    pointerAway();
    QImage after;
    const bool same = waitUntil([&] {
        after = m_desktop.grab(m_main);
        for (const QRect& area : chromeAreas())
            if (sameFraction(before, after, area) < 0.99)
                return false;
        return pageStillSame(before, after) >= 0.98;
    }, 10000, 200);
    QStringList fractions;
    for (const QRect& area : chromeAreas())
        fractions << QString::number(sameFraction(before, after, area), 'f', 3);
    fractions << QString::number(pageStillSame(before, after), 'f', 3);
    E2E_VERIFY2(same, QStringLiteral("the main window looks different afterwards: unchanged shares %1 (before %2, after %3)")
                          .arg(fractions.join(QLatin1String(", ")), kept(before, QStringLiteral("before")),
                               kept(after, QStringLiteral("after"))));
    E2E_VERIFY2(pictureArea().intersects(m_picture),
                QStringLiteral("the picture does not play in its old place (screenshot %1)").arg(kept(after, QStringLiteral("after"))));
    QCOMPARE(m_program->isRunning(), true);
}

QTEST_GUILESS_MAIN(TestFullScreen)
#include "tst_full_screen.moc"
