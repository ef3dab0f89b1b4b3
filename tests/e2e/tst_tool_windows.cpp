// The About, Help and feedback windows on a real desktop: framed by the
// window manager without minimise or maximise, kept off the taskbar, centred
// on the work area from their first opening, sized as their pictures and
// pages need to the device pixel, one of each at most, closed through the
// window manager (Alt+F4, which it turns into a close request to the
// program), and the program's end with them open. The first start of the
// program serves every check up to the exit button; closing the main window
// first needs a second start. The checks run under whichever window manager
// and at whichever scale the desktop is set up with (see desktop.h); the
// pictures are compared pixel for pixel at scale 1 only.

#include "desktop.h"
#include "pictures.h"
#include "viewer.h"

#include <QTest>
#include <QUuid>

#include <cmath>

using namespace kestrava::e2e;

namespace {

const QString kSkipTaskbar = QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");

int feedbackPages(const DemoSite& site)
{
    return countRequests(site, QStringLiteral("/feedback/"));
}

// A size in device pixels against one given in twips: right within what
// rounding allows. That is half a device pixel, except where a client area
// of whole logical pixels only comes in steps of more than one device pixel
// (two at scale 2): then half a step.
bool sameLength(int devicePx, double twips)
{
    return std::abs(devicePx - devicePixels(twips)) <= std::max(0.5, scale() / 2) + 1e-9;
}

QString lengths(int devicePx, double twips)
{
    return QStringLiteral("%1 device pixels, %2 wanted").arg(devicePx).arg(devicePixels(twips));
}

// The window with its frame, on the screen.
QRect outerRect(const Desktop& desktop, WindowId window)
{
    return desktop.clientRect(window).marginsAdded(desktop.frameExtents(window).value_or(QMargins()));
}

} // namespace

class TestToolWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void framedAndOffTheTaskbar_data();
    void framedAndOffTheTaskbar();
    void aboutWindow();
    void helpWindow();
    void feedbackWindow();
    void minimisedAnywayComesBack();
    void exitButtonWithToolWindowsOpen();
    void closingTheMainWindowFirst();

private:
    void clickOnMainWindow(const Place& button);
    // Clicks the toolbar button and waits for its window; 0 if none came.
    WindowId open(const Place& button, const QString& caption);
    // Closes the tool window through the window manager and checks that the
    // main window is left as it was.
    void closeAndCheckMainWindow(WindowId window, const QString& caption);
    // Clicks the button again: the same window, brought to the front, and no second one.
    void secondClick(const Place& button, const QString& caption, WindowId window);
    // Types a report into the feedback page, or sends what it holds, as a
    // user does with the keyboard after clicking on the page's margin.
    void fillInReport(WindowId feedback, const QString& description);
    void sendReport(WindowId feedback);
    QString kept(const QImage& shot, const QString& name) { return keepScreenshot(shot, QStringLiteral("tool-windows-") + name); }

    Desktop m_desktop;
    DemoSite m_site;
    quint16 m_port = 0;
    std::unique_ptr<Program> m_program;
    WindowId m_main = 0;
    QRect m_mainRect;
    QImage m_mainLook;
};

void TestToolWindows::initTestCase()
{
    KESTRAVA_START_VIEWER_SESSION(m_desktop, m_site, m_program, m_main);
    m_port = m_site.port();
    m_desktop.moveMouse(QPoint(5, 5));
    const QRect page = deviceRect(form2::WebBrowser1.pixels());
    QVERIFY(waitUntil([&] {
        m_mainLook = m_desktop.grab(m_main);
        return countPixels(m_mainLook, page, [](QColor c) { return c.lightness() < 200; }) >= page.width() * page.height() / 20;
    }, 15000, 200));
    m_mainRect = m_desktop.clientRect(m_main);
}

// Whatever a check left open is closed, so that the next one starts with
// the main window alone.
void TestToolWindows::cleanup()
{
    if (!m_program || !m_program->isRunning())
        return;
    for (const QString& caption : {caption::about, caption::help, caption::feedback}) {
        for (WindowId window : m_desktop.windows(caption))
            m_desktop.closeWithWindowManager(window);
        m_desktop.waitForNoWindow(caption, 5000);
    }
}

