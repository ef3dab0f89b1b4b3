#include "webkit_browser_host.h"

#include "webkit_engine.h"
#include "webkit_page.h"

#include "browser_full_screen.h"
#include "browser_notice.h"
#include "browser_platform.h"
#include "platform.h"
#include "site_rules.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace kestrava {

namespace {

// However the new page is doing, it is shown after this long.
constexpr int kShowAnywayMs = 3000;
// How often a still over a page looks whether the page is drawn whole, and
// how long it stays at most.
constexpr int kCoverCheckMs = 40;
constexpr int kCoverMostMs = 6000;

// The page being replaced is asked a trivial question when the next address
// is sent; one that has not answered after this long is holding on (a
// script that never returns) and is ended, and the new page shown at once.
constexpr int kLetGoMs = 500;
// The page for the next address is made once the new page has had this
// long to settle.
constexpr int kSpareAfterMs = 1000;
// The spare page leaves its warm-up page once that has drawn, or after this
// long however it is doing; one still not ready after twice as long (a
// warm-up page whose script holds on) is replaced by one that does not warm
// up.
constexpr int kWarmUpAtMostMs = 1500;

const QUrl& blankPage()
{
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

} // namespace

WebKitBrowserHost::WebKitBrowserHost(QWidget* parent) : BrowserHost(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

WebKitBrowserHost::~WebKitBrowserHost()
{
    discard();
}

QUrl WebKitBrowserHost::url() const
{
    return m_page ? m_page->url() : QUrl();
}

QString WebKitBrowserHost::title() const
{
    return m_page ? m_page->title() : QString();
}

void WebKitBrowserHost::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (!m_page) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
        return;
    }
    m_page->runScript(script, std::move(done));
}

qint64 WebKitBrowserHost::pageProcessId() const
{
    return m_page ? m_page->processId() : 0;
}

QWidget* WebKitBrowserHost::pageWidget() const
{
    return m_page;
}

BrowserNotice* WebKitBrowserHost::notice() const
{
    return m_page ? m_page->notice() : nullptr;
}

QWidget* WebKitBrowserHost::fullScreenWindow() const
{
    return m_fullScreen;
}

void WebKitBrowserHost::navigate(const QUrl& address)
{
    if (m_discarded)
        return;
    m_lastAddress = address;
    m_reloadedAfterCrash = false;
    ++m_navigation;
    // The address a window asks for while it loads, before it is shown, is
    // its opening page; the program's stand-in host (engine_module.h) hands
    // it on as the first address, before the engine starts.
    if (m_homeAddress.isEmpty() && (!window()->isVisible() || (!m_page && m_navigation == 1)))
        m_homeAddress = address;
    if (!m_page) {
        m_pending = address;
        return;
    }
    leaveFullScreen();
    // The user has moved on: the page being left no longer keeps the screen
    // awake; the new one does once it is shown, if it plays.
    setShownPagePlaying(false);
    if (m_pageUnused && !m_incoming) {
        m_pageUnused = false;
        m_page->loadSiteAddress(address);
        return;
    }
    openIncoming(address);
    m_watchOldPage = true;
}

void WebKitBrowserHost::start()
{
    if (m_page || m_discarded || !webkit::ensureStarted())
        return;
    m_page = createPage(true);
    setFocusProxy(m_page);
    watchWindow();
    m_pageUnused = m_pending.isEmpty();
    if (!m_pending.isEmpty())
        m_page->loadSiteAddress(std::exchange(m_pending, QUrl()));
}

void WebKitBrowserHost::discard()
{
    m_discarded = true;
    stopKeepingScreenAwake();
    m_pending.clear();
    // The pages go with their processes, whatever their scripts are doing.
    for (WebKitPage* page :
         {std::exchange(m_spare, nullptr), std::exchange(m_incoming, nullptr), std::exchange(m_page, nullptr)}) {
        if (!page)
            continue;
        page->end();
        delete page;
    }
    for (auto& page : std::exchange(m_retired, {}))
        delete page.data();
    webkit::tidySandboxFolders(false);
    if (m_fullScreen) {
        m_fullScreen->hide();
        m_fullScreen->deleteLater();
        m_fullScreen = nullptr;
    }
}

