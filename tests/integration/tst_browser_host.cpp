// The browser control on the real web engine, against the demo site's real
// server on a free loopback port.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QFile>
#include <QTest>

#include <signal.h>
#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::eventsAlternate;

namespace {

// A window whose browser lies wholly below its visible area, as the splash
// window's does.
class HostForm final : public Form {
public:
    HostForm() : Form(kDescription, kControls)
    {
        WebBrowser1.onDownloadBegin = [this] { events += u'b'; };
        WebBrowser1.onDownloadComplete = [this] { events += u'c'; };
    }
    static constexpr FormDescription kDescription = {
        .caption = u"Host test",
        .borderStyle = BorderStyle::None,
        .controlBox = false,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00808080},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 4785,
        .clientHeight = 2685,
    };
    static constexpr ControlDescription kControls[] = {
        webBrowser("WebBrowser1", {  120,  2880,  4815,   735}),
    };
    KESTRAVA_CONTROL(WebBrowser, WebBrowser1);
    QString events;
};

} // namespace

class TestBrowserHost : public QObject {
    Q_OBJECT

    DemoSite m_site;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { BrowserHost::prepareApplication(); }

private slots:
    void initTestCase() { QVERIFY(m_site.start()); }
    void init() { m_forms.emplace([] {}); }
    void cleanup() { m_forms.reset(); }

