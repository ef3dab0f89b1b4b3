#include "qt_browser_host.h"

#include "browser_full_screen.h"
#include "browser_platform.h"
#include "qt_browser_page.h"
#include "qt_browser_view.h"
#include "platform.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace kestrava {

namespace {

// A window that has been shown but not drawn this long starts its view all
// the same.
constexpr int kStartUndrawnAfterMs = 500;
// However the new page is doing, it is shown after this long.
constexpr int kShowAnywayMs = 3000;
// Back from full screen, how often the still over the page's place asks
// whether the page has drawn itself there again, and how often at most.
constexpr int kCoverCheckMs = 40;
constexpr int kCoverChecksAtMost = 150;
// A page that has loaded but draws only its background is shown after this.
constexpr int kBlankGraceMs = 300;
// The spare page for the next address is made once the new page has had
// this long to settle.
constexpr int kSpareAfterMs = 1000;
// The spare page leaves its warm-up page once that has drawn, or after this
// long however it is doing.
constexpr int kWarmUpAtMostMs = 1500;

const QUrl& blankPage()
{
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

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

} // namespace

BrowserHost* BrowserHost::create(QWidget* parent)
{
    return new QtBrowserHost(parent);
}

QString BrowserHost::engineName()
{
    return QStringLiteral("qtwebengine");
}

void BrowserHost::prepareApplication()
{
    // Qt WebEngine draws through a GL context shared with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString BrowserHost::unusableBecause()
{
    return {};
}

QString BrowserHost::requiredPlatform()
{
    return {};
}

void BrowserHost::prepareWindow(QWidget* window)
{
    // A GPU-rendered child present from the start makes Qt create the window
    // ready for them; without it Qt replaces the window's native window when
    // the first page view arrives: the window vanishes for a moment and comes
    // back, and whatever was set on the old native window is lost. It has to
    // be shown to count (a hidden one is ignored), so it is one pixel, placed
    // outside the window.
    auto* marker = new QOpenGLWidget(window);
    marker->setObjectName(QStringLiteral("pageViewReady"));
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setGeometry(-10, -10, 1, 1);
}

QtBrowserHost::QtBrowserHost(QWidget* parent) : BrowserHost(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QtBrowserHost::~QtBrowserHost()
{
    discard();
}

QWebEngineView* QtBrowserHost::view() const
{
    return m_view;
}

QWidget* QtBrowserHost::fullScreenWindow() const
{
    return m_fullScreen;
}

QUrl QtBrowserHost::url() const
{
    return m_view ? m_view->url() : QUrl();
}

QString QtBrowserHost::title() const
{
    return m_view ? m_view->title() : QString();
}

void QtBrowserHost::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (!m_view) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(QVariant()); });
        return;
    }
    m_view->page()->runJavaScript(script, [done = std::move(done)](const QVariant& value) { done(value); });
}

qint64 QtBrowserHost::pageProcessId() const
{
    return m_view ? m_view->page()->renderProcessPid() : 0;
}

QWidget* QtBrowserHost::pageWidget() const
{
    return m_view;
}

BrowserNotice* QtBrowserHost::notice() const
{
    return m_view ? m_view->notice() : nullptr;
}

void QtBrowserHost::navigate(const QUrl& address)
{
    if (m_discarded)
        return;
    m_lastAddress = address;
    m_reloadedAfterCrash = false;
    ++m_navigation;
    // The address a window asks for while it loads, before it is shown, is
    // its opening page.
    if (!window()->isVisible() && m_homeAddress.isEmpty())
        m_homeAddress = address;
    if (!m_view) {
        m_pending = address;
        return;
    }
    leaveFullScreen();
    // The user has moved on: the page being left no longer keeps the screen
    // awake; the new one does once it is shown, if it plays.
    setShownPagePlaying(false);
    if (m_viewUnused && !m_incoming) {
        m_viewUnused = false;
        m_view->browserPage()->loadSiteAddress(address);
        return;
    }
    openIncoming(address);
    // The old page is asked whether its renderer answers once the new page
    // has started loading: the question costs the interface thread a moment,
    // and the request for the address goes out first.
    m_watchOldPage = true;
}