// A host wholly outside its window's client area (the splash window's)
// keeps its page out of sight in a window of its own that is never shown:
// the page loads all the same.
WebKitPage* WebKitBrowserHost::createPage(bool shown)
{
    auto* page = new WebKitPage(seenInWindow() ? this : nullptr);
    page->setGeometry(rect());
    page->setEnabled(shown);
    if (shown)
        connectLoads(page);
    page->onFullScreen = [this, page](bool on) {
        if (on)
            page->composite();
        if (page != m_page)
            return;
        if (on)
            enterFullScreen();
        else
            leaveFullScreen();
    };
    page->onProcessEnded = [this, page](WebKitPage::Ended why) {
        processEnded(page, why == WebKitPage::Ended::OverMemoryLimit);
    };
    page->beforeDialog = [this, page] {
        if (page == m_page)
            leaveFullScreen();
    };
    page->onPlaying = [this, page](bool playing) {
        if (page == m_page)
            setShownPagePlaying(playing);
    };
    page->onContextMenu = [this](const QStringList& offered) {
        if (contextMenuShown)
            contextMenuShown(offered);
    };
    if (shown && page->parentWidget() == this)
        page->show();
    return page;
}

// The page on its way takes the shown page's place once its first frame
// with some of its document's content is on the screen (the rest of the
// load, such as a player's media, need not have come), or once it has
// loaded or failed, whichever comes first: never while it is blank.
void WebKitBrowserHost::connectLoads(WebKitPage* page)
{
    page->onLoadStarted = [this] { loadStarted(); };
    page->onLoadCommitted = [this, page] {
        if (page != m_incoming)
            return;
        const int navigation = m_navigation;
        page->whenDrawn([this, page, navigation] {
            if (page == m_incoming && navigation == m_navigation)
                showIncoming();
        });
    };
    page->onLoadFinished = [this, page] { loadFinished(page); };
}

void WebKitBrowserHost::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!m_page || m_fullScreen || m_page->parentWidget() || !seenInWindow())
        return;
    m_page->setParent(this);
    m_page->setGeometry(rect());
    m_page->show();
}

// The spare page keeps its size until it is used: resizing it with every
// step of a slide would cost the slide as much again.
void WebKitBrowserHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_page && !m_fullScreen && m_page->parentWidget() == this)
        m_page->setGeometry(rect());
    if (m_incoming && m_incoming->parentWidget() == this)
        m_incoming->setGeometry(rect());
    if (m_cover)
        m_cover->setGeometry(rect());
}

// On the screen, filling the host, beneath the page shown: the page draws
// unseen until it takes the shown page's place. Each page is a native
// window, which Qt's stackUnder() leaves where the X server put it (a new
// one on top of its siblings): it is lowered beneath them all, before it
// is mapped, so that it never shows for a moment over the page shown.
void WebKitBrowserHost::putBeneathShown(WebKitPage* page)
{
    if (page->parentWidget() != this)
        page->setParent(this);
    page->setGeometry(rect());
    page->lower();
    page->show();
}

// ------------------------------------------------------------ the spare page

// Made ahead, the spare costs the next address nothing but the load itself:
// no view, plug or sandboxed web process to start. Its process first draws
// the window's opening page (the site's fonts, styles and scripts, which a
// fresh process draws the first page of the site without for a while), then
// goes on to a blank page in the same process, so that its first frame with
// anything on it is the next page's. The warm-up is the spare's own
// business: the control hears nothing of it, nobody hears it, and its
// dialogs are answered at once unseen. Without an opening page (or with
// `warmUp` false) the spare only starts its process on a blank page.
void WebKitBrowserHost::prepareSpare(bool warmUp)
{
    if (m_spare || !m_page || m_discarded || m_incoming)
        return;
    WebKitPage* spare = createPage(false);
    m_spare = spare;
    spare->setQuiet(true);
    spare->setMuted(true);
    if (m_page->parentWidget() == this && !m_fullScreen)
        putBeneathShown(spare);
    spare->onLoadFinished = [this, spare] { spareLoaded(spare); };
    if (!warmUp || m_homeAddress.isEmpty()) {
        m_spareState = SpareState::LeavingWarmUp;
        spare->loadBlank();
        return;
    }
    m_spareState = SpareState::WarmingUp;
    spare->loadSiteAddress(m_homeAddress);
    QTimer::singleShot(kWarmUpAtMostMs, spare, [this, spare] { leaveWarmUp(spare); });
    QTimer::singleShot(2 * kWarmUpAtMostMs, spare, [this, spare] {
        if (spare != m_spare || m_spareState == SpareState::Ready)
            return;
        retire(std::exchange(m_spare, nullptr));
        prepareSpare(false);
    });
}

