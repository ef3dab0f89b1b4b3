// What a page may do inside the browser control, on the real web engine and
// the demo site's real server: play without a click, go full screen and come
// back, never open a window of its own, never save a file, offer a trimmed
// context menu, show its script dialogs in its own view without holding up
// anything, and be left at once whatever it pleads. The pages are small ones of the test's own, served from a
// temporary site beside a copy of the channel clip. The page view is reached
// through the engine seam only, and clicked and typed in with real X input.

#include "browser_full_screen.h"
#include "browser_host.h"
#include "browser_notice.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"
#include "page_driver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::centreOf;
using kestrava::testing::clickInPage;
using kestrava::testing::eventsPaired;
using kestrava::testing::evaluate;

namespace {

// The engine drops input that arrives before the page is ready for it:
// click an empty corner until the page has seen a click.
bool readyForInput(BrowserHost* host)
{
    evaluate(host, "window.clicksSeen = 0;"
                   "document.addEventListener('mousedown', function () { ++window.clicksSeen; }, true); true");
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QWidget* page = host->pageWidget();
        if (!page || !clickInPage(host, QPoint(page->width() - 5, page->height() - 5)))
            return false;
        for (int i = 0; i < 10; ++i) {
            if (evaluate(host, "window.clicksSeen").toInt() > 0)
                return true;
            QTest::qWait(50);
        }
    }
    return false;
}

// A widget's rectangle in the coordinates of one of its ancestors.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint()), widget->size());
}

// The texts a dialog panel shows now.
QStringList shownLabels(const BrowserNotice* notice)
{
    QStringList all;
    for (QLabel* label : notice->findChildren<QLabel*>())
        if (label->isVisible())
            all << label->text();
    return all;
}

QSet<QObject*> topLevels()
{
    QSet<QObject*> all;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            all.insert(widget);
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible())
            all.insert(window);
    return all;
}

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Qt WebEngine wants the answer to a page's question synchronously, so the
// program answers cancel at once; WebKitGTK lets the user answer later.
bool engineAnswersQuestionsAtOnce()
{
    return QStringLiteral(KESTRAVA_ENGINE) == QLatin1String("qtwebengine");
}

// A name no other program in the temporary directories will have.
const QString kRefusedStem = QStringLiteral("kestrava-refused-%1").arg(QCoreApplication::applicationPid());

} // namespace

class TestBrowserPage : public QObject {
    Q_OBJECT

    DemoSite m_site;
    QTemporaryDir m_root;
    // What the page handed to the desktop (its browser, its mail program...).
    QList<QUrl> m_handedOut;
    // The windows' owner, made afresh for each test.
    std::optional<Forms> m_forms;

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { BrowserHost::prepareApplication(); }

public slots:
    void handOut(const QUrl& url) { m_handedOut << url; }

    BrowserTestForm& showPage(const QString& path)
    {
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(m_site.root() + path);
        return form;
    }
    // Waits until the page at `pathAndQuery` has loaded and both events
    // have come for it.
    bool waitLoaded(BrowserTestForm& form, const QString& pathAndQuery)
    {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            BrowserHost* host = form.host();
            const QUrl shown = host->url();
            const QString asked = shown.path() + (shown.hasQuery() ? "?" + shown.query() : QString());
            if (host->started() && !host->loading() && asked == pathAndQuery && form.events.endsWith(u'c'))
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // The page on the screen, loaded and ready for clicks.
    bool openPage(BrowserTestForm& form, const QString& path)
    {
        return QTest::qWaitForWindowExposed(form.window()) && waitLoaded(form, path) && readyForInput(form.host());
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init()
    {
        m_forms.emplace([] {});
        m_handedOut.clear();
    }
    void cleanup() { m_forms.reset(); }

    void playsWithoutAClick_data();
    void playsWithoutAClick();
    void newWindowsOpenInTheSameView_data();
    void newWindowsOpenInTheSameView();
    void unaskedWindowsAreBlocked();
    void linksOffTheSite_data();
    void linksOffTheSite();
    void mailLinksAskFirst();
    void scriptsCannotLeaveTheSite_data();
    void scriptsCannotLeaveTheSite();
    void permissionsAreDenied_data();
    void permissionsAreDenied();
    void downloadsAreRefused_data();
    void downloadsAreRefused();
    void contextMenuOffersOnlyNavigationAndClipboard_data();
    void contextMenuOffersOnlyNavigationAndClipboard();
    void scriptDialogsWaitForNothing_data();
    void scriptDialogsWaitForNothing();
    void questionsWaitForTheUser_data();
    void questionsWaitForTheUser();
    void aBurstOfDialogsIsSuppressed();
    void unloadWithADialogUpTakesItDown();
    void leavingAPageIsNeverHeldUp();
    void fullScreenAndBack_data();
    void fullScreenAndBack();
    void fullScreenSaysHowToLeave();
    void unloadWhileFullScreenTakesTheWindowAlong();
};

void TestBrowserPage::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "mailto", "steam", "ms-settings", "file", "data"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestBrowserPage::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QString dir = m_root.path();
    QVERIFY(QFile::copy(QStringLiteral(KESTRAVA_SITE_DIR "/tv/media/clip.webm"), dir + "/clip.webm"));
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(dir + "/picture.png"));