// The tool windows open centred on the screen and may cover the main
// window's toolbar; a user brings the main window forward first (where
// activating a window does not raise it, a click on it would).
void TestToolWindows::clickOnMainWindow(const Place& button)
{
    m_desktop.activate(m_main);
    m_desktop.raise(m_main);
    QVERIFY2(waitUntil([&] { return m_desktop.activeWindow() == m_main; }, 5000), "the main window could not be activated");
    m_desktop.click(m_main, button.centre());
}

WindowId TestToolWindows::open(const Place& button, const QString& caption)
{
    clickOnMainWindow(button);
    m_desktop.moveMouse(QPoint(5, 5));
    return m_desktop.waitForSteadyWindow(caption, 10000);
}

void TestToolWindows::closeAndCheckMainWindow(WindowId window, const QString& caption)
{
    QVERIFY2(m_desktop.closeWithWindowManager(window), "the tool window could not be activated");
    QVERIFY2(m_desktop.waitForNoWindow(caption, 15000), qPrintable(caption + QStringLiteral(" is still there")));
    QVERIFY(m_program->isRunning());
    const WindowFacts main = m_desktop.facts(m_main);
    QVERIFY(main.viewable);
    QCOMPARE(main.client, m_mainRect);
    QCOMPARE(m_desktop.wmState(m_main), WmState::Normal);
    QImage look;
    const bool same = waitUntil([&] {
        look = m_desktop.grab(m_main);
        return sameFraction(m_mainLook, look, look.rect()) >= 0.99;
    }, 3000, 100);
    E2E_VERIFY2(same, QStringLiteral("the main window looks different after %1 was closed: %2, was %3")
                .arg(caption, kept(look, QStringLiteral("main-after-close")), kept(m_mainLook, QStringLiteral("main-before"))));
}

// The tool window has no owner: with the main window raised it lies behind
// it, and the main window shows whole; the click brings it to the front,
// active and covering part of the main window again. (What the screen shows
// is compared, not the window manager's stacking list, which some window
// managers do not keep in order.)
void TestToolWindows::secondClick(const Place& button, const QString& caption, WindowId window)
{
    m_desktop.activate(m_main);
    m_desktop.raise(m_main);
    QVERIFY2(waitUntil([&] { return m_desktop.activeWindow() == m_main; }, 5000), "the main window could not be activated");
    m_desktop.moveMouse(QPoint(5, 5));
    QImage look;
    const bool behind = waitUntil([&] {
        look = m_desktop.grab(m_main);
        return sameFraction(m_mainLook, look, look.rect()) >= 0.99;
    }, 3000, 100);
    E2E_VERIFY2(behind, QStringLiteral("%1 stays above the raised main window (screenshot %2)").arg(caption, kept(look, QStringLiteral("main-raised"))));
    clickOnMainWindow(button);
    m_desktop.moveMouse(QPoint(5, 5));
    const bool inFront = waitUntil([&] {
        look = m_desktop.grab(m_main);
        return m_desktop.activeWindow() == window && sameFraction(m_mainLook, look, look.rect()) < 0.95;
    }, 5000, 100);
    E2E_VERIFY2(inFront, QStringLiteral("%1 was not brought to the front (screenshot %2)").arg(caption, kept(look, QStringLiteral("tool-in-front"))));
    QTest::qWait(300); // a second window, if one were coming, would be on its way by now
    QCOMPARE(m_desktop.windows(caption), QList<WindowId>{window});
}

void TestToolWindows::fillInReport(WindowId feedback, const QString& description)
{
    m_desktop.click(feedback, QPointF(4 * 15, 4 * 15));
    m_desktop.keys({QStringLiteral("Tab")});
    m_desktop.type(QStringLiteral("00005a"));
    m_desktop.keys({QStringLiteral("Tab")});
    m_desktop.type(description);
}

void TestToolWindows::sendReport(WindowId feedback)
{
    m_desktop.click(feedback, QPointF(4 * 15, 4 * 15));
    m_desktop.keys({QStringLiteral("Tab"), QStringLiteral("Return")});
}

