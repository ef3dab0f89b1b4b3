// The browser control when the web engine's renderer process dies or is
// stuck, on the real engine and the demo site's real server: the program
// stays up, and the page the control was last sent to ends up shown and
// playing, also when the address was asked for in the very moment the
// renderer died, or while a page's script held the renderer for good.

#include "browser_host.h"
#include "browser_notice.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"
#include "site_rules.h"

#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::eventsPaired;

namespace {

struct Channel {
    const char* code;
    const char16_t* title;
};

const Channel kChannels[] = {
    {"00001n", u"▶ FOX News"},
    {"00005a", u"▶ NASA TV"},
    {"10011m", u"▶ Clipland"},
    {"00003s", u"▶ ESPN"},
};

// Kills the process that runs the shown page outright, as a crash would.
bool killRenderer(BrowserHost* host)
{
    const qint64 pid = host->pageProcessId();
    // Never 0 or below: kill() would then reach this whole process group.
    return pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0;
}

// The page view's rectangle below its panel, as the screen shows it, is
// one light colour: the dead page's picture is gone.
bool blankBelow(BrowserTestForm& form, BrowserNotice* notice)
{
    QWidget* view = form.host();
    const QRect panel = notice->geometry();
    const QPoint topLeft = view->mapToGlobal(QPoint(0, panel.bottom() + 10));
    const QRect below(topLeft, QSize(view->width(), view->height() - panel.bottom() - 10));
    const QImage shot = view->screen()->grabWindow(0, below.x(), below.y(), below.width(), below.height()).toImage();
    if (shot.isNull())
        return false;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            if (qGray(shot.pixel(x, y)) < 230)
                return false;
    return true;
}

} // namespace

class TestBrowserCrash : public QObject {
    Q_OBJECT

    DemoSite m_site;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