    // A clip that is not muted: the engine's own policy would want a click.
    write(dir + "/unmuted.html",
          "<!DOCTYPE html><title>waiting</title>"
          "<video id='v' src='clip.webm' autoplay loop playsinline width='320' height='180'></video>"
          "<script>var v = document.getElementById('v');"
          "v.addEventListener('playing', function () {"
          "  document.title = 'playing'; fetch('/report/playing?muted=' + v.muted); }, {once: true});"
          "</script>");
    write(dir + "/windows.html",
          "<!DOCTYPE html><title>windows</title><body style='margin:0'>"
          "<a id='blank' href='target.html?via=blank' target='_blank' "
          "   style='display:block;width:300px;height:60px'>new tab</a>"
          "<button id='open' style='width:300px;height:60px' "
          "   onclick=\"window.open('target.html?via=open', 'other', 'width=300,height=200')\">open</button>"
          "<script>if (location.search === '?unasked') {"
          "  var opened = [window.open('target.html?via=script'), window.open('target.html?via=script', '_blank'),"
          "                window.open('http://localhost:' + location.port + '/target.html?via=script')];"
          "  fetch('/report/unasked?blocked=' + opened.every(function (w) { return w === null; }));"
          "}</script>");
    write(dir + "/target.html", "<!DOCTYPE html><title>target</title><p>here</p>");
    write(dir + "/downloads.html",
          QStringLiteral("<!DOCTYPE html><title>downloads</title><body style='margin:0'>"
                         "<a id='binary' href='%1.bin' style='display:block;width:300px;height:60px'>binary</a>"
                         "<a id='attribute' href='notes.txt' download='%1.txt' "
                         "   style='display:block;width:300px;height:60px'>attribute</a>")
              .arg(kRefusedStem)
              .toUtf8());
    write(dir + "/" + kRefusedStem + ".bin", QByteArray(4096, '\x5a'));
    write(dir + "/notes.txt", "notes\n");
    write(dir + "/context.html",
          "<!DOCTYPE html><title>context</title><body style='margin:0'>"
          "<p id='text' style='font-size:24px;margin:0;height:40px'>Words to select</p>"
          "<a id='link' href='target.html' style='display:block;font-size:24px;height:40px'>a link</a>"
          "<img id='image' src='picture.png' width='100' height='50' style='display:block'>"
          "<video id='video' src='clip.webm' muted autoplay loop width='160' height='90' "
          "   style='display:block'></video>"
          "<textarea id='field' style='display:block;width:200px;height:40px'>typed</textarea>"
          "<div id='empty' style='height:100px'></div>");
    write(dir + "/dialogs.html", "<!DOCTYPE html><title>dialogs</title><p>dialogs</p>");
    write(dir + "/stay.html",
          "<!DOCTYPE html><title>stay</title><body style='margin:0'>"
          "<textarea id='field' style='display:block;width:300px;height:60px'></textarea>"
          "<script>document.getElementById('field').addEventListener('mousedown', function () {"
          "  window.touched = true; });"
          "window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; "
          "  return 'stay'; });</script>");
    write(dir + "/full-screen.html",
          "<!DOCTYPE html><title>full screen</title><body style='margin:0'>"
          "<div id='box' style='width:200px;height:100px;background:#36c'></div>"
          "<script>document.getElementById('box').addEventListener('click', function () {"
          "  this.requestFullscreen(); });</script>");

    write(dir + "/links.html",
          "<!DOCTYPE html><title>links</title><body style='margin:0'><style>a{display:block;height:30px}</style>"
          "<a id='here' href='target.html'>here</a>"
          "<a id='away' href='http://localhost:PORT/target.html?away'>away</a>"
          "<a id='awayBlank' href='http://localhost:PORT/target.html?blank' target='_blank'>away, new window</a>"
          "<a id='steam' href='steam://run/10'>steam</a>"
          "<a id='settings' href='ms-settings:privacy'>settings</a>"
          "<a id='customBlank' href='steam://run/20' target='_blank'>steam, new window</a>"
          "<a id='file' href='file:///etc/hostname'>file</a>"
          "<a id='data' href='data:text/html,<p>data</p>'>data</a>"
          "<a id='mail' href='mailto:someone@example.org'>mail</a>"
          "<script>document.querySelectorAll('a').forEach(function (a) {"
          "  a.href = a.href.replace('PORT', location.port);"
          "  a.addEventListener('click', function () { fetch('/report/clicked?' + a.id); }); });</script>");
    write(dir + "/leave.html",
          "<!DOCTYPE html><title>leave</title><p>leaving</p><script>"
          "var to = {away: 'http://localhost:' + location.port + '/target.html', steam: 'steam://run/10',"
          "  file: 'file:///etc/hostname', data: 'data:text/html,<p>data</p>', here: 'target.html',"
          "  redirect: '/moved'}[location.search.slice(1)];"
          "fetch('/report/leaving').then(function () { location.href = to; });</script>");

    QVERIFY(QDir(dir).mkdir("moved"));
    write(dir + "/moved/index.html", "<!DOCTYPE html><title>moved</title><p>moved</p>");

