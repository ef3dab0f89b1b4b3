// The screen stays awake while a channel plays, on any desktop: with no
// session bus and the X server's own screen saver set to come on after two
// seconds, it does not come on while the page plays its video (a clip that
// loops included, across its loops), and does once the video is paused or
// the page has gone. The X server is the test's own.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QTest>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::videoPlays;

namespace {

// Whether the X server's screen saver is on now, asked on a connection of
// the test's own.
bool screenSaverOn()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(connection, xcb_screensaver_query_info(connection, root), nullptr);
    const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
    free(info);
    xcb_disconnect(connection);
    return on;
}

// Sets the X server's screen saver to come on after `seconds` of no input
// (0: never), and starts its count afresh.
void setScreenSaver(int seconds)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        xcb_set_screen_saver(connection, int16_t(seconds), int16_t(seconds), XCB_BLANKING_PREFERRED,
                             XCB_EXPOSURES_DEFAULT);
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

void resetScreenSaver()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

// Waits past the saver's time and says whether it came on meanwhile.
bool saverComesOnWithin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (screenSaverOn())
            return true;
        QTest::qWait(100);
    }
    return screenSaverOn();
}

} // namespace

class TestScreenAwake : public QObject {
    Q_OBJECT

    DemoSite m_site;
    // A site of the test's own: a page that loops an eight-second clip.
    QTemporaryDir m_loopDir;
    DemoSite m_loopSite;
    std::optional<Forms> m_forms;

public:
    static void initMain()
    {
        // As on a desktop without a session bus.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        BrowserHost::prepareApplication();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_site.start());
        QVERIFY(m_loopDir.isValid());
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=320x240:rate=25:duration=8"), QStringLiteral("-c:v"),
                      QStringLiteral("libvpx"), QStringLiteral("-b:v"), QStringLiteral("300k"),
                      m_loopDir.filePath(QStringLiteral("clip.webm"))});
        QVERIFY2(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
        QFile page(m_loopDir.filePath(QStringLiteral("loop.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><meta charset='utf-8'><title>loop</title><body style='margin:0'>"
                   "<video src='clip.webm' autoplay loop muted width='320' height='240'></video>");
        page.close();
        QVERIFY(m_loopSite.start(0, m_loopDir.path()));

        setScreenSaver(2);
        // The saver does come on by itself on this display.
        QVERIFY2(saverComesOnWithin(6000), "the X screen saver never comes on here, so this test would prove nothing");
        resetScreenSaver();
    }
    void cleanupTestCase() { setScreenSaver(0); }
    void cleanup() { m_forms.reset(); }

    void staysAwakeWhileAChannelPlays()
    {
        m_forms.emplace([] {});
        BrowserTestForm& form = Show<BrowserTestForm>();
        const int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.url(QStringLiteral("/tv/station/00001n.html")).toString());
        // The channel's page tells the site once its picture plays.
        QVERIFY(m_site.waitForRequest(QStringLiteral("^/tv/playing\\?code=00001n$"), 30000, from));
        resetScreenSaver();
        QVERIFY2(!saverComesOnWithin(5000), "the X screen saver came on while the channel played");

        // Without the page, the saver comes on again.
        m_forms.reset();
        resetScreenSaver();
        QVERIFY2(saverComesOnWithin(6000), "the X screen saver stayed off after the page had gone");
    }

    // A clip that loops plays on as it starts over: the screen stays awake
    // across its loops, and is let go within a second of a pause.
    void staysAwakeAcrossALoopingClip()
    {
        m_forms.emplace([] {});
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(m_loopSite.url(QStringLiteral("/loop.html")).toString());
        QVERIFY(m_loopSite.waitForRequest(QStringLiteral("^/clip\\.webm$"), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(videoPlays(form), 20000);
        resetScreenSaver();
        QElapsedTimer clock;
        clock.start();
        // Two loops and more.
        QVERIFY2(!saverComesOnWithin(18000),
                 qPrintable(QStringLiteral("the X screen saver came on %1 ms into the looping clip").arg(clock.elapsed())));

        form.host()->runScript(QStringLiteral("document.querySelector('video').pause()"), [](const QVariant&) {});
        resetScreenSaver();
        // The saver's two seconds, and a second to let go.
        QVERIFY2(saverComesOnWithin(3000), "the X screen saver stayed off after the clip was paused");

        form.host()->runScript(QStringLiteral("document.querySelector('video').play()"), [](const QVariant&) {});
        QTRY_VERIFY_WITH_TIMEOUT(videoPlays(form), 10000);
        QTest::qWait(300);
        resetScreenSaver();
        QVERIFY2(!saverComesOnWithin(9000), "the X screen saver came on after the clip played again");
    }
};

QTEST_MAIN(TestScreenAwake)
#include "tst_screen_awake.moc"
