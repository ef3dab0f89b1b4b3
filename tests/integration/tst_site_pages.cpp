// The demo site's pages in the program's page view, served by the real
// server: the channel page plays its clip and says so, a double-click on the
// picture switches full screen, and the fault-report form fits the viewer's
// small feedback window and really delivers a report. The page view is
// reached through the engine seam only.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"
#include "page_driver.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::eventsPaired;

namespace {

// The feedback window's browser: 7815 x 3495 twips at 15 twips a pixel.
constexpr int feedbackWidth = 521;
constexpr int feedbackHeight = 233;

} // namespace

class TestSitePages : public QObject
{
    Q_OBJECT

public:
    // What the engine needs settled before the application object exists.
    static void initMain() { BrowserHost::prepareApplication(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void landingPageListsTheChannelsWithoutVideo();
    void channelPagePlaysAndTellsTheSite();
    void doubleClickOnThePictureTogglesFullScreen();
    void pagesAskForNothingMissing();
    void feedbackFormFitsTheFeedbackWindow();
    void feedbackFormDeliversAReport();
    void refusedReportNamesTheFieldInTheWindow();

private:
    bool load(const QString &path, const QSize &size);
    bool submitForm(const QString &fillIn);
    // The site was sent a report from the log line `from` on.
    bool sentReport(int from) const
    {
        const QList<DemoSite::Request> asked = m_site.parsedRequests().mid(from);
        return std::any_of(asked.begin(), asked.end(), [](const DemoSite::Request &r) {
            return r.method == QLatin1String("POST") && r.path == QLatin1String("/feedback/");
        });
    }
    BrowserHost *host() const { return m_form->host(); }
    QVariant js(const QString &script) { return kestrava::testing::evaluate(host(), script); }

    DemoSite m_site;
    // The windows' owner, made afresh for each test, and the page test window.
    std::optional<Forms> m_forms;
    BrowserTestForm *m_form = nullptr;
};

void TestSitePages::initTestCase()
{
    QVERIFY(m_site.start());
}

void TestSitePages::init()
{
    m_forms.emplace([] {});
    m_form = &Show<BrowserTestForm>();
    QVERIFY(QTest::qWaitForWindowExposed(m_form->window()));
}

void TestSitePages::cleanup()
{
    m_form = nullptr;
    m_forms.reset();
}

// Sends the browser, the window and it sized `size` in pixels, to `path`
// and waits until the page has loaded: shown, both events come, and the
// site answered it.
bool TestSitePages::load(const QString &path, const QSize &size)
{
    m_form->Width = size.width() * 15;
    m_form->Height = size.height() * 15;
    m_form->WebBrowser1.Width = size.width() * 15;
    m_form->WebBrowser1.Height = size.height() * 15;
    const int from = int(m_site.requests().size());
    const int events = int(m_form->events.size());
    m_form->WebBrowser1.Navigate(m_site.root() + path);
    const QDeadlineTimer deadline(30000);
    while (!(host()->url().path() == path && !host()->loading() && m_form->events.size() >= events + 2
             && eventsPaired(m_form->events))) {
        if (deadline.hasExpired()) {
            qWarning("%s did not load: the view shows %s, events %s", qPrintable(path),
                     qPrintable(host()->url().toString()), qPrintable(m_form->events));
            return false;
        }
        QTest::qWait(20);
    }
    if (!m_site.waitForRequest("^" + QRegularExpression::escape(path) + "$", 5000, from))
        return false;
    const QList<DemoSite::Request> asked = m_site.parsedRequests().mid(from);
    return std::any_of(asked.begin(), asked.end(),
                       [&](const DemoSite::Request &r) { return r.path == path && r.status == 200; });
}

// Fills in the form on the page shown with `fillIn` (a script), submits it,
// and waits until the site's answer is shown: a new document, loaded.
bool TestSitePages::submitForm(const QString &fillIn)
{
    if (!js("window.beforeSubmit = true; true").toBool())
        return false;
    js(fillIn + QStringLiteral("document.querySelector('button[type=submit]').click(); true"));
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!host()->loading() && js("window.beforeSubmit === undefined && document.readyState === 'complete'").toBool())
            return true;
        QTest::qWait(50);
    }
    return false;
}