    QVERIFY(m_site.start(0, dir));
    for (const char* scheme : {"http", "https", "mailto", "steam", "ms-settings", "file", "data"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handOut");
}

// ---------------------------------------------------------------- autoplay

void TestBrowserPage::playsWithoutAClick_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("report");
    QTest::newRow("channel page, with its sound") << "/tv/station/00005a.html" << QStringLiteral("▶ NASA TV")
                                         << "^/tv/playing\\?code=00005a$";
    QTest::newRow("page of its own, not muted") << "/unmuted.html" << "playing" << "^/report/playing\\?muted=false$";
}

void TestBrowserPage::playsWithoutAClick()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, report);
    // The channel pages are the demo site's own.
    DemoSite channels;
    if (path.startsWith("/tv/"))
        QVERIFY(channels.start());
    DemoSite& site = path.startsWith("/tv/") ? channels : m_site;

    BrowserTestForm& form = Show<BrowserTestForm>();
    const int from = site.requests().size();
    form.WebBrowser1.Navigate(site.root() + path);
    QVERIFY(site.waitForRequest(report, 30000, from));
    QTRY_VERIFY_WITH_TIMEOUT(form.host()->title().startsWith(title), 15000);
    QCOMPARE(evaluate(form.host(), "document.querySelector('video').paused").toBool(), false);
    QCOMPARE(evaluate(form.host(), "document.querySelector('video').muted").toBool(), false);
    // The demo channels' clip carries a sound track, which the engine plays.
    if (path.startsWith("/tv/"))
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(form.host(), "(v => (v.webkitAudioDecodedByteCount || 0) > 0 || "
                                                       "(!!v.audioTracks && v.audioTracks.length > 0 && v.audioTracks[0].enabled))"
                                                       "(document.querySelector('video'))").toBool(), 10000);
}

// ------------------------------------------------------------- new windows

void TestBrowserPage::newWindowsOpenInTheSameView_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("clickOn");
    QTest::addColumn<QString>("via");
    QTest::newRow("link with target _blank") << "/windows.html" << "#blank" << "blank";
    QTest::newRow("window.open on a click") << "/windows.html" << "#open" << "open";
}

void TestBrowserPage::newWindowsOpenInTheSameView()
{
    QFETCH(QString, page);
    QFETCH(QString, clickOn);
    QFETCH(QString, via);

    BrowserTestForm& form = showPage(page);
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    const QSet<QObject*> before = topLevels();
    if (!clickOn.isEmpty()) {
        QVERIFY(openPage(form, page));
        QVERIFY(clickInPage(form.host(), centreOf(form.host(), clickOn)));
    }

    QVERIFY(m_site.waitForRequest("^/target\\.html\\?via=" + via + "$", 20000));
    QVERIFY2(waitLoaded(form, "/target.html?via=" + via), qPrintable(form.host()->url().toString()));
    QTRY_COMPARE(form.host()->title(), QStringLiteral("target"));
    QTest::qWait(300); // time for a window that must not open
    QCOMPARE(topLevels() - before, QSet<QObject*>());
    QVERIFY2(eventsPaired(form.events), qPrintable(form.events));
}

// A page's script opens windows by itself: each is blocked, as in
// browsers, and the page stays as it is.
void TestBrowserPage::unaskedWindowsAreBlocked()
{
    const int from = m_site.requests().size();
    BrowserTestForm& form = showPage("/windows.html?unasked");
    QVERIFY(m_site.waitForRequest("^/report/unasked\\?blocked=true$", 20000, from));
    QVERIFY(waitLoaded(form, "/windows.html?unasked"));
    QTest::qWait(1000); // time for a window or a load that must not come
    QCOMPARE(m_site.requests().mid(from).filter("target.html"), QStringList());
    QCOMPARE(m_handedOut, QList<QUrl>());
    QCOMPARE(form.host()->url().path(), QStringLiteral("/windows.html"));
}

// ------------------------------------------------------ off the site, other schemes

void TestBrowserPage::linksOffTheSite_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("handedOut"); // what reaches the desktop; "" for nothing
    QTest::addColumn<QString>("shownPath"); // the view's page afterwards
    QTest::newRow("on the site") << "#here" << "" << "/target.html";
    QTest::newRow("another site") << "#away" << "http://localhost:%1/target.html?away" << "/links.html";
    QTest::newRow("another site, new window") << "#awayBlank" << "http://localhost:%1/target.html?blank"
                                              << "/links.html";
    QTest::newRow("steam:") << "#steam" << "" << "/links.html";
    QTest::newRow("ms-settings:") << "#settings" << "" << "/links.html";
    QTest::newRow("custom scheme, new window") << "#customBlank" << "" << "/links.html";
    QTest::newRow("file:") << "#file" << "" << "/links.html";
    QTest::newRow("data:") << "#data" << "" << "/links.html";
}