void WebKitBrowserHost::spareLoaded(WebKitPage* spare)
{
    if (spare != m_spare)
        return;
    if (m_spareState == SpareState::WarmingUp)
        spare->whenDrawn([this, spare] { leaveWarmUp(spare); });
    else if (m_spareState == SpareState::LeavingWarmUp && spare->url() == blankPage())
        m_spareState = SpareState::Ready;
}

// Once the opening page has drawn, the spare's process starts the engine's
// media player as well (every channel page plays a video, and the first
// video in a process waits for the player to start: about 15 ms of the
// first frame of the next channel), then goes blank.
void WebKitBrowserHost::leaveWarmUp(WebKitPage* spare)
{
    if (spare != m_spare || m_spareState != SpareState::WarmingUp)
        return;
    m_spareState = SpareState::LeavingWarmUp;
    spare->warmUpMedia([this, spare] {
        if (spare == m_spare && m_spareState == SpareState::LeavingWarmUp)
            spare->loadBlank();
    });
}

// ------------------------------------------------------------ new addresses

void WebKitBrowserHost::openIncoming(const QUrl& address)
{
    if (m_incoming)
        retire(std::exchange(m_incoming, nullptr));
    m_page->onLoadStarted = nullptr;
    m_page->onLoadCommitted = nullptr;
    m_page->onLoadFinished = nullptr;
    // A spare still warming up would show its warm-up page as the new
    // page's, and report its load: it goes, and a new page is made.
    if (m_spare && m_spareState != SpareState::Ready)
        retire(std::exchange(m_spare, nullptr));
    const bool beneath = m_page->parentWidget() == this && !m_fullScreen;
    if (m_spare) {
        m_incoming = std::exchange(m_spare, nullptr);
        m_incoming->setQuiet(false);
        m_incoming->setMuted(false);
        if (beneath)
            putBeneathShown(m_incoming);
    } else {
        m_incoming = createPage(false);
        if (beneath)
            putBeneathShown(m_incoming);
    }
    connectLoads(m_incoming);
    m_incoming->loadSiteAddress(address);
    const int navigation = m_navigation;
    QTimer::singleShot(kShowAnywayMs, this, [this, navigation] {
        if (navigation == m_navigation && m_incoming)
            showIncoming();
    });
}

void WebKitBrowserHost::showIncoming()
{
    if (!m_incoming)
        return;
    leaveFullScreen();
    uncover();
    WebKitPage* old = std::exchange(m_page, std::exchange(m_incoming, nullptr));
    // The new page may have started its video while it was on its way.
    setShownPagePlaying(m_page->playing());
    m_page->setEnabled(true);
    const bool hadFocus = old->isAncestorOf(QApplication::focusWidget()) || old->hasFocus();
    if (old->parentWidget() == this) {
        m_page->setParent(this);
        m_page->setGeometry(rect());
        m_page->show();
        m_page->raise();
    }
    setFocusProxy(m_page);
    if (hadFocus)
        m_page->setFocus(Qt::OtherFocusReason);
    retire(old);
    QTimer::singleShot(kSpareAfterMs, this, [this] { prepareSpare(true); });
}

// A page stuck in a script would keep the screen until the new one has
// loaded, and spend a processor on nothing meanwhile.
void WebKitBrowserHost::watchOldPage()
{
    WebKitPage* old = m_page;
    const int navigation = m_navigation;
    auto answered = std::make_shared<bool>(false);
    old->runScript(QStringLiteral("0"), [answered](const QVariant&) { *answered = true; });
    QTimer::singleShot(kLetGoMs, this, [this, navigation, answered, old = QPointer<WebKitPage>(old)] {
        if (*answered || navigation != m_navigation || !m_incoming || old != m_page)
            return;
        showIncoming();
    });
}

void WebKitBrowserHost::retire(WebKitPage* page)
{
    page->end();
    page->hide();
    m_retired.emplace_back(page);
    QTimer::singleShot(0, this, &WebKitBrowserHost::deleteRetired);
}