// Each tool window has a frame from the window manager and no taskbar button.
void TestToolWindows::framedAndOffTheTaskbar_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("buttonLeft");
    QTest::newRow("About") << caption::about << form2::Image7.left;
    QTest::newRow("Help") << caption::help << form2::Image8.left;
    QTest::newRow("feedback") << caption::feedback << form2::Image9.left;
}

void TestToolWindows::framedAndOffTheTaskbar()
{
    QFETCH(QString, caption);
    QFETCH(double, buttonLeft);
    const Place button{buttonLeft, form2::Image7.top, form2::Image7.width, form2::Image7.height};
    clickOnMainWindow(button);
    m_desktop.moveMouse(QPoint(5, 5));
    const WindowId first = m_desktop.waitForWindow(caption, 10000);
    QVERIFY2(first, qPrintable(caption + QStringLiteral(" did not open")));
    const WindowId window = m_desktop.waitForSteadyWindow(caption, 10000);
    QVERIFY(window);
    QCOMPARE(m_desktop.caption(window), caption);
    QVERIFY2(m_desktop.netWmState(window).contains(kSkipTaskbar),
             qPrintable(QStringLiteral("%1 (X window 0x%2, first shown as 0x%3) has the states [%4]")
                            .arg(caption)
                            .arg(window, 0, 16)
                            .arg(first, 0, 16)
                            .arg(m_desktop.netWmState(window).join(QLatin1Char(' ')))));
    const auto frame = m_desktop.frameExtents(window);
    QVERIFY(frame.has_value());
    QVERIFY2(frame->left() >= 0 && frame->right() >= 0 && frame->top() > 0,
             qPrintable(QStringLiteral("frame %1 %2 %3 %4").arg(frame->left()).arg(frame->top()).arg(frame->right()).arg(frame->bottom())));
    // Nothing in the frame minimises or maximises it: the window manager
    // offers neither (where it says what it offers).
    if (const auto actions = m_desktop.allowedActions(window)) {
        QVERIFY2(!actions->contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")) && !actions->contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ"))
                     && !actions->contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")),
                 qPrintable(caption + QStringLiteral(" offers ") + actions->join(QLatin1Char(' '))));
    }
    // Centred on the work area at its first opening, frame included.
    const QRect outer = outerRect(m_desktop, window);
    const QRect area = m_desktop.workArea();
    const QPointF offCentre = QRectF(outer).center() - QRectF(area).center();
    QVERIFY2(std::abs(offCentre.x()) <= 1.0 && std::abs(offCentre.y()) <= 1.0,
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 (frame included) is %6,%7 off the centre of the work area %8,%9 %10x%11")
                            .arg(caption).arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())
                            .arg(offCentre.x()).arg(offCentre.y())
                            .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
    QVERIFY(m_desktop.isViewable(m_main));
    closeAndCheckMainWindow(window, caption);
    // Last, as it does not keep the others from being looked at: the window
    // that first appeared is the one that stays. A window whose X window is
    // replaced right after it is shown vanishes and comes back for a moment.
    QVERIFY2(first == window, qPrintable(QStringLiteral("%1 was replaced by another X window just after it appeared (0x%2, then 0x%3)")
             .arg(caption)
             .arg(first, 0, 16)
             .arg(window, 0, 16)));
}