// A link the user clicks: on the site it loads in the view; off the site it
// opens in the desktop's browser and the view stays; any other scheme is
// refused and nothing reaches the desktop.
void TestBrowserPage::linksOffTheSite()
{
    QFETCH(QString, link);
    QFETCH(QString, handedOut);
    QFETCH(QString, shownPath);

    BrowserTestForm& form = showPage("/links.html");
    QVERIFY(openPage(form, "/links.html"));
    const int from = m_site.requests().size();
    QVERIFY(clickInPage(form.host(), centreOf(form.host(), link)));
    QVERIFY(m_site.waitForRequest("^/report/clicked\\?" + link.mid(1) + "$", 10000, from));
    if (handedOut.isEmpty()) {
        QTest::qWait(1000); // time for a hand-over that must not come
        QCOMPARE(m_handedOut, QList<QUrl>());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_handedOut, QList<QUrl>{QUrl(handedOut.arg(m_site.url("/").port()))}, 10000);
    }
    QVERIFY(waitLoaded(form, shownPath));
    QVERIFY(form.host()->pageProcessId() > 0);
    QVERIFY(!form.host()->notice()->isVisible());
}

// A clicked mailto: link asks first, in the view; only the user's yes hands
// it to the desktop.
void TestBrowserPage::mailLinksAskFirst()
{
    BrowserTestForm& form = showPage("/links.html");
    QVERIFY(openPage(form, "/links.html"));
    BrowserNotice* notice = form.host()->notice();
    for (bool yes : {false, true}) {
        QVERIFY(clickInPage(form.host(), centreOf(form.host(), "#mail")));
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 10000);
        QCOMPARE(notice->shownText(), QStringLiteral("mailto:someone@example.org"));
        QCOMPARE(m_handedOut, QList<QUrl>());
        QTest::mouseClick(yes ? notice->acceptButton() : notice->okButton(), Qt::LeftButton);
        QVERIFY(!notice->isVisible());
    }
    QCOMPARE(m_handedOut, QList<QUrl>{QUrl("mailto:someone@example.org")});
    QCOMPARE(form.host()->url().path(), QStringLiteral("/links.html"));
}

// Without a click, a script cannot take the view off the site, to another
// site or to a local file, nor hand anything to the desktop; the site's own
// redirect is followed.
void TestBrowserPage::scriptsCannotLeaveTheSite_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("shownPath");
    QTest::newRow("to another site") << "/leave.html?away" << "/leave.html?away";
    QTest::newRow("to a custom scheme") << "/leave.html?steam" << "/leave.html?steam";
    QTest::newRow("to a file") << "/leave.html?file" << "/leave.html?file";
    QTest::newRow("to data") << "/leave.html?data" << "/leave.html?data";
    QTest::newRow("on the site") << "/leave.html?here" << "/target.html";
    QTest::newRow("redirected on the site") << "/leave.html?redirect" << "/moved/";
}

void TestBrowserPage::scriptsCannotLeaveTheSite()
{
    QFETCH(QString, page);
    QFETCH(QString, shownPath);
    const int from = m_site.requests().size();
    BrowserTestForm& form = showPage(page);
    QVERIFY(m_site.waitForRequest("^/report/leaving$", 20000, from));
    if (shownPath == page)
        QTest::qWait(1000); // time for the script's attempt to leave
    QVERIFY2(waitLoaded(form, shownPath), qPrintable(form.host()->url().toString()));
    QCOMPARE(m_handedOut, QList<QUrl>());
}

// What a page may ask of the machine and the user is denied without a
// question: every request is answered, and answered no.
void TestBrowserPage::permissionsAreDenied_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("camera") << "navigator.mediaDevices.getUserMedia({video: true})";
    QTest::newRow("microphone") << "navigator.mediaDevices.getUserMedia({audio: true})";
    QTest::newRow("screen capture") << "navigator.mediaDevices.getDisplayMedia({video: true})";
    QTest::newRow("location") << "new Promise(function (ok, no) { navigator.geolocation.getCurrentPosition(ok, no); })";
    QTest::newRow("notifications") << "Notification.requestPermission().then(function (p) {"
                                      "  if (p !== 'granted') throw p; })";
    QTest::newRow("clipboard") << "navigator.clipboard.readText()";
}

