// The browser control on the real web engine, against the demo site's real
// server on a free loopback port.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>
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

// The X connection GTK talks to the X server on, and the few of Xlib's calls
// the test makes on it, found in the libraries the engine brought into the
// process (the test links neither).
struct GtkConnection {
    void* display = nullptr;
    int (*queryTree)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*) = nullptr;
    int (*mapWindow)(void*, unsigned long) = nullptr;
    int (*sync)(void*, int) = nullptr;
    int (*free)(void*) = nullptr;

    static GtkConnection find()
    {
        GtkConnection gtk;
        void* gdk = dlopen("libgdk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!gdk || !x11)
            return gtk;
        auto defaultDisplay = reinterpret_cast<void* (*)()>(dlsym(gdk, "gdk_display_get_default"));
        auto xDisplay = reinterpret_cast<void* (*)(void*)>(dlsym(gdk, "gdk_x11_display_get_xdisplay"));
        gtk.queryTree = reinterpret_cast<decltype(gtk.queryTree)>(dlsym(x11, "XQueryTree"));
        gtk.mapWindow = reinterpret_cast<decltype(gtk.mapWindow)>(dlsym(x11, "XMapWindow"));
        gtk.sync = reinterpret_cast<decltype(gtk.sync)>(dlsym(x11, "XSync"));
        gtk.free = reinterpret_cast<decltype(gtk.free)>(dlsym(x11, "XFree"));
        if (defaultDisplay && xDisplay && defaultDisplay())
            gtk.display = xDisplay(defaultDisplay());
        return gtk;
    }
    bool usable() const { return display && queryTree && mapWindow && sync && free; }

    QList<unsigned long> childrenOf(unsigned long window) const
    {
        QList<unsigned long> found;
        unsigned long root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!queryTree(display, window, &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count; ++i)
            found << children[i];
        if (children)
            free(children);
        return found;
    }
    // The windows within `window`, at any depth.
    QList<unsigned long> windowsWithin(unsigned long window) const
    {
        QList<unsigned long> found;
        for (unsigned long child : childrenOf(window))
            found << child << windowsWithin(child);
        return found;
    }
    // GTK's windows in a page: its plug (in the window Qt took it into, in
    // the page's own) and the windows within the plug.
    QList<unsigned long> gtkWindowsOf(unsigned long page) const
    {
        QList<unsigned long> found;
        for (unsigned long container : childrenOf(page))
            for (unsigned long plug : childrenOf(container))
                found << plug << windowsWithin(plug);
        return found;
    }
};

