#include "qt_page.h"

#include "browser_platform.h"
#include "qt_browser_page.h"
#include "qt_browser_view.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineScript>

namespace kestrava {

namespace {

// A page that has loaded but draws only its background is shown after this.
constexpr int kBlankGraceMs = 300;

// One colour nearly everywhere: a view with nothing of its page drawn yet.
bool looksBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    QHash<QRgb, int> colours;
    int samples = 0, commonest = 0;
    for (int y = 2; y < image.height(); y += 8)
        for (int x = 2; x < image.width(); x += 8, ++samples)
            commonest = std::max(commonest, ++colours[image.pixel(x, y) & 0xf0f0f0]);
    return commonest * 100 >= samples * 97;
}

// Whether a renderer serves a page other than `page` anywhere in the program.
bool rendererShared(qint64 pid, const QWebEnginePage* page)
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* view = qobject_cast<QWebEngineView*>(widget))
            if (view->page() != page && view->page()->renderProcessPid() == pid)
                return true;
    return false;
}

} // namespace

QtPage::QtPage(QWidget* parent) : m_view(new BrowserView(parent)), m_relay(new QObject(m_view))
{
    QWebEnginePage* page = m_view->page();
    QObject::connect(page, &QWebEnginePage::loadStarted, m_relay, [this] {
        m_committed = false;
        if (onLoadStarted)
            onLoadStarted();
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, m_relay, [this] {
        if (onLoadFinished)
            onLoadFinished();
    });
    QObject::connect(page, &QWebEnginePage::loadProgress, m_relay, [this](int progress) {
        if (progress > 10 && !std::exchange(m_committed, true) && onLoadCommitted)
            onLoadCommitted();
    });
    QObject::connect(page, &QWebEnginePage::fullScreenRequested, m_relay, [this](QWebEngineFullScreenRequest request) {
        if (onFullScreen && onFullScreen(request.toggleOn()))
            request.accept();
        else
            request.reject();
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, m_relay, [this] {
        if (onProcessEnded)
            onProcessEnded(Ended::Crashed);
    });
    m_view->browserPage()->beforeDialog = [this] {
        if (beforeDialog)
            beforeDialog();
    };
    m_view->browserPage()->onPlaying = [this](bool playing) {
        if (onPlaying)
            onPlaying(playing);
    };
    m_view->onContextMenu = [this](const QStringList& offered) {
        if (onContextMenu)
            onContextMenu(offered);
    };
}

QtPage::~QtPage()
{
    delete m_view.data();
}

QWidget* QtPage::widget()
{
    return m_view;
}

void QtPage::loadSiteAddress(const QUrl& address)
{
    m_view->browserPage()->loadSiteAddress(address);
}

void QtPage::loadBlank()
{
    m_view->page()->load(QUrl(QStringLiteral("about:blank")));
}

// A trivial script starts the renderer, which is then ready at once.
bool QtPage::startBlank()
{
    m_view->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld);
    return true;
}

void QtPage::setUnseen(bool unseen)
{
    m_view->page()->setAudioMuted(unseen);
}

// The page's surface has been painted with more than one colour.
void QtPage::whenDrawn(std::function<void()> done)
{
    BrowserView* view = m_view;
    view->onSurfacePainted = [view, done = std::move(done)] {
        if (looksBlank(view->grab().toImage()))
            return;
        auto call = done;
        view->onSurfacePainted = nullptr;
        call();
    };
}

// A page that has loaded is shown with its first frame, or a moment later
// should it draw nothing but its background.
void QtPage::whenLoadedShowable(std::function<void()> show)
{
    if (!looksBlank(m_view->grab().toImage())) {
        show();
        return;
    }
    QTimer::singleShot(kBlankGraceMs, m_view, std::move(show));
}

void QtPage::finishWarmUp(std::function<void()> done)
{
    m_view->onSurfacePainted = nullptr;
    done();
}

// A renderer stuck in a script does not answer.
bool QtPage::ping(std::function<void()> answered)
{
    if (m_view->page()->renderProcessPid() <= 0)
        return false;
    m_view->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                  [answered = std::move(answered)](const QVariant&) { answered(); });
    return true;
}