    // The web engine's libraries come into the process only once a window
    // with a page view has been drawn, so that nothing of them holds up the
    // first window (this test must run first, before any view has started).
    void engineIsLoadedOnlyOnceAWindowIsDrawn()
    {
        if (QStringLiteral(KESTRAVA_ENGINE) == QLatin1String("qtwebengine"))
            QSKIP("Qt WebEngine is linked into the program itself");
        const QStringList engineLibraries = {QStringLiteral("libwebkit2gtk-4.1.so"), QStringLiteral("libgtk-3.so"),
                                             QStringLiteral("libgstreamer-1.0.so")};
        auto loaded = [&] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            if (!maps.open(QIODevice::ReadOnly))
                return QStringList{QStringLiteral("(no /proc/self/maps)")};
            const QByteArray text = maps.readAll();
            QStringList found;
            for (const QString& library : engineLibraries)
                if (text.contains(library.toUtf8()))
                    found << library;
            return found;
        };
        auto form = std::make_unique<BrowserTestForm>();
        form->WebBrowser1.Navigate(m_site.root() + "/tv/full.html");
        QCoreApplication::processEvents();
        QVERIFY2(loaded().isEmpty(), qPrintable(loaded().join(QLatin1String(", ")) + " loaded before any window was shown"));
        const int from = m_site.requests().size();
        form->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form->window()));
        QVERIFY(m_site.waitForRequest("^/tv/full\\.html$", 20000, from));
        QCOMPARE(loaded(), engineLibraries);
    }

    void loadsUnseenAndReportsBeginAndCompleteInPairs()
    {
        HostForm& form = Show<HostForm>();
        const int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/full.html");
        QVERIFY(m_site.waitForRequest("^/tv/full\\.html$", 20000, from));
        QTRY_VERIFY_WITH_TIMEOUT(form.events.endsWith(u'c') && !form.WebBrowser1.host()->loading(), 20000);
        QVERIFY2(eventsAlternate(form.events), qPrintable(form.events));
        // The view is wholly outside the window's client area.
        const QRect host = form.WebBrowser1.widget()->geometry();
        QVERIFY(!form.window()->rect().intersects(host));
        QCOMPARE(form.WebBrowser1.host()->url().path(), QStringLiteral("/tv/full.html"));
    }

    // Nothing listening: the engine shows its error page and the events
    // still come in pairs.
    void unreachableAddressStillYieldsThePair()
    {
        HostForm& form = Show<HostForm>();
        form.WebBrowser1.Navigate(QStringLiteral("http://127.0.0.1:%1/tv/full.html").arg(freePort()));
        QTRY_VERIFY_WITH_TIMEOUT(form.events.size() >= 2 && !form.WebBrowser1.host()->loading(), 20000);
        QVERIFY2(eventsAlternate(form.events), qPrintable(form.events));
    }

    // Asked for before the window is shown, the address is loaded once the
    // window's first frame is on the screen, and not before.
    void navigateBeforeShowIsKeptUntilTheEngineStarts()
    {
        auto form = std::make_unique<HostForm>();
        form->WebBrowser1.Navigate(m_site.root() + "/feedback/");
        QVERIFY(!form->WebBrowser1.host()->started());
        const int from = m_site.requests().size();
        form->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form->window()));
        QTRY_VERIFY(form->WebBrowser1.host()->started());
        QVERIFY(m_site.waitForRequest("^/feedback/$", 20000, from));
    }

    // A window shown but never drawn (mapped under another window or a
    // screen lock) still starts its view, and loads its address, soon after
    // it was shown.
    void windowNeverDrawnStillLoads()
    {
        auto form = std::make_unique<HostForm>();
        form->window()->setAttribute(Qt::WA_DontShowOnScreen);
        form->WebBrowser1.Navigate(m_site.root() + "/feedback/");
        const int from = m_site.requests().size();
        form->window()->show();
        QVERIFY(m_site.waitForRequest("^/feedback/$", 20000, from));
        QVERIFY(form->WebBrowser1.host()->started());
        QVERIFY(!form->hasBeenPainted());
    }

    // A second Navigate replaces a load under way; the pairs hold.
    void laterNavigateReplacesALoadUnderWay()
    {
        HostForm& form = Show<HostForm>();
        QTRY_VERIFY(form.WebBrowser1.host()->started());
        const int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/00001n.html");
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/00005a.html");
        QVERIFY(m_site.waitForRequest("^/tv/station/00005a\\.html$", 20000, from));
        QTRY_VERIFY_WITH_TIMEOUT(form.events.endsWith(u'c') && !form.WebBrowser1.host()->loading(), 20000);
        QVERIFY2(eventsAlternate(form.events), qPrintable(form.events));
        QCOMPARE(form.WebBrowser1.host()->url().path(), QStringLiteral("/tv/station/00005a.html"));
    }

    // Each address the program asks for gets a renderer process of its own,
    // and the page it replaces goes with its renderer: nothing a page piled
    // up is carried into the next one.
    void eachAddressGetsARendererOfItsOwn()
    {
        BrowserTestForm& form = Show<BrowserTestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        QList<qint64> renderers;
        for (const char* code : {"00001n", "00005a", "10011m", "00001n"}) {
            const QString path = QStringLiteral("/tv/station/%1.html").arg(QLatin1String(code));
            form.WebBrowser1.Navigate(m_site.root() + path);
            QTRY_VERIFY_WITH_TIMEOUT(form.host()->started() && form.host()->url().path() == path
                                         && !form.host()->loading() && form.host()->pageProcessId() > 0, 20000);
            const qint64 pid = form.host()->pageProcessId();
            QVERIFY2(!renderers.contains(pid), qPrintable(QString::number(pid)));
            if (!renderers.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(renderers.last()), 0) != 0, 10000);
            renderers << pid;
        }
        QVERIFY2(eventsAlternate(form.events), qPrintable(form.events));
    }

    // Unload discards the view and its load: no event after it.
    void unloadDiscardsTheLoadUnderWay()
    {
        HostForm& form = Show<HostForm>();
        QTRY_VERIFY(form.WebBrowser1.host()->started());
        QString after;
        form.WebBrowser1.onDownloadBegin = [&] { after += u'b'; };
        form.WebBrowser1.onDownloadComplete = [&] { after += u'c'; };
        form.WebBrowser1.Navigate(m_site.root() + "/tv/station/10011m.html");
        form.Unload();
        QTest::qWait(1000); // time for an event that must not come
        QVERIFY2(after.isEmpty(), qPrintable(after));
        QCOMPARE(Forms::Loaded<HostForm>(), nullptr);
    }
};

QTEST_MAIN(TestBrowserHost)
#include "tst_browser_host.moc"