void WebKitBrowserHost::deleteRetired()
{
    for (auto& page : std::exchange(m_retired, {}))
        delete page.data();
    // The ended pages' processes are gone a moment later.
    QTimer::singleShot(1000, this, [] { webkit::tidySandboxFolders(false); });
}

void WebKitBrowserHost::tellLoadEnded()
{
    if (!m_discarded && loadEnded)
        loadEnded();
}

// The events go out strictly in begin/complete pairs.
void WebKitBrowserHost::loadStarted()
{
    if (std::exchange(m_watchOldPage, false) && m_page && m_incoming)
        watchOldPage();
    if (m_inDownload)
        tellLoadEnded();
    m_inDownload = true;
    if (!m_discarded && loadBegun)
        loadBegun();
}

void WebKitBrowserHost::loadFinished(WebKitPage* page)
{
    if (m_inDownload) {
        m_inDownload = false;
        tellLoadEnded();
    }
    if (page == m_incoming)
        showIncoming();
}

// The shown page's process died: the last address is loaded once more, in a
// new page. A page on its way dies likewise: it is sent to the address once
// more. Should it die again soon after, it is not: the view says so. A page
// past its memory limit is not either: the view says why.
void WebKitBrowserHost::processEnded(WebKitPage* page, bool overMemoryLimit)
{
    // A spare that lost its process is no longer ready: the next address
    // gets a page made then.
    if (page == m_spare) {
        retire(std::exchange(m_spare, nullptr));
        return;
    }
    if (page == m_page) {
        leaveFullScreen();
        uncover();
    }
    if (m_inDownload && (page == m_page || page == m_incoming)) {
        m_inDownload = false;
        tellLoadEnded();
    }
    if (overMemoryLimit) {
        if (page == m_incoming)
            showIncoming();
        if (page == m_page)
            m_page->notice()->add({ScriptDialog::Kind::Alert, QStringLiteral("Kestrava"),
                                   QStringLiteral("此网页占用的内存超过了 %1 MB，已被关闭。双击频道可重新打开。")
                                       .arg(webkit::memoryLimitMiB())});
        return;
    }
    if (m_lastAddress.isEmpty() || !(page == m_incoming || (page == m_page && !m_incoming)))
        return;
    // A page that dies again soon after it was loaded once more would only
    // die again: the view says so instead, and offers to try again.
    if (m_reloadedAfterCrash && m_sinceCrashReload.elapsed() <= site_rules::kEndedAgainWithinMs) {
        endedAgain(page);
        return;
    }
    m_reloadedAfterCrash = true;
    m_sinceCrashReload.start();
    const int navigation = m_navigation;
    QTimer::singleShot(0, this, [this, navigation] {
        if (navigation != m_navigation || !m_page || m_discarded)
            return;
        // Whatever ended the page (the system short of memory, a crash of
        // the engine) may have ended the spare's process too, before the
        // engine has said so: the page is loaded again in a new one.
        if (m_spare)
            retire(std::exchange(m_spare, nullptr));
        openIncoming(m_lastAddress);
    });
}

// The page whose process died again is the one shown, blank but for its
// panel, which says so; 重试 loads the last address once more, as the next
// double-click does.
void WebKitBrowserHost::endedAgain(WebKitPage* page)
{
    if (page == m_incoming)
        showIncoming();
    if (page != m_page)
        return;
    m_page->showGone();
    m_page->notice()->sayEndedAgain([this, page] {
        if (page == m_page && !m_discarded)
            navigate(m_lastAddress);
    });
}

// ------------------------------------------------------------- full screen

