// The demo site's pages in the real web engine, served by the real server: the
// channel page plays its clip and says so, a double-click on the picture
// switches full screen, and the fault-report form fits the viewer's small
// feedback window and really delivers a report.

#include "demo_site.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace {

// The feedback window's browser: 7815 x 3495 twips at 15 twips a pixel.
constexpr int feedbackWidth = 521;
constexpr int feedbackHeight = 233;

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    std::optional<QVariant> result;
    page->runJavaScript(script, [&result](const QVariant &value) { result = value; });
    QDeadlineTimer deadline(15000);
    while (!result && !deadline.hasExpired())
        QTest::qWait(10);
    return result.value_or(QVariant());
}

// A real double-click from the X server, as a user's would arrive: the web
// engine counts clicks itself from real input, which synthesised Qt events do
// not reproduce.  The window is raised first so that the click lands on it.
bool doubleClick(QWidget *surface, const QPoint &position)
{
    surface->window()->raise();
    surface->window()->activateWindow();
    QCoreApplication::processEvents();
    const QPoint global = surface->mapToGlobal(position);
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                                          "click", "--repeat", "2", "--delay", "80", "1"});
    return status == 0;
}

} // namespace

class TestSitePages : public QObject
{
    Q_OBJECT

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
    QVariant js(const QString &script) { return evaluate(m_view->page(), script); }

    DemoSite m_site;
    std::unique_ptr<QWebEngineView> m_view;
};

void TestSitePages::initTestCase()
{
    QVERIFY(m_site.start());
}

void TestSitePages::init()
{
    m_view = std::make_unique<QWebEngineView>();
}

void TestSitePages::cleanup()
{
    m_view.reset();
}

bool TestSitePages::load(const QString &path, const QSize &size)
{
    m_view->resize(size);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return false;
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    m_view->load(m_site.url(path));
    if (!finished.wait(30000))
        return false;
    return finished.last().at(0).toBool();
}

void TestSitePages::landingPageListsTheChannelsWithoutVideo()
{
    QVERIFY(load("/tv/full.html", QSize(800, 600)));
    QCOMPARE(js("document.querySelectorAll('video').length").toInt(), 0);
    QCOMPARE(js("document.querySelectorAll('a[href^=\"/tv/station/\"]').length").toInt(), 26);
    QCOMPARE(js("document.characterSet").toString(), QStringLiteral("UTF-8"));
    QVERIFY(m_view->title().contains(u"网络电视"));
}

void TestSitePages::channelPagePlaysAndTellsTheSite()
{
    const int before = int(m_site.requests().size());
    QVERIFY(load("/tv/station/00005a.html", QSize(640, 480)));

    QTRY_VERIFY_WITH_TIMEOUT(m_view->title().startsWith(u"▶ NASA TV"), 30000);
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

void TestSitePages::doubleClickOnThePictureTogglesFullScreen()
{
    // The viewer grants full screen to its pages; so does this stand-in host.
    m_view->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    QList<bool> requests;
    connect(m_view->page(), &QWebEnginePage::fullScreenRequested, this, [&requests](QWebEngineFullScreenRequest request) {
        requests << request.toggleOn();
        request.accept();
    });

    // Out of the way in the screen's corner, where windows centred by other
    // tests sharing this X server are least likely to cover the picture.
    const QSize size(480, 320);
    m_view->move(QGuiApplication::primaryScreen()->availableGeometry().bottomRight() - QPoint(size.width(), size.height()));
    QVERIFY(load("/tv/station/10011m.html", size));
    QTRY_VERIFY_WITH_TIMEOUT(m_view->title().startsWith(u"▶ "), 30000);
    const QVariantList box =
        js("(function(){var r=document.getElementById('player').getBoundingClientRect();"
           "return [r.left + r.width / 2, r.top + r.height / 2];})()")
            .toList();
    QCOMPARE(box.size(), 2);
    const QPoint centre(box.at(0).toInt(), box.at(1).toInt());
    QWidget *surface = m_view->focusProxy();
    QVERIFY(surface);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: the double-click is real input from xdotool");

    QVERIFY(doubleClick(surface, centre));
    QTRY_COMPARE_WITH_TIMEOUT(requests, QList<bool>{true}, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(js("document.fullscreenElement && document.fullscreenElement.id").toString(),
                              QStringLiteral("player"), 15000);

    // In full screen the picture fills the view; its centre is the view's centre.
    surface = m_view->focusProxy();
    QVERIFY(doubleClick(surface, surface->rect().center()));
    QTRY_COMPARE_WITH_TIMEOUT(requests, (QList<bool>{true, false}), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(js("document.fullscreenElement === null").toBool(), 15000);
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
    QCOMPARE(js("window.innerWidth").toInt(), feedbackWidth);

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
    const int before = int(m_site.reports().size());

    // A report left blank is stopped by the page itself.
    QVERIFY(js("document.querySelector('form').checkValidity()").toBool() == false);

    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    js(QStringLiteral("document.getElementById('channel').value = '00005a NASA TV';"
                      "document.getElementById('description').value = '画面卡住了\\n声音正常';"
                      "document.getElementById('contact').value = '李女士';"
                      "document.querySelector('button[type=submit]').click(); true"));
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.last().at(0).toBool());
    QVERIFY(m_view->title().contains(u"谢谢"));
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
    const QStringList before = m_site.reports();

    // Only spaces pass the page's own "required" check; the server refuses them.
    QSignalSpy finished(m_view.get(), &QWebEngineView::loadFinished);
    js(QStringLiteral("document.getElementById('channel').value = 'ESPN';"
                      "document.getElementById('description').value = '\\u3000  ';"
                      "document.querySelector('button[type=submit]').click(); true"));
    QVERIFY(finished.wait(30000));
    const QString text = js("document.body.innerText").toString();
    QVERIFY2(text.contains(u"故障描述") && text.contains(u"不能为空"), qPrintable(text));
    QVERIFY(js("document.documentElement.scrollWidth <= document.documentElement.clientWidth").toBool());
    QCOMPARE(m_site.reports(), before);
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSitePages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_site_pages.moc"