// Always the design client size, 503 x 287 pixels: the picture without its
// 7 rightmost columns, above a strip of white 2 pixels high.
void TestToolWindows::aboutWindow()
{
    const WindowId about = open(form2::Image7, caption::about);
    QVERIFY(about);
    const QSize client = m_desktop.clientRect(about).size();
    QVERIFY2(sameLength(client.width(), 7545) && sameLength(client.height(), 4305),
             qPrintable(QStringLiteral("client %1 x %2").arg(client.width()).arg(client.height())));
    if (scale() == 1.0) {
        QCOMPARE(client, QSize(503, 287));
        const QImage picture = artPicture(QStringLiteral("about"));
        QCOMPARE(picture.size(), QSize(510, 285));
        QImage shot;
        const bool shows = waitUntil([&] {
            shot = m_desktop.grab(about);
            return matchFraction(shot, QPoint(0, 0), picture.copy(0, 0, 503, 285)) >= 0.98;
        }, 5000, 100);
        E2E_VERIFY2(shows, QStringLiteral("the About window does not show its picture (screenshot %1)").arg(kept(shot, QStringLiteral("about"))));
        const QRect strip(0, 285, 503, 2);
        E2E_VERIFY2(countPixels(shot, strip, [](QColor c) { return c == Qt::white; }) == strip.width() * strip.height(),
                    QStringLiteral("no white strip below the picture (screenshot %1)").arg(kept(shot, QStringLiteral("about"))));
    }

    secondClick(form2::Image7, caption::about, about);
    closeAndCheckMainWindow(about, caption::about);
    const WindowId again = open(form2::Image7, caption::about);
    QVERIFY2(again, "the About window did not open again after it was closed");
    QCOMPARE(m_desktop.clientRect(again).size(), client);
    closeAndCheckMainWindow(again, caption::about);
}

// Its outer width, frame included, is the picture's: 413 pixels at scale 1,
// to the device pixel at any scale, after every opening; its client height
// stays 6690 twips (446 pixels).
void TestToolWindows::helpWindow()
{
    const QImage picture = artPicture(QStringLiteral("help"));
    QCOMPARE(picture.size(), QSize(413, 447));
    for (int opening = 1; opening <= 2; ++opening) {
        const WindowId help = open(form2::Image8, caption::help);
        QVERIFY2(help, qPrintable(QStringLiteral("the Help window did not open (opening %1)").arg(opening)));
        // The frame is known only once the window is up; the width may settle a moment later.
        QRect client;
        QMargins frame;
        const bool settled = waitUntil([&] {
            client = m_desktop.clientRect(help);
            frame = m_desktop.frameExtents(help).value_or(QMargins());
            return sameLength(client.width() + frame.left() + frame.right(), 6195);
        }, 3000, 50);
        QVERIFY2(settled, qPrintable(QStringLiteral("opening %1: client %2 wide, frame %3 + %4: %5")
                 .arg(opening)
                 .arg(client.width())
                 .arg(frame.left())
                 .arg(frame.right())
                 .arg(lengths(client.width() + frame.left() + frame.right(), 6195))));
        QVERIFY2(sameLength(client.height(), 6690), qPrintable(lengths(client.height(), 6690)));
        QImage shot;
        const bool shows = scale() != 1.0 || waitUntil([&] {
            shot = m_desktop.grab(help);
            return matchFraction(shot, QPoint(0, 0), picture.copy(QRect(QPoint(0, 0), client.size()))) >= 0.98;
        }, 5000, 100);
        E2E_VERIFY2(shows, QStringLiteral("the Help window does not show its picture (screenshot %1)").arg(kept(shot, QStringLiteral("help"))));
        if (opening == 1)
            secondClick(form2::Image8, caption::help, help);
        closeAndCheckMainWindow(help, caption::help);
    }
}