void WebKitBrowserHost::enterFullScreen()
{
    if (m_fullScreen || !m_page)
        return;
    // The spare would show in the page's place meanwhile.
    if (m_spare)
        m_spare->hide();
    // The page as it is on the screen now, while it is still there.
    m_beforeFullScreen = QPixmap();
    // Uncovered again, the window shows at once as it was.
    platform::keepContentsWhileCovered(window());
    if (QScreen* screen = window()->screen(); screen && isVisible())
        m_beforeFullScreen = screen->grabWindow(window()->winId(), mapTo(window(), QPoint()).x(),
                                                mapTo(window(), QPoint()).y(), width(), height());
    uncover();
    // The page's place in the window shows the page as it was until the page
    // comes back: nothing would be drawn there while the window is covered.
    coverPlace();
    QPixmap still = m_beforeFullScreen;
    if (const QRect picture = m_page->picture(); !picture.isEmpty() && !still.isNull()) {
        const qreal ratio = still.devicePixelRatio();
        still = still.copy(QRectF(QPointF(picture.topLeft()) * ratio, QSizeF(picture.size()) * ratio).toAlignedRect());
    }
    if (still.isNull()) {
        still = QPixmap(1, 1);
        still.fill(Qt::black);
    }
    m_fullScreen = new BrowserFullScreen(m_page, this, window()->windowTitle(), still);
    m_fullScreen->onLeaveRequested = [this] {
        if (m_page)
            m_page->leaveFullScreen();
        leaveFullScreen();
    };
    coverUntilDrawn(false);
}

void WebKitBrowserHost::leaveFullScreen()
{
    if (!m_fullScreen)
        return;
    BrowserFullScreen* fullScreen = std::exchange(m_fullScreen, nullptr);
    if (m_page) {
        m_page->setParent(this);
        m_page->setGeometry(rect());
        m_page->show();
        if (m_incoming)
            m_incoming->lower();
        if (m_spare && m_spare->parentWidget() == this)
            putBeneathShown(m_spare);
        m_page->leaveFullScreen();
        if (!m_beforeFullScreen.isNull()) {
            coverPlace();
            coverUntilDrawn(true);
        }
    } else {
        uncover();
    }
    fullScreen->hide();
    fullScreen->deleteLater();
    if (window()->isVisible() && !window()->isMinimized()) {
        window()->activateWindow();
        if (m_page)
            m_page->setFocus(Qt::OtherFocusReason);
    }
}

// What shows through a page's view while the engine has not yet drawn it
// at a new size is its last frame at the old size, cropped or in a corner,
// or nothing, for as long as the engine takes: on a machine that composites
// in software, about two seconds as a page first goes full screen, and
// about one on its way back. A still covers it until then: going full
// screen, the picture as it was, on the whole screen; back, the page as it
// was before. The page's own frames take over once the engine has drawn the
// whole view twice running, and (on the way back) the page's document is
// out of full screen; after a few seconds, whatever it draws.
void WebKitBrowserHost::coverUntilDrawn(bool outOfFullScreen)
{
    m_coveredPage = m_page;
    m_coverMayGo = !outOfFullScreen;
    m_drawnWhole = 0;
    m_coveredFor.start();
    if (outOfFullScreen)
        m_page->whenOutOfFullScreen([this, page = m_page] {
            if (page == m_coveredPage)
                m_coverMayGo = true;
        });
    if (!m_coverCheck.isActive()) {
        m_coverCheck.setInterval(kCoverCheckMs);
        m_coverCheck.callOnTimeout(this, &WebKitBrowserHost::checkCover, Qt::UniqueConnection);
        m_coverCheck.start();
    }
}

void WebKitBrowserHost::coverPlace()
{
    if (m_beforeFullScreen.isNull())
        return;
    if (!m_cover)
        m_cover = new StillCover(this, m_beforeFullScreen, false, true);
    m_cover->setGeometry(rect());
    m_cover->show();
    m_cover->raise();
}

void WebKitBrowserHost::checkCover()
{
    WebKitPage* page = m_coveredPage;
    const bool gone = !page || page != m_page || page->ended();
    if (!gone && m_coveredFor.elapsed() < kCoverMostMs) {
        m_drawnWhole = m_coverMayGo && page->drawsWholeView() ? m_drawnWhole + 1 : 0;
        if (m_drawnWhole < 2)
            return;
    }
    uncover();
}

// Full screen, the still over the page's place in the window stays.
void WebKitBrowserHost::uncover()
{
    m_coverCheck.stop();
    m_coveredPage = nullptr;
    if (m_fullScreen)
        m_fullScreen->uncover();
    else
        delete m_cover.data();
}

} // namespace kestrava

// What the program asks of this engine's module once it has loaded it (see
// webkit_seam.cpp): a host for a browser control.
extern "C" Q_DECL_EXPORT kestrava::BrowserHost* kestrava_webkit_create_host(QWidget* parent)
{
    return new kestrava::WebKitBrowserHost(parent);
}