// Standard error goes to a file while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { stop(); }
    QString stop()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        QFile said(m_file.fileName());
        return said.open(QIODevice::ReadOnly) ? QString::fromUtf8(said.readAll()) : QString();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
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

    // A view wholly outside its window's client area (the splash window's)
    // loads its page in a window of its own that is never shown: nothing of
    // it is mapped, not even clipped inside the window.
    void pageOutsideTheWindowIsKeptOffTheScreen()
    {
        HostForm& form = Show<HostForm>();
        form.WebBrowser1.Navigate(m_site.root() + "/tv/full.html");
        QTRY_VERIFY_WITH_TIMEOUT(form.WebBrowser1.host()->url().path() == QStringLiteral("/tv/full.html")
                                     && !form.WebBrowser1.host()->loading(), 20000);
        QWidget* page = form.WebBrowser1.host()->pageWidget();
        QVERIFY(page);
        QVERIFY(!form.window()->isAncestorOf(page));
        QVERIFY(!page->isVisible());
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

    // A script's answer reaches its caller exactly once, also when the page
    // goes before the script has returned: the caller is told "no answer"
    // (an invalid value) on a later turn of the event loop, and nothing
    // more. The script holds the page's process for longer than the wait
    // below, so only the page's going can answer it.
    void runScriptAnswersOnceWhenThePageGoesFirst_data()
    {
        QTest::addColumn<bool>("unload");
        QTest::newRow("replaced by the next channel") << false;
        QTest::newRow("its window unloaded") << true;
    }
    void runScriptAnswersOnceWhenThePageGoesFirst()
    {
        QFETCH(bool, unload);
        BrowserTestForm& form = Show<BrowserTestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        const QString first = QStringLiteral("/tv/station/00001n.html");
        form.WebBrowser1.Navigate(m_site.root() + first);
        QTRY_VERIFY_WITH_TIMEOUT(form.host()->url().path() == first && !form.host()->loading(), 20000);
        // Answered at once while the page is well.
        int calls = 0;
        QVariant answer;
        form.host()->runScript(QStringLiteral("6 * 7"), [&](const QVariant& value) {
            ++calls;
            answer = value;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QCOMPARE(answer.toInt(), 42);

        calls = 0;
        answer = QStringLiteral("not answered");
        bool answeredInsideTheCall = false;
        bool inside = true;
        form.host()->runScript(QStringLiteral("(function () { const end = Date.now() + 20000;"
                                              " while (Date.now() < end) {} return 1; })()"),
                               [&](const QVariant& value) {
                                   ++calls;
                                   answer = value;
                                   answeredInsideTheCall = inside;
                               });
        inside = false;
        QTest::qWait(200); // the script is running
        QCOMPARE(calls, 0);
        if (unload)
            form.Unload();
        else
            form.WebBrowser1.Navigate(m_site.root() + "/tv/station/00005a.html");
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(!answeredInsideTheCall);
        QVERIFY2(!answer.isValid(), qPrintable(answer.toString()));
        QTest::qWait(1500); // time for a second answer that must not come
        QCOMPARE(calls, 1);
    }

    // GTK's X connection hears of errors about a page's windows after the
    // page has gone (its requests crossing with Qt taking the windows down).
    // Such an error ends no program and is said once, however many come,
    // and the view goes on showing channels.
    void xErrorsAboutAGonePageAreSaidOnce()
    {
        if (QStringLiteral(KESTRAVA_ENGINE) != QLatin1String("webkitgtk"))
            QSKIP("Qt WebEngine has no GTK connection");
        BrowserTestForm& form = Show<BrowserTestForm>();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        const QString first = QStringLiteral("/tv/station/00001n.html");
        form.WebBrowser1.Navigate(m_site.root() + first);
        QTRY_VERIFY_WITH_TIMEOUT(form.host()->url().path() == first && !form.host()->loading(), 20000);
        const GtkConnection gtk = GtkConnection::find();
        QVERIFY(gtk.usable());
        const QList<unsigned long> goneWindows = gtk.gtkWindowsOf(form.host()->pageWidget()->winId());
        QVERIFY2(!goneWindows.isEmpty(), "no plug inside the page");

        const QString second = QStringLiteral("/tv/station/00005a.html");
        form.WebBrowser1.Navigate(m_site.root() + second);
        QTRY_VERIFY_WITH_TIMEOUT(form.host()->url().path() == second && !form.host()->loading(), 20000);
        // The first page has gone with its plug.
        QTRY_VERIFY_WITH_TIMEOUT(!gtk.gtkWindowsOf(form.host()->pageWidget()->winId()).contains(goneWindows.first()),
                                 5000);
        QTest::qWait(1000);

        StandardErrorCapture capture;
        for (int round = 0; round < 3; ++round) {
            for (unsigned long window : goneWindows)
                gtk.mapWindow(gtk.display, window);
            gtk.sync(gtk.display, 0);
            QTest::qWait(50);
        }
        // Still showing channels.
        const QString third = QStringLiteral("/tv/station/10011m.html");
        form.WebBrowser1.Navigate(m_site.root() + third);
        QTRY_VERIFY_WITH_TIMEOUT(form.host()->url().path() == third && !form.host()->loading(), 20000);
        const QStringList said = capture.stop().split(u'\n', Qt::SkipEmptyParts);
        const QStringList aboutGoneWindows =
            said.filter(QStringLiteral("kestrava: GTK asked the X server about a page's window"));
        QVERIFY2(aboutGoneWindows.size() == 1, qPrintable(said.join(u'\n')));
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