void TestBrowserPage::permissionsAreDenied()
{
    QFETCH(QString, request);
    BrowserTestForm& form = showPage("/dialogs.html");
    QVERIFY(openPage(form, "/dialogs.html"));
    // Asked from a click, as a page would.
    evaluate(form.host(), "window.answer = 'none'; document.addEventListener('click', function () {"
                          "  try { (" + request + ").then(function () { window.answer = 'granted'; },"
                          "    function () { window.answer = 'denied'; }); }"
                          "  catch (e) { window.answer = 'denied'; } }, {once: true}); true");
    QVERIFY(clickInPage(form.host(), QPoint(10, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(form.host(), "window.answer").toString(), QStringLiteral("denied"), 15000);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(!form.host()->notice()->isVisible());
}

// --------------------------------------------------------------- downloads

void TestBrowserPage::downloadsAreRefused_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("file");
    QTest::newRow("binary file") << "#binary" << QString(kRefusedStem + ".bin");
    QTest::newRow("download attribute") << "#attribute" << QString("notes.txt");
}

void TestBrowserPage::downloadsAreRefused()
{
    QFETCH(QString, link);
    QFETCH(QString, file);

    // Wherever an engine saves downloads by default (the desktop's download
    // folder), or puts its partial files, and the temporary folder and home.
    const QStringList places = {QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), QDir::tempPath(),
                                QDir::homePath()};
    auto refusedFiles = [&places] {
        QStringList found;
        for (const QString& place : places)
            for (const QString& name : QDir(place).entryList(QDir::Files | QDir::Hidden))
                if (name.contains(kRefusedStem) || name.endsWith(".crdownload") || name.endsWith(".download")
                    || name.endsWith(".wkdownload"))
                    found << place + "/" + name;
        return found;
    };
    const QStringList before = refusedFiles();

    BrowserTestForm& form = showPage("/downloads.html");
    QVERIFY(openPage(form, "/downloads.html"));
    const QSet<QObject*> windowsBefore = topLevels();
    const int from = m_site.requests().size();
    QVERIFY(clickInPage(form.host(), centreOf(form.host(), link)));

    // The click did start a download: the engine asked the site for the file.
    QVERIFY(m_site.waitForRequest("^/" + QRegularExpression::escape(file) + "$", 20000, from));
    QTest::qWait(2000); // time for a file that must not be written, or a window that must not open
    QCOMPARE(refusedFiles(), before);
    QCOMPARE(topLevels() - windowsBefore, QSet<QObject*>());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The page stays as it was, still alive.
    QCOMPARE(form.host()->url().path(), QStringLiteral("/downloads.html"));
    QCOMPARE(evaluate(form.host(), "document.title").toString(), QStringLiteral("downloads"));
    QVERIFY2(eventsPaired(form.events), qPrintable(form.events));
}

// ------------------------------------------------------------ context menu

void TestBrowserPage::contextMenuOffersOnlyNavigationAndClipboard_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("page") << "#empty" << false << QStringList{"back", "forward", "reload"};
    QTest::newRow("selected text") << "#text" << true << QStringList{"copy"};
    QTest::newRow("link") << "#link" << false << QStringList{"copy-link"};
    QTest::newRow("image") << "#image" << false << QStringList{};
    QTest::newRow("video") << "#video" << false << QStringList{};
    QTest::newRow("editable field") << "#field" << true << QStringList{"cut", "copy", "paste", "select-all"};
}

// A real right-click in the page opens its context menu; what the host
// reports it offers must be only what keeps the user on the page.
void TestBrowserPage::contextMenuOffersOnlyNavigationAndClipboard()
{
    QFETCH(QString, target);
    QFETCH(bool, selectFirst);
    QFETCH(QStringList, expected);
    const QStringList allowed = {"back", "forward", "reload",     "undo",      "redo",            "cut",
                                 "copy", "paste",   "select-all", "copy-link", "exit-full-screen"};

    BrowserTestForm& form = showPage("/context.html");
    QVERIFY(openPage(form, "/context.html"));
    BrowserHost* host = form.host();
    if (selectFirst) {
        const QString script = target == "#field"
            ? QStringLiteral("document.getElementById('field').focus(); document.getElementById('field').select(); true")
            : QStringLiteral("window.getSelection().selectAllChildren(document.querySelector('%1')); true").arg(target);
        QVERIFY(evaluate(host, script).toBool());
        QTRY_VERIFY(evaluate(host, "(function () { var e = document.activeElement;"
                                   "  if (e && typeof e.selectionStart === 'number') return e.selectionEnd > e.selectionStart;"
                                   "  return window.getSelection().toString().length > 0; })()")
                        .toBool());
    }

    std::optional<QStringList> offered;
    host->contextMenuShown = [&offered](const QStringList& names) { offered = names; };
    QVERIFY(clickInPage(host, centreOf(host, target), Qt::RightButton));
    QTRY_VERIFY_WITH_TIMEOUT(offered.has_value(), 10000);
    host->contextMenuShown = nullptr;
    // The menu holds the keyboard while it is up; Esc closes it.
    QVERIFY(kestrava::testing::pressKey("Escape"));

    QStringList strays;
    for (const QString& name : *offered)
        if (!allowed.contains(name))
            strays << name;
    QVERIFY2(strays.isEmpty(), qPrintable(strays.join(", ")));
    for (const QString& name : expected)
        QVERIFY2(offered->contains(name), qPrintable(name + " is not among: " + offered->join(", ")));
}

// ----------------------------------------------------------------- dialogs

void TestBrowserPage::scriptDialogsWaitForNothing_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<bool>("question");
    QTest::addColumn<QVariant>("result");
    QTest::newRow("alert") << "alert('<b>Look</b> & see'), 'after'" << "<b>Look</b> & see" << false
                           << QVariant("after");
    // Qt WebEngine wants a question's answer at once: it is cancel. (On
    // WebKitGTK a question waits for the user: questionsWaitForTheUser.)
    if (engineAnswersQuestionsAtOnce()) {
        QTest::newRow("confirm") << "confirm('Sure?')" << "Sure?" << true << QVariant(false);
        QTest::newRow("prompt") << "prompt('Name?', 'Kes') === null" << "Name?" << true << QVariant(true);
    }
    QTest::newRow("alert, huge text") << "alert('x'.repeat(5000000)), 'after'"
                                      << QString(BrowserNotice::kMostCharacters, u'x') + u'…' << false
                                      << QVariant("after");
}