void QtBrowserHost::start()
{
    if (m_view || m_discarded)
        return;
    m_view = createView();
    setFocusProxy(m_view);
    watchWindow();
    m_viewUnused = m_pending.isEmpty();
    if (!m_pending.isEmpty())
        m_view->browserPage()->loadSiteAddress(std::exchange(m_pending, QUrl()));
}

// A window drawn at once starts the view from its first frame; one that is
// shown but never drawn (mapped under another window or a screen lock)
// starts it a moment later all the same.
void QtBrowserHost::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_view && !m_discarded)
        QTimer::singleShot(kStartUndrawnAfterMs, this, [this] { start(); });
}

void QtBrowserHost::discard()
{
    m_discarded = true;
    stopKeepingScreenAwake();
    m_pending.clear();
    // The pages go with their renderers, whatever their scripts are doing.
    for (BrowserView* view :
         {std::exchange(m_spare, nullptr), std::exchange(m_incoming, nullptr), std::exchange(m_view, nullptr)}) {
        if (!view)
            continue;
        view->page()->disconnect(this);
        view->disconnect(this);
        view->browserPage()->beforeDialog = nullptr;
        endRendererOf(view);
        delete view;
    }
    for (auto& view : std::exchange(m_retired, {}))
        delete view.data();
    // The full-screen window goes with the view it held.
    if (m_fullScreen) {
        m_fullScreen->hide();
        m_fullScreen->deleteLater();
        m_fullScreen = nullptr;
    }
}

// A host wholly outside its window's client area (the splash window's) keeps
// its views out of the window: the page loads all the same, and the window
// is spared the switch to GPU drawing that a view inside it would force,
// which would hold up its first frame.
BrowserView* QtBrowserHost::createView(bool shown)
{
    auto* view = new BrowserView(seenInWindow() ? this : nullptr);
    view->setGeometry(rect());
    // A page not shown yet takes neither the keyboard nor the mouse.
    view->setEnabled(shown);
    QWebEnginePage* page = view->page();
    if (shown)
        connectLoads(view);
    connect(page, &QWebEnginePage::fullScreenRequested, this,
            [this, view](QWebEngineFullScreenRequest request) { fullScreenRequested(view, std::move(request)); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, view] { rendererTerminated(view); });
    view->browserPage()->beforeDialog = [this, view] {
        if (view == m_view)
            leaveFullScreen();
    };
    view->browserPage()->onPlaying = [this, view](bool playing) {
        if (view == m_view)
            setShownPagePlaying(playing);
    };
    view->onContextMenu = [this](const QStringList& offered) {
        if (contextMenuShown)
            contextMenuShown(offered);
    };
    if (shown && view->parentWidget() == this)
        view->show();
    return view;
}

// The control's events follow the page of the last address.
void QtBrowserHost::connectLoads(BrowserView* view)
{
    QWebEnginePage* page = view->page();
    connect(page, &QWebEnginePage::loadStarted, this, &QtBrowserHost::loadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, [this, view] { loadFinished(view); });
    connect(page, &QWebEnginePage::loadProgress, this, [this, view](int progress) {
        if (view == m_incoming && progress > 10 && !m_incomingCommitted) {
            m_incomingCommitted = true;
            drawIncoming();
        }
    });
    // The page on its way shows nothing but blank until the new document
    // draws: its first frame with anything on it is the new page's.
    view->onSurfacePainted = [this, view] {
        if (view == m_incoming && !looksBlank(view->grab().toImage()))
            showIncoming();
    };
}

// The page on its way has its document: it is put on the screen beneath the
// page shown, where it draws its first frames unseen. Not before: putting a
// view on the screen costs the interface thread a while, and the request
// for the address goes out first.
void QtBrowserHost::drawIncoming()
{
    if (!m_incoming || m_incoming->isVisible())
        return;
    if (m_view->parentWidget() == this)
        putBeneathShown(m_incoming);
}