// The page view's width plus 50 twips, 7865, is its outer width:
// 524.33 pixels, which the program's rule (15 twips a pixel, halves away
// from zero) makes 524. The client height stays 3825 twips (255 pixels).
// A second click brings it to the front without reloading the page, so what
// the user typed stays; after closing, the next click loads the page afresh.
void TestToolWindows::feedbackWindow()
{
    const int pages = feedbackPages(m_site);
    const WindowId feedback = open(form2::Image9, caption::feedback);
    QVERIFY(feedback);
    QVERIFY(waitUntil([&] { return feedbackPages(m_site) == pages + 1; }, 10000));
    QRect client;
    QMargins frame;
    const bool settled = waitUntil([&] {
        client = m_desktop.clientRect(feedback);
        frame = m_desktop.frameExtents(feedback).value_or(QMargins());
        return sameLength(client.width() + frame.left() + frame.right(), 7815 + 50);
    }, 3000, 50);
    QVERIFY2(settled, qPrintable(QStringLiteral("client %1 wide, frame %2 + %3: %4").arg(client.width()).arg(frame.left()).arg(frame.right())
                                     .arg(lengths(client.width() + frame.left() + frame.right(), 7815 + 50))));
    QCOMPARE(pixels(7815 + 50), 524);
    QVERIFY2(sameLength(client.height(), 3825), qPrintable(lengths(client.height(), 3825)));

    // The instructions below the page are drawn whole, their last row of
    // ink at least 2 pixels above the bottom of the window.
    QImage shot;
    int lastInk = -1;
    const bool drawn = waitUntil([&] {
        shot = m_desktop.grab(feedback);
        const int from = int(std::floor(devicePixels(3495)));
        lastInk = -1;
        for (int y = from; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (QColor::fromRgb(shot.pixel(x, y)).lightness() < 200)
                    lastInk = y;
        return lastInk >= int(devicePixels(3600));
    }, 10000, 100);
    E2E_VERIFY2(drawn, QStringLiteral("no instructions below the page (screenshot %1)").arg(kept(shot, QStringLiteral("feedback-instructions"))));
    E2E_VERIFY2(lastInk <= shot.height() - 3,
                QStringLiteral("the instructions reach row %1 of %2 (screenshot %3)").arg(lastInk).arg(shot.height()).arg(kept(shot, QStringLiteral("feedback-instructions"))));

    // The page is the feedback form: type a report, but do not send it yet.
    const QString description = QStringLiteral("e2e picture freezes %1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    QVERIFY(waitUntil([&] {
        const QImage shot = m_desktop.grab(feedback);
        return countPixels(shot, QRect(0, 0, shot.width(), 60), [](QColor c) { return c.lightness() < 120; }) > 50;
    }, 10000, 100)); // the form is drawn
    fillInReport(feedback, description);

    secondClick(form2::Image9, caption::feedback, feedback);
    QCOMPARE(feedbackPages(m_site), pages + 1);

    // What was typed is still in the form: sending it delivers it.
    const int posts = countRequests(m_site, QStringLiteral("/feedback/"), QStringLiteral("POST"));
    sendReport(feedback);
    QVERIFY2(waitUntil([&] { return countRequests(m_site, QStringLiteral("/feedback/"), QStringLiteral("POST")) == posts + 1; }, 10000),
             qPrintable(QStringLiteral("the form was not sent; the site saw: %1").arg(m_site.requests().join(QLatin1String("; ")))));
    QVERIFY(waitUntil([&] { return m_site.reports().join(QLatin1Char('\n')).contains(description); }, 5000));

    closeAndCheckMainWindow(feedback, caption::feedback);
    const WindowId again = open(form2::Image9, caption::feedback);
    QVERIFY2(again, "the feedback window did not open again after it was closed");
    QVERIFY2(waitUntil([&] { return feedbackPages(m_site) == pages + 2; }, 10000), "the feedback page was not loaded afresh");
    closeAndCheckMainWindow(again, caption::feedback);
}

// A tool window minimised all the same (where the window manager lets a
// pager or a key binding do it, though its frame offers no minimise) comes
// back with its toolbar button: the same window, in front, still off the
// taskbar, and the page in it as it was.
void TestToolWindows::minimisedAnywayComesBack()
{
    const int pages = feedbackPages(m_site);
    const WindowId feedback = open(form2::Image9, caption::feedback);
    QVERIFY(feedback);
    QVERIFY(waitUntil([&] { return feedbackPages(m_site) == pages + 1; }, 10000));
    const QRect where = m_desktop.clientRect(feedback);
    m_desktop.minimise(feedback);
    if (!waitUntil([&] { return m_desktop.isIconic(feedback); }, 2000))
        QSKIP(qPrintable(windowManager() + QStringLiteral(" does not minimise tool windows")));
    QVERIFY(!m_desktop.isViewable(feedback));

    clickOnMainWindow(form2::Image9);
    m_desktop.moveMouse(QPoint(5, 5));
    QVERIFY2(waitUntil([&] { return m_desktop.isViewable(feedback) && m_desktop.activeWindow() == feedback; }, 5000),
             "the toolbar button did not bring the minimised window back to the front");
    QCOMPARE(m_desktop.wmState(feedback), WmState::Normal);
    QCOMPARE(m_desktop.windows(caption::feedback), QList<WindowId>{feedback});
    QVERIFY(m_desktop.netWmState(feedback).contains(kSkipTaskbar));
    QCOMPARE(m_desktop.clientRect(feedback), where);
    QCOMPARE(feedbackPages(m_site), pages + 1);
    closeAndCheckMainWindow(feedback, caption::feedback);
}