void TestSitePages::landingPageListsTheChannelsWithoutVideo()
{
    QVERIFY(load("/tv/full.html", QSize(800, 600)));
    QCOMPARE(js("document.querySelectorAll('video').length").toInt(), 0);
    QCOMPARE(js("document.querySelectorAll('a[href^=\"/tv/station/\"]').length").toInt(), 26);
    QCOMPARE(js("document.characterSet").toString(), QStringLiteral("UTF-8"));
    QVERIFY(host()->title().contains(u"网络电视"));
}

void TestSitePages::channelPagePlaysAndTellsTheSite()
{
    const int before = int(m_site.requests().size());
    QVERIFY(load("/tv/station/00005a.html", QSize(640, 480)));

    QTRY_VERIFY_WITH_TIMEOUT(host()->title().startsWith(u"▶ NASA TV"), 30000);
    QVERIFY(m_site.waitForRequest("^/tv/playing\\?code=00005a$", 15000, before));
    // The picture keeps moving after the report.
    const double position = js("document.getElementById('player').currentTime").toDouble();
    QTRY_VERIFY_WITH_TIMEOUT(js("document.getElementById('player').currentTime").toDouble() != position, 15000);
    QCOMPARE(js("document.getElementById('player').paused").toBool(), false);

    // One report per visit, however often "playing" fires.
    QVERIFY(js("document.getElementById('player').dispatchEvent(new Event('playing')), true").toBool());
    QVERIFY(load("/tv/full.html", QSize(640, 480)));
    const QStringList pings = m_site.requests().mid(before).filter("/tv/playing?");
    QCOMPARE(pings, QStringList{pings.value(0)});
    QVERIFY(pings.value(0).startsWith("GET /tv/playing?code=00005a 204 "));
}