// On the screen, filling the host, beneath the page shown: the view draws
// unseen until it takes the shown page's place.
void QtBrowserHost::putBeneathShown(BrowserView* view)
{
    view->setParent(this);
    view->setGeometry(rect());
    view->stackUnder(m_view);
    view->show();
}

// Started now, the spare page costs the next address nothing but the load
// itself. Its renderer is warmed up first on the window's opening page (the
// address the window asked for while it loaded, before it was shown: the
// channel site's landing page): a renderer that has never drawn the site's
// pages shows blank frames for a good while after the next page has loaded
// (its styles, fonts and pictures are taken up afresh), where one that has
// drawn them shows the next page at once. Once the opening page has drawn,
// the spare goes on to a blank page in the same renderer (the next address
// is on the same site, and a navigation within a site keeps its renderer),
// so that its first frame with anything on it is the next page's. The
// warm-up is the spare's own business: the control hears nothing of it,
// and it is never heard. Without an opening page (or `warmUp` false) the
// spare only starts its renderer.
void QtBrowserHost::prepareSpare(bool warmUp)
{
    if (m_spare || !m_view || m_discarded || m_incoming)
        return;
    BrowserView* spare = createView(false);
    m_spare = spare;
    // On the screen beneath the page shown: it draws the warm-up page, and
    // later the next page's first frames the moment they come.
    if (m_view->parentWidget() == this && !m_fullScreen)
        putBeneathShown(spare);
    if (!warmUp || m_homeAddress.isEmpty()) {
        spare->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld);
        m_spareState = SpareState::Ready;
        return;
    }
    m_spareState = SpareState::WarmingUp;
    spare->page()->setAudioMuted(true);
    connect(spare->page(), &QWebEnginePage::loadingChanged, this, [this, spare](const QWebEngineLoadingInfo& load) {
        if (spare == m_spare && m_spareState == SpareState::LeavingWarmUp && load.url() == blankPage()
            && load.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_spareState = SpareState::Ready;
    });
    spare->browserPage()->loadSiteAddress(m_homeAddress);
    spare->onSurfacePainted = [this, spare] {
        if (spare == m_spare && !looksBlank(spare->grab().toImage()))
            leaveWarmUp(spare);
    };
    QTimer::singleShot(kWarmUpAtMostMs, spare, [this, spare] { leaveWarmUp(spare); });
    // A warm-up page that holds on to its renderer (a script that never
    // returns) does not let the spare go on: it is replaced by one that only
    // starts its renderer.
    QTimer::singleShot(2 * kWarmUpAtMostMs, spare, [this, spare] {
        if (spare != m_spare || m_spareState == SpareState::Ready)
            return;
        retire(std::exchange(m_spare, nullptr), true);
        prepareSpare(false);
    });
}

void QtBrowserHost::leaveWarmUp(BrowserView* spare)
{
    if (spare != m_spare || m_spareState != SpareState::WarmingUp)
        return;
    m_spareState = SpareState::LeavingWarmUp;
    spare->onSurfacePainted = nullptr;
    spare->page()->load(blankPage());
}

// The view goes into the host and fills it as the host is now.
void QtBrowserHost::takeViewIn(BrowserView* view)
{
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

// A host that comes into its window's view takes its views in.
void QtBrowserHost::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!m_view || m_fullScreen || m_view->parentWidget() || !seenInWindow())
        return;
    takeViewIn(m_view);
    if (m_incoming) {
        takeViewIn(m_incoming);
        m_incoming->stackUnder(m_view);
    }
}

void QtBrowserHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view && !m_fullScreen)
        m_view->setGeometry(rect());
    // The spare page keeps its size until it is needed: resizing it with
    // every step of a slide would cost the slide as much again.
    if (m_incoming && m_incoming->parentWidget() == this)
        m_incoming->setGeometry(rect());
    if (m_cover)
        m_cover->setGeometry(rect());
}