    // Sends the control to a channel and waits until the page plays it and
    // has told the site so.
    bool playChannel(BrowserTestForm& form, const Channel& channel, int from)
    {
        const QString path = QStringLiteral("/tv/station/%1.html").arg(channel.code);
        if (!m_site.waitForRequest(QStringLiteral("^/tv/playing\\?code=%1$").arg(channel.code), 30000, from))
            return false;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            BrowserHost* host = form.host();
            if (host->started() && host->url().path() == path
                && host->title().startsWith(QString::fromUtf16(channel.title)) && host->pageProcessId() > 0)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { BrowserHost::prepareApplication(); }

private slots:
    void initTestCase() { QVERIFY(m_site.start()); }
    void init() { m_forms.emplace([] {}); }
    void cleanup() { m_forms.reset(); }

    // The renderer dies while a channel plays and the next channel is asked
    // for in the same moment: just after the death, before the engine has
    // noticed it, or just before, while the request is on its way. The
    // engine loses such a load now and then (a few rounds in a hundred), so
    // the scenario runs round after round.
    void navigateRightAfterTheRendererDied()
    {
        BrowserTestForm& form = Show<BrowserTestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/" + kChannels[0].code + ".html");
        QVERIFY(playChannel(form, kChannels[0], from));

        for (int round = 1; round <= 30; ++round) {
            const Channel& next = kChannels[round % std::size(kChannels)];
            const QString address = m_site.root() + "/tv/station/" + next.code + ".html";
            from = m_site.requests().size();
            if (round % 2) {
                QVERIFY(killRenderer(form.host()));
                form.WebBrowser1.Navigate(address);
            } else {
                form.WebBrowser1.Navigate(address);
                QVERIFY(killRenderer(form.host()));
            }
            QVERIFY2(playChannel(form, next, from),
                     qPrintable(QStringLiteral("round %1: %2 \"%3\"")
                                    .arg(round)
                                    .arg(form.host()->url().toString(), form.host()->title())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form.WebBrowser1.host()->loading(), 15000);
        QVERIFY2(eventsPaired(form.events), qPrintable(form.events));
        QCOMPARE(Forms::Loaded<BrowserTestForm>(), &form);
    }

    // The renderer dies while the channel plays and nobody asks for anything:
    // the channel comes back once, on its own.
    void channelComesBackAfterTheRendererDied()
    {
        BrowserTestForm& form = Show<BrowserTestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/" + kChannels[1].code + ".html");
        QVERIFY(playChannel(form, kChannels[1], from));

        from = m_site.requests().size();
        QVERIFY(killRenderer(form.host()));
        QVERIFY(playChannel(form, kChannels[1], from));
        QTRY_VERIFY_WITH_TIMEOUT(!form.WebBrowser1.host()->loading(), 15000);
        QVERIFY2(eventsPaired(form.events), qPrintable(form.events));

        // Only once: a second death soon after is not loaded again. The
        // view says so, offers to try again, and no longer shows the dead
        // page's last frame as if it played.
        from = m_site.requests().size();
        QVERIFY(killRenderer(form.host()));
        QTRY_COMPARE_WITH_TIMEOUT(form.host()->pageProcessId(), 0, 15000);
        BrowserNotice* notice = form.host()->notice();
        QVERIFY(notice);
        QTRY_COMPARE_WITH_TIMEOUT(notice->shownText(), site_rules::kEndedAgain, 5000);
        QVERIFY(notice->acceptButton()->isVisible());
        QCOMPARE(notice->acceptButton()->text(), QStringLiteral("重试"));
        QTest::qWait(1000); // time for a reload that must not come
        QCOMPARE(m_site.requests().mid(from).filter("/tv/station/"), QStringList());
        QVERIFY2(blankBelow(form, notice), "the dead page's last frame is still on the screen");

        // 重试 loads the channel again.
        from = m_site.requests().size();
        notice->acceptButton()->click();
        QVERIFY(playChannel(form, kChannels[1], from));
        QTRY_VERIFY_WITH_TIMEOUT(!form.WebBrowser1.host()->loading(), 15000);

        // So does the next Navigate after a second death, and another
        // address as well.
        from = m_site.requests().size();
        QVERIFY(killRenderer(form.host()));
        QVERIFY(playChannel(form, kChannels[1], from));
        QVERIFY(killRenderer(form.host()));
        QTRY_COMPARE_WITH_TIMEOUT(form.host()->notice() ? form.host()->notice()->shownText() : QString(),
                                  site_rules::kEndedAgain, 15000);
        from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/" + kChannels[2].code + ".html");
        QVERIFY(playChannel(form, kChannels[2], from));
        QCOMPARE(form.host()->notice()->shownText(), QString());
    }

    // A page's script never returns, and its renderer with it: the next
    // channel still comes, in a renderer of its own.
    void stuckRendererDoesNotHoldUpTheNextChannel()
    {
        QTemporaryDir dir;
        QFile page(dir.filePath("loop.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><title>loop</title><p>never done</p><script>while (true) {}</script>");
        page.close();
        DemoSite stuck;
        QVERIFY(stuck.start(0, dir.path()));

        BrowserTestForm& form = Show<BrowserTestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/" + kChannels[3].code + ".html");
        QVERIFY(playChannel(form, kChannels[3], from));
        form.WebBrowser1.Navigate(stuck.root() + "/loop.html");
        QVERIFY(stuck.waitForRequest("^/loop\\.html$", 15000));
        QTest::qWait(1000); // its endless script takes hold of the renderer
        const qint64 held = form.host()->pageProcessId();

        from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/" + kChannels[0].code + ".html");
        QVERIFY2(playChannel(form, kChannels[0], from),
                 qPrintable(form.host()->url().toString() + " \"" + form.host()->title() + "\""));
        QVERIFY(form.host()->pageProcessId() != held);
        QTRY_VERIFY_WITH_TIMEOUT(!form.WebBrowser1.host()->loading(), 15000);
        QVERIFY2(eventsPaired(form.events), qPrintable(form.events));
    }
};

QTEST_MAIN(TestBrowserCrash)
#include "tst_browser_crash.moc"
