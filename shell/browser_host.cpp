#include "browser_host.h"

#include "browser_full_screen.h"
#include "browser_page.h"
#include "browser_view.h"
#include "controls.h"

#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#if defined(Q_OS_UNIX)
#include <signal.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace kestrava {

namespace {

// A load that has not ended this long after navigate() has the renderer
// checked; a renderer that leaves a trivial question unanswered for the
// second span counts as stuck. A live one answers within milliseconds, even
// on a busy machine.
constexpr int kQuietMs = 2000;
constexpr int kStuckAfterMs = 3000;

// Ends one of the web engine's helper processes outright.
void endProcess(qint64 pid)
{
    if (pid <= 0)
        return;
#if defined(Q_OS_UNIX)
    ::kill(pid_t(pid), SIGKILL);
#elif defined(Q_OS_WIN)
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#endif
}

} // namespace

BrowserHost::BrowserHost(WebBrowser& control, QWidget* parent) : QWidget(parent), m_control(&control)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

BrowserHost::~BrowserHost()
{
    discard();
}

QWebEngineView* BrowserHost::view() const
{
    return m_view;
}

QWidget* BrowserHost::fullScreenWindow() const
{
    return m_fullScreen;
}

void BrowserHost::navigate(const QUrl& address)
{
    if (!m_control)
        return;
    m_lastAddress = address;
    m_reloadedAfterCrash = false;
    if (!m_view) {
        m_pending = address;
        return;
    }
    m_view->load(address);
    watchForStuckRenderer();
}

void BrowserHost::start()
{
    if (m_view || !m_control)
        return;
    // A host wholly outside its window's client area (the splash window's)
    // keeps its view out of the window: the page loads all the same, and the
    // window is spared the switch to GPU drawing that a view inside it would
    // force, which would hold up its first frame.
    m_view = new BrowserView(seenInWindow() ? this : nullptr);
    m_view->setGeometry(rect());
    setFocusProxy(m_view);
    QWebEnginePage* page = m_view->page();
    connect(page, &QWebEnginePage::loadStarted, this, &BrowserHost::loadStarted);
    connect(page, &QWebEnginePage::loadFinished, this, &BrowserHost::loadFinished);
    connect(page, &QWebEnginePage::fullScreenRequested, this, &BrowserHost::fullScreenRequested);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &BrowserHost::rendererTerminated);
    m_view->browserPage()->beforeDialog = [this] { leaveFullScreen(); };
    if (m_view->parentWidget() == this)
        m_view->show();
    if (!m_pending.isEmpty())
        m_view->load(std::exchange(m_pending, QUrl()));
}

void BrowserHost::discard()
{
    m_control = nullptr;
    m_pending.clear();
    if (m_view) {
        m_view->page()->disconnect(this);
        m_view->disconnect(this);
        m_view->browserPage()->beforeDialog = nullptr;
        m_view->stop();
        BrowserView::dispose(std::exchange(m_view, nullptr));
    }
    // The full-screen window goes with the view it held.
    if (m_fullScreen) {
        m_fullScreen->hide();
        m_fullScreen->deleteLater();
        m_fullScreen = nullptr;
    }
}

bool BrowserHost::seenInWindow() const
{
    return parentWidget() && parentWidget()->rect().intersects(geometry());
}

// The view goes into the host and fills it as the host is now.
void BrowserHost::takeViewIn()
{
    m_view->setParent(this);
    m_view->setGeometry(rect());
    m_view->show();
}

// A host that comes into its window's view takes its view in.
void BrowserHost::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_view && !m_fullScreen && !m_view->parentWidget() && seenInWindow())
        takeViewIn();
}

void BrowserHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view && !m_fullScreen)
        m_view->setGeometry(rect());
}

// The engine can start a new load before it reports the end of the one it
// replaces; the events go out strictly in begin/complete pairs all the same.
void BrowserHost::loadStarted()
{
    if (m_inDownload && m_control)
        m_control->downloadComplete();
    m_inDownload = true;
    if (m_control)
        m_control->downloadBegin();
}

void BrowserHost::loadFinished()
{
    m_loadEnded = true;
    if (m_inDownload) {
        m_inDownload = false;
        if (m_control)
            m_control->downloadComplete();
    }
    if (m_rendererDied)
        recoverRenderer();
}

// ------------------------------------------------------------- full screen

void BrowserHost::fullScreenRequested(QWebEngineFullScreenRequest request)
{
    request.accept();
    if (request.toggleOn())
        enterFullScreen();
    else
        leaveFullScreen();
}

void BrowserHost::enterFullScreen()
{
    if (m_fullScreen || !m_view)
        return;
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
void BrowserHost::leaveFullScreen()
{
    if (!m_fullScreen)
        return;
    BrowserFullScreen* fullScreen = std::exchange(m_fullScreen, nullptr);
    if (m_view)
        takeViewIn();
    fullScreen->hide();
    // Esc reaches here from inside the full-screen window's own event.
    fullScreen->deleteLater();
    if (window()->isVisible() && !window()->isMinimized()) {
        window()->activateWindow();
        if (m_view)
            m_view->setFocus(Qt::OtherFocusReason);
    }
}

// ---------------------------------------------------------- renderer crash

// A load asked for just as the renderer died can be lost: the engine sends
// the request, then reports the load failed (or even finished) and leaves
// the view blank. Whether that happened is known once the load under way has
// ended; with none under way, it is known now.
void BrowserHost::rendererTerminated()
{
    leaveFullScreen();
    m_rendererDied = true;
    if (!m_inDownload && !m_view->page()->isLoading())
        QTimer::singleShot(0, this, [this] {
            if (m_rendererDied)
                recoverRenderer();
        });
}

void BrowserHost::recoverRenderer()
{
    m_rendererDied = false;
    // A new renderer has taken the page over: the load went through.
    if (!m_view || m_view->page()->renderProcessPid() > 0)
        return;
    if (m_reloadedAfterCrash || m_lastAddress.isEmpty())
        return;
    m_reloadedAfterCrash = true;
    m_view->load(m_lastAddress);
}

// A page whose script never returns holds its renderer, and a load that
// would replace the page in that same renderer then never arrives. So when a
// navigate() has not ended after a while, the renderer is asked a trivial
// question; if it has not answered it some time later, the load still has
// not ended and the same renderer is still in place, it is stuck: it is
// ended, and the crash recovery above loads the address again in a new one.
void BrowserHost::watchForStuckRenderer()
{
    const int navigation = ++m_navigation;
    m_rendererAnswered = false;
    m_loadEnded = false;
    QTimer::singleShot(kQuietMs, this, [this, navigation] {
        if (navigation != m_navigation || m_loadEnded || !m_view)
            return;
        QWebEnginePage* page = m_view->page();
        const qint64 pid = page->renderProcessPid();
        if (pid <= 0)
            return;
        QPointer<BrowserHost> self(this);
        page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self, navigation](const QVariant&) {
            if (self && self->m_navigation == navigation)
                self->m_rendererAnswered = true;
        });
        QTimer::singleShot(kStuckAfterMs, this, [this, navigation, pid] {
            if (navigation != m_navigation || m_rendererAnswered || m_loadEnded || !m_view)
                return;
            if (m_view->page()->renderProcessPid() == pid)
                endProcess(pid);
        });
    });
}

} // namespace kestrava