// A real double-click, from the X server as a user's would arrive: the web
// engine counts clicks itself from real input. The page view takes full
// screen in a window of its own and gives it back.
void TestSitePages::doubleClickOnThePictureTogglesFullScreen()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: the double-click is real input from xdotool");
    QVERIFY(load("/tv/station/10011m.html", QSize(480, 320)));
    QTRY_VERIFY_WITH_TIMEOUT(host()->title().startsWith(u"▶ "), 30000);
    // Out of the way in the screen's corner, where windows centred by other
    // tests sharing this X server are least likely to cover the picture.
    QWidget *window = m_form->window();
    QRect corner(QPoint(), window->size());
    corner.moveBottomRight(window->screen()->availableGeometry().bottomRight());
    window->move(corner.topLeft());
    QTRY_COMPARE(window->geometry(), corner);
    const QPoint centre = kestrava::testing::centreOf(host(), "#player");
    QVERIFY(centre != QPoint(-1, -1));

    QVERIFY(kestrava::testing::doubleClickInPage(host(), centre));
    QTRY_VERIFY_WITH_TIMEOUT(host()->fullScreenWindow() && host()->fullScreenWindow()->isVisible(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(js("document.fullscreenElement && document.fullscreenElement.id").toString(),
                              QStringLiteral("player"), 15000);
    // One double-click, one switch: it stays full screen.
    QTest::qWait(500);
    QVERIFY(host()->fullScreenWindow());
    QCOMPARE(js("document.fullscreenElement && document.fullscreenElement.id").toString(), QStringLiteral("player"));

    // In full screen the picture fills the view; its centre is the view's centre.
    QWidget *page = host()->pageWidget();
    QTRY_COMPARE_WITH_TIMEOUT(page->window()->geometry(), page->screen()->geometry(), 15000);
    QVERIFY(kestrava::testing::doubleClickInPage(host(), page->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(host()->fullScreenWindow() == nullptr, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(js("document.fullscreenElement === null").toBool(), 15000);
    QTest::qWait(500);
    QCOMPARE(host()->fullScreenWindow(), nullptr);
    QVERIFY(host()->isAncestorOf(host()->pageWidget()));
}

void TestSitePages::pagesAskForNothingMissing()
{
    const int before = int(m_site.requests().size());
    for (const QString &path : QStringList{"/tv/full.html", "/tv/station/00001n.html", "/feedback/"})
        QVERIFY2(load(path, QSize(800, 600)), qPrintable(path));
    QVERIFY(m_site.waitForRequest("^/feedback/$", 10000, before));

    const QList<DemoSite::Request> asked = m_site.parsedRequests().mid(before);
    QVERIFY(!asked.isEmpty());
    for (const DemoSite::Request &request : asked)
        QVERIFY2(request.status < 400, qPrintable(request.path + " " + QString::number(request.status)));
    for (const char *asset : {"/tv/css/site.css", "/tv/js/station.js", "/tv/img/logo.svg", "/feedback/feedback.css"}) {
        QVERIFY2(std::any_of(asked.begin(), asked.end(), [&](const DemoSite::Request &r) { return r.path == asset; }),
                 asset);
    }
}

void TestSitePages::feedbackFormFitsTheFeedbackWindow()
{
    QVERIFY(load("/feedback/", QSize(feedbackWidth, feedbackHeight)));
    QTRY_COMPARE(js("window.innerWidth").toInt(), feedbackWidth);

    // Nothing wider than the window: no sideways scrolling.
    QVERIFY(js("document.documentElement.scrollWidth <= document.documentElement.clientWidth").toBool());
    // Every control is inside the window as it opens, without scrolling.
    for (const char *selector : {"#channel", "#description", "#contact", "button[type=submit]"}) {
        const QVariantList box = js(QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                                   "return [r.left, r.top, r.right, r.bottom];})()")
                                        .arg(QLatin1String(selector)))
                                     .toList();
        QCOMPARE(box.size(), 4);
        QVERIFY2(box.at(0).toDouble() >= 0 && box.at(1).toDouble() >= 0 && box.at(2).toDouble() <= feedbackWidth
                     && box.at(3).toDouble() <= feedbackHeight,
                 selector);
    }
    QCOMPARE(js("document.querySelector('form').method").toString(), QStringLiteral("post"));
    QCOMPARE(js("document.querySelector('form').enctype").toString(), QStringLiteral("application/x-www-form-urlencoded"));
}

void TestSitePages::feedbackFormDeliversAReport()
{
    QVERIFY(load("/feedback/", QSize(feedbackWidth, feedbackHeight)));
    QTRY_COMPARE(js("window.innerWidth").toInt(), feedbackWidth);
    const int before = int(m_site.reports().size());

    // A report left blank is stopped by the page itself.
    QVERIFY(js("document.querySelector('form').checkValidity()").toBool() == false);

    const int from = int(m_site.requests().size());
    QVERIFY(submitForm(QStringLiteral("document.getElementById('channel').value = '00005a NASA TV';"
                                      "document.getElementById('description').value = '画面卡住了\\n声音正常';"
                                      "document.getElementById('contact').value = '李女士';")));
    QVERIFY(m_site.waitForRequest("^/feedback/$", 10000, from));
    QVERIFY(sentReport(from));
    QVERIFY2(host()->title().contains(u"谢谢"), qPrintable(host()->title()));
    QVERIFY(js("document.documentElement.scrollWidth <= document.documentElement.clientWidth").toBool());

    const QStringList reports = m_site.reports();
    QCOMPARE(reports.size(), before + 1);
    const QJsonObject report = QJsonDocument::fromJson(reports.last().toUtf8()).object();
    QCOMPARE(report.value("channel").toString(), u"00005a NASA TV"_qs);
    QCOMPARE(report.value("description").toString(), u"画面卡住了\n声音正常"_qs);
    QCOMPARE(report.value("contact").toString(), u"李女士"_qs);
}

void TestSitePages::refusedReportNamesTheFieldInTheWindow()
{
    QVERIFY(load("/feedback/", QSize(feedbackWidth, feedbackHeight)));
    QTRY_COMPARE(js("window.innerWidth").toInt(), feedbackWidth);
    const QStringList before = m_site.reports();

    // Only spaces pass the page's own "required" check; the server refuses them.
    const int from = int(m_site.requests().size());
    QVERIFY(submitForm(QStringLiteral("document.getElementById('channel').value = 'ESPN';"
                                      "document.getElementById('description').value = '\\u3000  ';")));
    QVERIFY(m_site.waitForRequest("^/feedback/$", 10000, from));
    QVERIFY(sentReport(from));
    const QString text = js("document.body.innerText").toString();
    QVERIFY2(text.contains(u"故障描述") && text.contains(u"不能为空"), qPrintable(text));
    QVERIFY(js("document.documentElement.scrollWidth <= document.documentElement.clientWidth").toBool());
    QCOMPARE(m_site.reports(), before);
}

QTEST_MAIN(TestSitePages)
#include "tst_site_pages.moc"