// The exit button ends everything at once, the tool windows included.
void TestToolWindows::exitButtonWithToolWindowsOpen()
{
    const int pages = feedbackPages(m_site);
    QVERIFY(open(form2::Image7, caption::about));
    QVERIFY(open(form2::Image8, caption::help));
    QVERIFY(open(form2::Image9, caption::feedback));
    QVERIFY(waitUntil([&] { return feedbackPages(m_site) == pages + 1; }, 10000));
    m_program->processTree();

    clickOnMainWindow(form2::Image4);
    QVERIFY2(m_program->waitForExit(1000), "the program was still running a second after the exit button was clicked");
    QVERIFY(m_program->exitedNormally());
    QCOMPARE(m_program->exitCode(), 0);
    QVERIFY(waitUntil([&] { return m_program->leftovers().isEmpty(); }, 2000));
    for (const QString& caption : {caption::main, caption::about, caption::help, caption::feedback})
        QVERIFY2(m_desktop.windows(caption).isEmpty(), qPrintable(caption));
}

// Closed through the window manager, the main window goes alone: the tool
// windows stay and keep working (the feedback page still sends a report),
// and the program ends when the last of them is closed.
void TestToolWindows::closingTheMainWindowFirst()
{
    m_program = std::make_unique<Program>(m_desktop);
    QString error;
    m_main = startViewer(m_desktop, *m_program, &error);
    QVERIFY2(m_main, qPrintable(error));
    const WindowId about = open(form2::Image7, caption::about);
    const WindowId help = open(form2::Image8, caption::help);
    const int pages = feedbackPages(m_site);
    const WindowId feedback = open(form2::Image9, caption::feedback);
    QVERIFY(about && help && feedback);
    QVERIFY(waitUntil([&] { return feedbackPages(m_site) == pages + 1; }, 10000));

    QVERIFY2(m_desktop.closeWithWindowManager(m_main), "the main window could not be activated");
    QVERIFY2(m_desktop.waitForNoWindow(caption::main, 5000), "the main window did not close");
    QVERIFY2(!waitUntil([&] { return !m_program->isRunning(); }, 1000), "the program ended with its main window");
    for (WindowId window : {about, help, feedback})
        QVERIFY(m_desktop.isViewable(window));

    const QString description = QStringLiteral("e2e after the main window %1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const int posts = countRequests(m_site, QStringLiteral("/feedback/"), QStringLiteral("POST"));
    fillInReport(feedback, description);
    sendReport(feedback);
    QVERIFY2(waitUntil([&] { return countRequests(m_site, QStringLiteral("/feedback/"), QStringLiteral("POST")) == posts + 1; }, 10000),
             "the feedback page no longer sends reports");
    QVERIFY(waitUntil([&] { return m_site.reports().join(QLatin1Char('\n')).contains(description); }, 5000));

    for (const auto& [window, caption] : {std::pair{about, caption::about}, std::pair{help, caption::help}}) {
        QVERIFY(m_desktop.closeWithWindowManager(window));
        QVERIFY(m_desktop.waitForNoWindow(caption, 5000));
        QVERIFY2(!waitUntil([&] { return !m_program->isRunning(); }, 500), qPrintable(QStringLiteral("the program ended when %1 closed").arg(caption)));
    }
    m_program->processTree();
    QVERIFY(m_desktop.closeWithWindowManager(feedback));
    QVERIFY2(m_program->waitForExit(5000), "the program did not end with its last window");
    QVERIFY(m_program->exitedNormally());
    QCOMPARE(m_program->exitCode(), 0);
    QVERIFY(waitUntil([&] { return m_program->leftovers().isEmpty(); }, 2000));
}

QTEST_GUILESS_MAIN(TestToolWindows)
#include "tst_tool_windows.moc"
