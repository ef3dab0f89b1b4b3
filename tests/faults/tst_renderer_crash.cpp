// The web engine's renderer process dies while a channel plays (killed, as
// an out-of-memory killer or a crash would end it): the program stays up,
// and the next double-click loads the channel the user asked for. Repeated,
// because a load issued in the moment between the renderer's death and the
// engine noticing it is the one that goes astray.

#include "channel_table.h"
#include "demo_site.h"
#include "fault_site.h"
#include "main_window.h"
#include "main_window_driver.h"
#include "site_root_for_tests.h"

#include "browser_host.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <optional>

using namespace kestrava;
using namespace kestrava::testing;

namespace {

constexpr int kTries = 10;

QString stationPath(int row)
{
    return QStringLiteral("/tv/station/%1.html").arg(QLatin1String(kChannels[row].pageCode));
}

// Dead: gone, or a zombie its parent has not reaped yet.
bool processDead(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z" || text.mid(close + 2, 1) == "X";
}

// The process that runs the shown page's scripts; 0 when none.
qint64 rendererOf(const WebBrowser& browser)
{
    BrowserHost* host = browser.host();
    return host ? host->pageProcessId() : 0;
}

} // namespace

class TestRendererCrash : public QObject {
    Q_OBJECT

    DemoSite m_site;
    int m_exits = 0;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;
    // When the next channel is double-clicked after the kill.
    enum When { AtOnce, ProcessGone, EngineNoticed };

    // The channel of `row` is on show: asked of the site, loaded, and its
    // page (with the channel's name on it) drawn by a live renderer.
    bool channelShown(Form2& form, int row, int from, QString* why)
    {
        const QString path = stationPath(row);
        if (!m_site.waitForRequest("^" + QRegularExpression::escape(path) + "$", 10000, from)) {
            *why = QStringLiteral("%1 was never asked of the site").arg(path);
            return false;
        }
        if (!waitForPage(form.WebBrowser1, path, {}, 10000)) {
            *why = QStringLiteral("%1 was asked for, but the view shows %2").arg(path, describe(shownPage(form.WebBrowser1)));
            return false;
        }
        const QString text = pageText(form.WebBrowser1);
        if (!text.contains(QLatin1String(kChannels[row].displayName)) || rendererOf(form.WebBrowser1) <= 0) {
            *why = QStringLiteral("%1 loaded, but the page reads \"%2\" (renderer %3)")
                       .arg(path, text.left(80))
                       .arg(rendererOf(form.WebBrowser1));
            return false;
        }
        return true;
    }

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { BrowserHost::prepareApplication(); }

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

    void nextChannelLoadsAfterTheRendererDies_data()
    {
        QTest::addColumn<int>("when");
        QTest::newRow("double-click at once") << int(AtOnce);
        QTest::newRow("double-click once the process is gone") << int(ProcessGone);
        QTest::newRow("double-click once the engine has noticed") << int(EngineNoticed);
    }
    void nextChannelLoadsAfterTheRendererDies()
    {
        QFETCH(int, when);
        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        int from = int(m_site.requests().size());
        doubleClickRow(form, 6);
        QString why;
        QVERIFY2(channelShown(form, 6, from, &why), qPrintable(why));

        QStringList lost;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const qint64 renderer = rendererOf(form.WebBrowser1);
            QVERIFY2(renderer > 0, "no renderer for the page on show");
            QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
            if (when == ProcessGone)
                QTRY_VERIFY_WITH_TIMEOUT(processDead(renderer), 10000);
            // The engine has noticed once the shown page no longer names the
            // dead process as its own.
            if (when == EngineNoticed)
                QTRY_VERIFY_WITH_TIMEOUT(rendererOf(form.WebBrowser1) != renderer, 10000);

            const int row = attempt % 2 == 0 ? 7 : 6;
            from = int(m_site.requests().size());
            doubleClickRow(form, row);
            if (!channelShown(form, row, from, &why)) {
                lost << QStringLiteral("try %1: %2").arg(attempt + 1).arg(why);
                // The user tries again; that must bring the channel back.
                from = int(m_site.requests().size());
                doubleClickRow(form, row);
                QVERIFY2(channelShown(form, row, from, &why),
                         qPrintable(QStringLiteral("even a second double-click did not help: ") + why));
            }
            QCOMPARE(Forms::Loaded<Form2>(), &form);
            QVERIFY(form.window()->isVisible());
        }
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("the double-click after the renderer died was lost in %1 of %2 tries:\n")
                                                 .arg(lost.size())
                                                 .arg(kTries)
                                             + lost.join('\n')));
        QCOMPARE(m_exits, 0);
    }

    // A page that keeps its renderer busy for seconds while it loads (a big
    // document, a long computation) and then finishes is working, not
    // stuck: it is left to load to its end, in the renderer it started in,
    // and asked for once.
    void aPageBusyForSecondsIsLeftToFinish()
    {
        FaultSite site;
        QVERIFY(site.listen());
        const QString busy = stationPath(0);
        site.setPage(busy, "<!doctype html><title>working</title><p>working</p><script>"
                           "var t = Date.now(); while (Date.now() - t < 6000) {} document.title = 'done';</script>");
        setSiteRootForTesting(site.root());
        Form2& form = Show<Form2>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QVERIFY(waitForPage(form.WebBrowser1, QStringLiteral("/tv/full.html"), {}, 20000));

        doubleClickRow(form, 0);
        QVERIFY(site.waitForRequest(busy, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(shownPage(form.WebBrowser1).url.path() == busy && rendererOf(form.WebBrowser1) > 0, 20000);
        const qint64 renderer = rendererOf(form.WebBrowser1);
        QVERIFY2(waitForPage(form.WebBrowser1, busy, QStringLiteral("done"), 60000),
                 qPrintable(describe(shownPage(form.WebBrowser1))));
        QCOMPARE(rendererOf(form.WebBrowser1), renderer);
        QCOMPARE(site.count(busy), 1);
        setSiteRootForTesting(m_site.root());
    }
};

QTEST_MAIN(TestRendererCrash)
#include "tst_renderer_crash.moc"