// A script's dialog is answered at once, with no window of its own and
// nothing modal: it shows as a panel in the page's own view, which the user
// dismisses when it suits them.
void TestBrowserPage::scriptDialogsWaitForNothing()
{
    QFETCH(QString, script);
    QFETCH(QString, shownText);
    QFETCH(bool, question);
    QFETCH(QVariant, result);

    BrowserTestForm& form = showPage("/dialogs.html");
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    QVERIFY(waitLoaded(form, "/dialogs.html"));
    const QSet<QObject*> before = topLevels();

    QCOMPARE(evaluate(form.host(), script), result);
    BrowserNotice* notice = form.host()->notice();
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->shownText(), shownText);
    QCOMPARE(notice->window(), form.window());
    // Over the page, inside its rectangle.
    QWidget* page = form.host()->pageWidget();
    QVERIFY(rectIn(page, form.window()).contains(rectIn(notice, form.window())));
    const QStringList texts = shownLabels(notice);
    QVERIFY2(texts.first().startsWith(m_site.root().mid(QStringLiteral("http://").size())), qPrintable(texts.join('|')));
    QCOMPARE(texts.join('|').contains(QStringLiteral("取消")), question);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(topLevels() - before, QSet<QObject*>());

    QTest::mouseClick(notice->okButton(), Qt::LeftButton);
    QVERIFY(!notice->isVisible());
}

// A page's question waits for the user's answer in the panel, which has the
// keyboard; the answer, by button or key, reaches the page, and nothing
// else waited meanwhile.
void TestBrowserPage::questionsWaitForTheUser_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer"); // the button clicked, or the key pressed
    QTest::addColumn<QVariant>("result");
    QTest::newRow("confirm, OK") << "confirm('Sure?')" << "Sure?" << QString() << "确定" << QVariant(true);
    QTest::newRow("confirm, cancel") << "confirm('Sure?')" << "Sure?" << QString() << "取消" << QVariant(false);
    QTest::newRow("confirm, Enter") << "confirm('Sure?')" << "Sure?" << QString() << "Return" << QVariant(true);
    QTest::newRow("confirm, Esc") << "confirm('Sure?')" << "Sure?" << QString() << "Escape" << QVariant(false);
    QTest::newRow("prompt, typed and Enter") << "prompt('Name?', 'Kes')" << "Name?" << "Lin 林" << "Return"
                                             << QVariant("Lin 林");
    QTest::newRow("prompt, the default and OK") << "prompt('Name?', 'Kes')" << "Name?" << QString() << "确定"
                                                << QVariant("Kes");
    QTest::newRow("prompt, Esc") << "prompt('Name?', 'Kes') === null" << "Name?" << "typed" << "Escape"
                                 << QVariant(true);
}

void TestBrowserPage::questionsWaitForTheUser()
{
    if (engineAnswersQuestionsAtOnce())
        QSKIP("this engine wants a question's answer at once: it is answered cancel (scriptDialogsWaitForNothing)");
    QFETCH(QString, script);
    QFETCH(QString, shownText);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QVariant, result);

    BrowserTestForm& form = showPage("/dialogs.html");
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    QVERIFY(waitLoaded(form, "/dialogs.html"));
    const QSet<QObject*> before = topLevels();

    std::optional<QVariant> answered;
    form.host()->runScript(script, [&answered](const QVariant& value) { answered = value; });
    BrowserNotice* notice = form.host()->notice();
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->shownText(), shownText);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(topLevels() - before, QSet<QObject*>());
    // The page waits for the user, and the program does not.
    QTest::qWait(300);
    QVERIFY(!answered);
    form.WebBrowser1.Left = 15;
    QCOMPARE(form.host()->pos().x(), 1);

    const bool prompt = script.startsWith(QLatin1String("prompt"));
    QCOMPARE(notice->input()->isVisible(), prompt);
    QWidget* keyboard = prompt ? static_cast<QWidget*>(notice->input()) : notice;
    QTRY_VERIFY(keyboard->hasFocus());
    if (prompt)
        QCOMPARE(notice->input()->text(), QStringLiteral("Kes"));
    if (!typed.isEmpty()) {
        notice->input()->selectAll();
        notice->input()->insert(typed);
    }
    if (answer == QStringLiteral("确定"))
        QTest::mouseClick(notice->okButton(), Qt::LeftButton);
    else if (answer == QStringLiteral("取消"))
        QTest::mouseClick(notice->cancelButton(), Qt::LeftButton);
    else
        QTest::keyClick(keyboard, answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(answered.has_value(), 10000);
    QCOMPARE(*answered, result);
    QVERIFY(!notice->isVisible());
}