// ------------------------------------------------------------ new addresses

// The address loads in a new page beneath the one shown, which keeps the
// screen until the new one can take its place. The shown page's own loads
// are no longer reported: the control's events follow the last address.
void QtBrowserHost::openIncoming(const QUrl& address)
{
    if (m_incoming)
        retire(std::exchange(m_incoming, nullptr), false);
    disconnect(m_view->page(), &QWebEnginePage::loadStarted, this, nullptr);
    disconnect(m_view->page(), &QWebEnginePage::loadFinished, this, nullptr);
    disconnect(m_view->page(), &QWebEnginePage::loadProgress, this, nullptr);
    m_view->onSurfacePainted = nullptr;
    m_incomingCommitted = false;
    // A spare still warming up would show its warm-up page as the new page's,
    // and report its load: it goes, and a new page is made.
    if (m_spare && m_spareState != SpareState::Ready)
        retire(std::exchange(m_spare, nullptr), true);
    if (m_spare) {
        m_incoming = std::exchange(m_spare, nullptr);
        disconnect(m_incoming->page(), &QWebEnginePage::loadingChanged, this, nullptr);
        m_incoming->page()->setAudioMuted(false);
        if (m_incoming->parentWidget() == this)
            m_incoming->setGeometry(rect());
    } else {
        m_incoming = createView(false);
    }
    connectLoads(m_incoming);
    m_incoming->browserPage()->loadSiteAddress(address);
    const int navigation = m_navigation;
    QTimer::singleShot(kShowAnywayMs, this, [this, navigation] {
        if (navigation == m_navigation && m_incoming)
            showIncoming();
    });
}

// The new page takes the old one's place; the old one goes, and with it its
// renderer (ended at once if it was holding on).
void QtBrowserHost::showIncoming()
{
    if (!m_incoming)
        return;
    leaveFullScreen();
    drawIncoming();
    BrowserView* old = std::exchange(m_view, std::exchange(m_incoming, nullptr));
    // The new page may have started its video while it was on its way.
    setShownPagePlaying(m_view->browserPage()->playing());
    m_view->setEnabled(true);
    const bool hadFocus = old->isAncestorOf(QApplication::focusWidget()) || old->hasFocus();
    if (old->parentWidget() == this)
        m_view->raise();
    setFocusProxy(m_view);
    if (hadFocus)
        m_view->setFocus(Qt::OtherFocusReason);
    retire(old, true);
    QTimer::singleShot(kSpareAfterMs, this, [this] { prepareSpare(true); });
}

void QtBrowserHost::retire(BrowserView* view, bool endRenderer)
{
    view->page()->disconnect(this);
    view->browserPage()->beforeDialog = nullptr;
    view->hide();
    view->page()->setAudioMuted(true);
    if (endRenderer)
        endRendererOf(view);
    m_retired.emplace_back(view);
    QTimer::singleShot(0, this, &QtBrowserHost::deleteRetired);
}

void QtBrowserHost::deleteRetired()
{
    for (auto& view : std::exchange(m_retired, {}))
        delete view.data();
}

void QtBrowserHost::tellLoadEnded()
{
    if (!m_discarded && loadEnded)
        loadEnded();
}

// The engine can start a new load before it reports the end of the one it
// replaces; the events go out strictly in begin/complete pairs all the same.
void QtBrowserHost::loadStarted()
{
    if (std::exchange(m_watchOldPage, false) && m_view && m_incoming)
        watchOldPage();
    if (m_inDownload)
        tellLoadEnded();
    m_inDownload = true;
    if (!m_discarded && loadBegun)
        loadBegun();
}

void QtBrowserHost::loadFinished(BrowserView* view)
{
    if (m_inDownload) {
        m_inDownload = false;
        tellLoadEnded();
    }
    // A page that has loaded is shown with its first frame, or a moment
    // later should it draw nothing but its background; one kept out of its
    // window (the splash's) at once.
    if (view == m_incoming) {
        if (!view->isVisible() || !looksBlank(view->grab().toImage()))
            showIncoming();
        else
            QTimer::singleShot(kBlankGraceMs, this, [this, view] {
                if (view == m_incoming)
                    showIncoming();
            });
    }
}

