// The spare page every engine's page view keeps (page_life.h): once a new
// page has taken over,
// the page for the next address is made ready ahead, its engine process
// started and warmed up on the page the window opened with, and the next
// address loads in that process. A window resting on its first page keeps
// none. The test looks at the spare from outside, through the engine seam,
// the program's processes and the demo site's request log.

#include "browser_host.h"
#include "browser_notice.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"
#include "process_tree.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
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

    // The next address loads in an engine process that was running before
    // it was asked for (the spare's), not in the one of the page it
    // replaces, and the site hears of that address and no other channel.
    void nextChannelLoadsInTheSpare(BrowserTestForm& form, qint64 shownProcess, int from)
    {
        BrowserHost* host = form.host();
        const std::vector<pid_t> running = proc::tree(::getpid());
        const QString next = QStringLiteral("/tv/station/00005a.html");
        form.WebBrowser1.Navigate(m_site.root() + next);
        QTRY_VERIFY_WITH_TIMEOUT(host->url().path() == next && !host->loading(), 20000);
        const qint64 process = host->pageProcessId();
        QVERIFY(process > 0);
        QVERIFY2(process != shownProcess, "the next channel loaded in the process of the page it replaced");
        QVERIFY2(std::find(running.begin(), running.end(), pid_t(process)) != running.end(),
                 "the next channel loaded in a process started only when it was asked for, not in the spare's");
        QVERIFY2(eventsAlternate(form.events), qPrintable(form.events));
        QCOMPARE(pathsFrom(from).filter("/tv/station/"), QStringList{next});
    }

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
        // The channel plays (its title says so) before anything is compared.
        QTRY_VERIFY_WITH_TIMEOUT(host->title().startsWith(QStringLiteral("▶")), 20000);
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

        // The next channel loads in the spare's process. (A page made when
        // the address comes, as after a warm-up that had not finished,
        // starts a process of its own then.)
        nextChannelLoadsInTheSpare(*form, shownRenderer, from);
    }

    // A window resting on the page it opened with keeps no spare (its memory
    // at rest is one page's): the site is asked for the opening page once,
    // however long the window rests.
    void noSpareWhileTheWindowRestsOnItsFirstPage()
    {
        const int from = m_site.requests().size();
        auto form = std::make_unique<BrowserTestForm>();
        BrowserHost* host = form->host();
        form->WebBrowser1.Navigate(m_site.root() + "/tv/full.html");
        form->window()->show();
        QTRY_VERIFY_WITH_TIMEOUT(host->started() && form->events == "bc", 20000);
        QTest::qWait(3000); // a second after a switch is when a spare would come
        QCOMPARE(pathsFrom(from).count("/tv/full.html"), 1);
        QCOMPARE(form->events, QStringLiteral("bc"));
    }

    // An opening page whose script never returns (after a dialog nobody
    // sees) holds the spare's warm-up: the spare is replaced by one that
    // only starts its process, the next channel still loads in a process
    // started ahead, and nothing of the warm-up reaches the page shown.
    void spareGetsPastAStuckOpeningPage()
    {
        QTemporaryDir dir;
        QFile page(dir.filePath("stuck.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><title>stuck</title><p>opening</p>"
                   "<script>alert('warming up'); while (true) {}</script>");
        page.close();
        DemoSite stuck;
        QVERIFY(stuck.start(0, dir.path()));

        // The window's own first page is held as well, before it has loaded.
        auto form = std::make_unique<BrowserTestForm>();
        BrowserHost* host = form->host();
        form->WebBrowser1.Navigate(stuck.root() + "/stuck.html");
        form->window()->show();
        QTRY_VERIFY_WITH_TIMEOUT(host->started() && stuck.requests().filter("/stuck.html").size() == 1, 20000);
        QTest::qWait(500);
        const QString first = QStringLiteral("/tv/station/00001n.html");
        form->WebBrowser1.Navigate(m_site.root() + first);
        QTRY_VERIFY_WITH_TIMEOUT(host->url().path() == first && !host->loading(), 20000);
        const qint64 shown = host->pageProcessId();
        QVERIFY(shown > 0);
        const int from = m_site.requests().size();
        const QString events = form->events;

        // The spare warms up on the stuck page, and is replaced; meanwhile
        // the page shown, its process and its dialog panel stay as they are.
        QTRY_VERIFY_WITH_TIMEOUT(stuck.requests().filter("/stuck.html").size() == 2, 20000);
        const QDeadlineTimer settled(2 * kWarmUpSettlesMs);
        while (!settled.hasExpired()) {
            QCOMPARE(form->events, events);
            QCOMPARE(host->url().path(), first);
            QCOMPARE(host->pageProcessId(), shown);
            QCOMPARE(host->notice()->outstanding(), 0);
            QTest::qWait(50);
        }
        QCOMPARE(stuck.requests().filter("/stuck.html").size(), 2);
        nextChannelLoadsInTheSpare(*form, shown, from);
        QCOMPARE(host->notice()->outstanding(), 0);
    }
};

QTEST_MAIN(TestSparePage)
#include "tst_spare_page.moc"