// Dialogs that come faster than they are read wait behind the one shown, a
// few at most; the rest are suppressed until the page loads a new document.
// The page is never held up.
void TestBrowserPage::aBurstOfDialogsIsSuppressed()
{
    BrowserTestForm& form = showPage("/dialogs.html");
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    QVERIFY(waitLoaded(form, "/dialogs.html"));
    BrowserNotice* notice = form.host()->notice();

    // Where questions wait for the user, a burst of them waits one by one;
    // the burst that would swamp the panel is one of alerts.
    const QVariant done = evaluate(form.host(), engineAnswersQuestionsAtOnce()
                                                    ? "for (var i = 1; i <= 50; ++i) (i % 2 ? alert : confirm)('number ' + i); 'done'"
                                                    : "for (var i = 1; i <= 50; ++i) alert('number ' + i); 'done'");
    QCOMPARE(done.toString(), QStringLiteral("done"));
    QCOMPARE(notice->outstanding(), BrowserNotice::kMostOutstanding);
    QStringList read;
    QStringList lastShown;
    while (notice->isVisible() && read.size() < 10) {
        read << notice->shownText();
        lastShown = shownLabels(notice);
        QTest::mouseClick(notice->okButton(), Qt::LeftButton);
    }
    QCOMPARE(read, (QStringList{"number 1", "number 2", "number 3"}));
    // The last one says the page may show no more.
    QVERIFY2(lastShown.contains(QStringLiteral("此网页已被阻止继续显示对话框。")), qPrintable(lastShown.join('|')));
    // Still suppressed: nothing more shows.
    evaluate(form.host(), "alert('later'); true");
    QTest::qWait(100); // time for a panel that must not show
    QVERIFY(!notice->isVisible());

    // A new document may speak again.
    form.WebBrowser1.Navigate(m_site.root() + "/dialogs.html?again");
    QVERIFY(waitLoaded(form, "/dialogs.html?again"));
    notice = form.host()->notice();
    evaluate(form.host(), "alert('again'); true");
    QTRY_COMPARE(notice->shownText(), QStringLiteral("again"));
}

// The window goes while its page's dialog is up: the panel goes with the
// view, and nothing is left behind or crashes.
void TestBrowserPage::unloadWithADialogUpTakesItDown()
{
    BrowserTestForm& form = showPage("/dialogs.html");
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    QVERIFY(waitLoaded(form, "/dialogs.html"));
    QPointer<QWidget> window = form.window();
    QPointer<QWidget> page = form.host()->pageWidget();
    QPointer<BrowserNotice> notice = form.host()->notice();
    evaluate(form.host(), "alert('going'); true");
    QTRY_VERIFY(notice->isVisible());
    form.Unload();
    QTRY_VERIFY(page.isNull());
    QTRY_VERIFY(window.isNull());
    QVERIFY(notice.isNull());
    QCOMPARE(Forms::Loaded<BrowserTestForm>(), nullptr);
}

// A page that pleads to be kept (beforeunload, after the user has clicked in
// it, which is when the engine asks) is left at once when the program sends
// the control elsewhere: no question, no delay.
void TestBrowserPage::leavingAPageIsNeverHeldUp()
{
    BrowserTestForm& form = showPage("/stay.html");
    QVERIFY(openPage(form, "/stay.html"));
    QVERIFY(clickInPage(form.host(), centreOf(form.host(), "#field")));
    QTRY_VERIFY(evaluate(form.host(), "window.touched === true").toBool());
    const qint64 stayPid = form.host()->pageProcessId();

    const int from = m_site.requests().size();
    form.WebBrowser1.Navigate(m_site.root() + "/target.html");
    QVERIFY(m_site.waitForRequest("^/target\\.html$", 10000, from));
    QVERIFY(waitLoaded(form, "/target.html"));
    QTRY_COMPARE(form.host()->title(), QStringLiteral("target"));
    QVERIFY(!form.host()->notice()->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The new page has a process of its own.
    QVERIFY(form.host()->pageProcessId() != stayPid);
}

// ------------------------------------------------------------- full screen

void TestBrowserPage::fullScreenAndBack_data()
{
    QTest::addColumn<QString>("leaveBy");
    QTest::newRow("Esc") << "escape";
    QTest::newRow("page leaves") << "page";
    QTest::newRow("window closed") << "close";
    QTest::newRow("page shows a dialog") << "dialog";
}

void TestBrowserPage::fullScreenAndBack()
{
    QFETCH(QString, leaveBy);

    BrowserTestForm& form = showPage("/full-screen.html");
    QVERIFY(openPage(form, "/full-screen.html"));
    QWidget* window = form.window();
    const QRect windowGeometry = window->geometry();
    BrowserHost* host = form.host();

    QVERIFY(clickInPage(host, centreOf(host, "#box")));
    QTRY_VERIFY_WITH_TIMEOUT(host->fullScreenWindow() && host->fullScreenWindow()->isVisible(), 15000);
    QWidget* fullScreen = host->fullScreenWindow();
    QTRY_COMPARE(host->pageWidget()->window(), fullScreen);
    const QRect screen = window->screen()->geometry();
    QTRY_COMPARE(fullScreen->geometry(), screen);
    QTRY_COMPARE(rectIn(host->pageWidget(), fullScreen), QRect(QPoint(), screen.size()));
    QTRY_COMPARE(evaluate(host, "document.fullscreenElement && document.fullscreenElement.id").toString(),
                 QStringLiteral("box"));

    // A slide moves and narrows the host meanwhile.
    form.WebBrowser1.Left = 1500;
    form.WebBrowser1.Width = 6000;
    QCOMPARE(host->geometry(), QRect(100, 0, 400, 480));
    QCOMPARE(host->pageWidget()->window(), fullScreen);

    QPointer<QWidget> gone = fullScreen;
    if (leaveBy == "escape") {
        // Keys reach a window only once it is the active one, as they do for
        // the user: a loaded machine may take a moment to activate it.
        QTRY_VERIFY_WITH_TIMEOUT(fullScreen->isActiveWindow(), 15000);
        QVERIFY(kestrava::testing::pressKeyInPage(host, "Escape"));
    } else if (leaveBy == "page") {
        host->runScript("document.exitFullscreen()", [](const QVariant&) {});
    } else if (leaveBy == "close") {
        fullScreen->close();
    } else {
        host->runScript("alert('over the window')", [](const QVariant&) {});
        BrowserNotice* notice = host->notice();
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 15000);
        QCOMPARE(notice->window(), window);
        QCOMPARE(notice->shownText(), QStringLiteral("over the window"));
    }

    QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 15000);
    QCOMPARE(host->fullScreenWindow(), nullptr);
    QWidget* page = host->pageWidget();
    QVERIFY(host->isAncestorOf(page));
    QCOMPARE(rectIn(page, host), QRect(0, 0, 400, 480));
    QVERIFY(page->isVisible());
    QTRY_VERIFY(evaluate(host, "document.fullscreenElement === null").toBool());
    QCOMPARE(window->geometry(), windowGeometry);
    QVERIFY(!window->isFullScreen() && !window->isMinimized());
    // The page goes on in the host, and a later resize still reaches it.
    form.WebBrowser1.Width = 7500;
    QCOMPARE(rectIn(host->pageWidget(), host), QRect(0, 0, 500, 480));
    QTRY_COMPARE(evaluate(host, "window.innerWidth").toInt(), 500);
}