void QtPage::stackBeneath(QWidget* shown)
{
    m_view->stackUnder(shown);
}

QUrl QtPage::url() const
{
    return m_view->url();
}

QString QtPage::title() const
{
    return m_view->title();
}

void QtPage::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    m_view->page()->runJavaScript(script, [done = std::move(done)](const QVariant& value) { done(value); });
}

qint64 QtPage::processId()
{
    return m_view->page()->renderProcessPid();
}

BrowserNotice* QtPage::notice() const
{
    return m_view->notice();
}

bool QtPage::playing() const
{
    return m_view->browserPage()->playing();
}

void QtPage::leaveFullScreen()
{
    m_view->page()->triggerAction(QWebEnginePage::ExitFullScreen);
}

namespace {

// How often the page is asked whether it is back from full screen, and how
// often at most.
constexpr int kBackAskedEveryMs = 40;
constexpr int kBackAskedAtMost = 150;

} // namespace

// The page's frames are counted in a world of the program's own, which the
// page's scripts cannot reach: six once its document is out of full screen.
void QtPage::whenOutOfFullScreen(std::function<void()> done)
{
    if (m_ended || !m_view)
        return;
    static const QString kCount = QStringLiteral(
        "(() => {"
        "  window.kestravaBack = false;"
        "  const count = () => {"
        "    let frames = 0;"
        "    const frame = () => { if (++frames >= 6) window.kestravaBack = true; else requestAnimationFrame(frame); };"
        "    requestAnimationFrame(frame);"
        "  };"
        "  if (!document.fullscreenElement) return count();"
        "  document.addEventListener('fullscreenchange', function changed() {"
        "    if (document.fullscreenElement) return;"
        "    document.removeEventListener('fullscreenchange', changed);"
        "    count();"
        "  });"
        "})()");
    m_view->page()->runJavaScript(kCount, QWebEngineScript::ApplicationWorld);
    askWhetherBack(std::move(done), 0);
}

void QtPage::askWhetherBack(std::function<void()> done, int asked)
{
    if (!m_relay)
        return;
    QTimer::singleShot(kBackAskedEveryMs, m_relay.data(), [this, done = std::move(done), asked]() mutable {
        if (m_ended || !m_view)
            return;
        if (asked >= kBackAskedAtMost) {
            done();
            return;
        }
        // The answer may come as the page goes.
        m_view->page()->runJavaScript(QStringLiteral("window.kestravaBack === true"), QWebEngineScript::ApplicationWorld,
                                      [relay = m_relay, this, done = std::move(done), asked](const QVariant& back) mutable {
                                          if (!relay || m_ended)
                                              return;
                                          if (back.toBool())
                                              done();
                                          else
                                              askWhetherBack(std::move(done), asked + 1);
                                      });
    });
}

void QtPage::showGone()
{
    m_view->showGone();
}

void QtPage::end(bool endProcess)
{
    if (std::exchange(m_ended, true))
        return;
    delete m_relay.data();
    onLoadStarted = onLoadCommitted = onLoadFinished = nullptr;
    onFullScreen = nullptr;
    onProcessEnded = nullptr;
    beforeDialog = nullptr;
    onContextMenu = nullptr;
    onPlaying = nullptr;
    m_view->browserPage()->beforeDialog = nullptr;
    m_view->onSurfacePainted = nullptr;
    m_view->page()->setAudioMuted(true);
    if (endProcess)
        endRenderer();
}

// Ends the renderer of a page that is going, unless another page of the
// program has it too.
void QtPage::endRenderer()
{
    const qint64 pid = m_view->page()->renderProcessPid();
    if (pid > 0 && !rendererShared(pid, m_view->page()))
        platform::endProcess(pid);
}

} // namespace kestrava