// ------------------------------------------------------------- full screen

// Only the page shown may take the screen.
void QtBrowserHost::fullScreenRequested(BrowserView* view, QWebEngineFullScreenRequest request)
{
    if (view != m_view) {
        request.reject();
        return;
    }
    request.accept();
    if (request.toggleOn())
        enterFullScreen();
    else
        leaveFullScreen();
}

void QtBrowserHost::enterFullScreen()
{
    if (m_fullScreen || !m_view)
        return;
    delete m_cover.data();
    m_beforeFullScreen = QPixmap();
    // Uncovered again, the window shows at once as it was.
    platform::keepContentsWhileCovered(window());
    if (QScreen* screen = window()->screen(); screen && isVisible()) {
        const QPoint at = mapTo(window(), QPoint());
        m_beforeFullScreen = screen->grabWindow(window()->winId(), at.x(), at.y(), width(), height());
    }
    // The view's place shows the page as it was until it comes back.
    coverPlace();
    m_fullScreen = new BrowserFullScreen(m_view, this, window()->windowTitle());
    // Esc brings the view back at once, whether or not the page answers.
    m_fullScreen->onLeaveRequested = [this] {
        if (m_view)
            m_view->page()->triggerAction(QWebEnginePage::ExitFullScreen);
        leaveFullScreen();
    };
}

// The view goes back into the host and fills it as it is now: the host may
// have been moved or resized (a slide) while the page was full screen. The
// program's window itself was never touched.
void QtBrowserHost::leaveFullScreen()
{
    if (!m_fullScreen)
        return;
    BrowserFullScreen* fullScreen = std::exchange(m_fullScreen, nullptr);
    if (m_view) {
        takeViewIn(m_view);
        if (m_incoming)
            m_incoming->stackUnder(m_view);
        coverUntilDrawn();
    }
    fullScreen->hide();
    // Esc reaches here from inside the full-screen window's own event.
    fullScreen->deleteLater();
    if (window()->isVisible() && !window()->isMinimized()) {
        window()->activateWindow();
        if (m_view)
            m_view->setFocus(Qt::OtherFocusReason);
    }
}

// The page leaves full screen a moment after its view is back, and draws
// itself at its old size a few frames later: until then, the page as it was
// before full screen. The page's frames are counted in a world of the
// program's own, which the page's scripts cannot reach.
void QtBrowserHost::coverUntilDrawn()
{
    if (m_beforeFullScreen.isNull() || !m_view)
        return;
    coverPlace();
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
    m_coverChecks = 0;
    checkCover(m_view);
}

void QtBrowserHost::coverPlace()
{
    if (m_beforeFullScreen.isNull())
        return;
    if (!m_cover)
        m_cover = new StillCover(this, m_beforeFullScreen, false, false);
    m_cover->setGeometry(rect());
    m_cover->show();
    m_cover->raise();
}

void QtBrowserHost::checkCover(BrowserView* view)
{
    if (!m_cover)
        return;
    if (view != m_view || m_fullScreen || ++m_coverChecks > kCoverChecksAtMost) {
        delete m_cover.data();
        return;
    }
    QTimer::singleShot(kCoverCheckMs, this, [this, view = QPointer<BrowserView>(view)] {
        if (!view || view != m_view || !m_cover) {
            delete m_cover.data();
            return;
        }
        // The answer may come as the page goes, with the host.
        view->page()->runJavaScript(QStringLiteral("window.kestravaBack === true"), QWebEngineScript::ApplicationWorld,
                                    [self = QPointer<QtBrowserHost>(this), view](const QVariant& back) {
                                        if (!self)
                                            return;
                                        if (back.toBool() && view == self->m_view)
                                            delete self->m_cover.data();
                                        else
                                            self->checkCover(view);
                                    });
    });
}

} // namespace kestrava