// Full screen says, for a few seconds, that Esc leaves it: a hint in the
// interface's language along the top of the screen, above the page.
void TestBrowserPage::fullScreenSaysHowToLeave()
{
    BrowserTestForm& form = showPage("/full-screen.html");
    QVERIFY(openPage(form, "/full-screen.html"));
    BrowserHost* host = form.host();
    QVERIFY(clickInPage(host, centreOf(host, "#box")));
    QTRY_VERIFY_WITH_TIMEOUT(host->fullScreenWindow() && host->fullScreenWindow()->isVisible(), 15000);
    auto* fullScreen = static_cast<BrowserFullScreen*>(host->fullScreenWindow());
    QPointer<QWidget> hint = fullScreen->hint();
    QVERIFY(hint);
    QTRY_VERIFY(hint->isVisible());
    auto* label = qobject_cast<QLabel*>(hint.data());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("按 Esc 键可退出全屏"));
    // Whole, centred, in the top part of the screen, and in front of the page.
    QTRY_COMPARE(fullScreen->geometry(), form.window()->screen()->geometry());
    const QRect shown = hint->geometry();
    QVERIFY(fullScreen->rect().contains(shown));
    QVERIFY(qAbs(shown.center().x() - fullScreen->width() / 2) <= 1);
    QVERIFY(shown.bottom() < fullScreen->height() / 3);
    QVERIFY(hint->sizeHint().width() <= shown.width());
    // The page is in the window's child that holds it, stacked below the hint.
    QTRY_COMPARE(host->pageWidget()->window(), fullScreen);
    QWidget* pageHolder = host->pageWidget();
    while (pageHolder && pageHolder->parentWidget() != fullScreen)
        pageHolder = pageHolder->parentWidget();
    QVERIFY(pageHolder);
    const QObjectList siblings = fullScreen->children();
    QVERIFY(siblings.indexOf(hint) > siblings.indexOf(pageHolder));

    // It goes by itself, and full screen stays.
    QTRY_VERIFY_WITH_TIMEOUT(hint.isNull(), 4 * BrowserFullScreen::kHintMs);
    QCOMPARE(host->fullScreenWindow(), fullScreen);
    QCOMPARE(host->pageWidget()->window(), fullScreen);
}

void TestBrowserPage::unloadWhileFullScreenTakesTheWindowAlong()
{
    BrowserTestForm& form = showPage("/full-screen.html");
    QVERIFY(openPage(form, "/full-screen.html"));
    QVERIFY(clickInPage(form.host(), centreOf(form.host(), "#box")));
    QTRY_VERIFY_WITH_TIMEOUT(form.host()->fullScreenWindow() && form.host()->fullScreenWindow()->isVisible(), 15000);
    QPointer<QWidget> fullScreen = form.host()->fullScreenWindow();
    QPointer<QWidget> page = form.host()->pageWidget();

    form.Unload();
    QVERIFY(!fullScreen || !fullScreen->isVisible());
    QTRY_VERIFY(fullScreen.isNull());
    QTRY_VERIFY(page.isNull());
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
}

QTEST_MAIN(TestBrowserPage)
#include "tst_browser_page.moc"
