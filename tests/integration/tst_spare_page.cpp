// The Qt WebEngine engine's spare page (engine/qtwebengine/qt_browser_host.h):
// once a new page has taken over, the page for the next address is made
// ready ahead, its renderer warmed up on the page the window opened with,
// and the next address loads in that renderer. The other engine keeps no
// spare page, so this test is registered for Qt WebEngine only
// (integration/CMakeLists.txt); it looks at the spare from outside all the
// same, through the engine seam, the program's processes and the demo
// site's request log.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"
#include "process_tree.h"

#include <QDeadlineTimer>
#include <QTest>

#include <unistd.h>
#include <algorithm>
#include <memory>
#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::eventsAlternate;

namespace {

// How long the spare may take at most to warm up on the opening page and go
// blank, from the moment the site has answered it: the host leaves the
// warm-up page once it has drawn, or 1.5 s after it began at most, and a
// blank page takes a moment more.
constexpr int kWarmUpSettlesMs = 3000;

} // namespace

class TestSparePage : public QObject {
    Q_OBJECT

    DemoSite m_site;
    std::optional<Forms> m_forms;

    // The paths the site was asked for, from the log line `from` on.
    QStringList pathsFrom(int from) const
    {
        QStringList paths;
        for (const DemoSite::Request& request : m_site.parsedRequests().mid(from))
            paths << request.path;
        return paths;
    }

public:
    static void initMain() { BrowserHost::prepareApplication(); }

private slots:
    void initTestCase() { QVERIFY(m_site.start()); }
    void init() { m_forms.emplace([] {}); }
    void cleanup() { m_forms.reset(); }

    // A window's spare page warms its renderer up on the page the window
    // opened with (asked for while it loaded), then goes blank, and the next
    // address loads in that same renderer. Nothing of the warm-up reaches
    // the control or the screen, and the site hears of nothing but the
    // opening page: no channel is asked for that the program did not ask for.
    void spareWarmsUpOnTheOpeningPage()
    {
        auto form = std::make_unique<BrowserTestForm>();
        BrowserHost* host = form->host();
        form->WebBrowser1.Navigate(m_site.root() + "/tv/full.html");
        form->window()->show();
        const QString first = QStringLiteral("/tv/station/00001n.html");
        QTRY_VERIFY_WITH_TIMEOUT(host->started() && form->events == "bc", 20000);
        form->WebBrowser1.Navigate(m_site.root() + first);
        QTRY_VERIFY_WITH_TIMEOUT(host->url().path() == first && !host->loading(), 20000);
        const QString events = form->events;
        const QString title = host->title();
        const qint64 shownRenderer = host->pageProcessId();
        QVERIFY(shownRenderer > 0);
        const int from = m_site.requests().size();

        // The spare asks for the opening page once more...
        QVERIFY2(m_site.waitForRequest("^/tv/full\\.html$", 20000, from), qPrintable(pathsFrom(from).join(", ")));
        // ...and meanwhile, and while it goes blank, the control hears
        // nothing and the page shown stays the channel.
        const QDeadlineTimer settled(kWarmUpSettlesMs);
        while (!settled.hasExpired()) {
            QCOMPARE(form->events, events);
            QCOMPARE(host->url().path(), first);
            QCOMPARE(host->title(), title);
            QCOMPARE(host->loading(), false);
            QTest::qWait(20);
        }
        QCOMPARE(pathsFrom(from).count("/tv/full.html"), 1);
        QCOMPARE(pathsFrom(from).filter("/tv/station/"), QStringList());

        // The next channel loads in a renderer that was running before it
        // was asked for, and not the one of the page it replaces: the
        // spare's. (A page made when the address comes, as after a warm-up
        // that had not finished, starts a renderer of its own then.)
        const std::vector<pid_t> running = proc::tree(::getpid());
        const QString next = QStringLiteral("/tv/station/00005a.html");
        form->WebBrowser1.Navigate(m_site.root() + next);
        QTRY_VERIFY_WITH_TIMEOUT(host->url().path() == next && !host->loading(), 20000);
        const qint64 renderer = host->pageProcessId();
        QVERIFY(renderer > 0);
        QVERIFY2(renderer != shownRenderer, "the next channel loaded in the renderer of the page it replaced");
        QVERIFY2(std::find(running.begin(), running.end(), pid_t(renderer)) != running.end(),
                 "the next channel loaded in a renderer started only when it was asked for, not in the spare's");
        QVERIFY2(eventsAlternate(form->events), qPrintable(form->events));
        QCOMPARE(pathsFrom(from).filter("/tv/station/"), QStringList{next});
    }
};

QTEST_MAIN(TestSparePage)
#include "tst_spare_page.moc"
