#include "page_life.h"

#include "browser_full_screen.h"
#include "browser_notice.h"
#include "browser_platform.h"
#include "engine_page.h"
#include "site_rules.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace kestrava {

namespace {

// A window that has been shown but not drawn this long starts its view all
// the same.
constexpr int kStartUndrawnAfterMs = 500;
// However the new page is doing, it is shown after this long.
constexpr int kShowAnywayMs = 3000;
// How often a still over a page looks whether the page is drawn whole, and
// how long it stays at most.
constexpr int kCoverCheckMs = 40;
constexpr int kCoverMostMs = 6000;
// The page being replaced is asked a trivial question when the next address
// is sent; a live process answers within milliseconds, even on a busy
// machine. One that has not answered after this long is holding on (a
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

PageLife::PageLife(QWidget* parent, Engine engine) : BrowserHost(parent), m_engine(std::move(engine))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_coverCheck.setInterval(kCoverCheckMs);
    m_coverCheck.callOnTimeout(this, &PageLife::checkCover);
}

PageLife::~PageLife()
{
    discard();
}

QUrl PageLife::url() const
{
    return m_page ? m_page->url() : QUrl();
}

QString PageLife::title() const
{
    return m_page ? m_page->title() : QString();
}

void PageLife::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (!m_page) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
        return;
    }
    m_page->runScript(script, std::move(done));
}

qint64 PageLife::pageProcessId() const
{
    return m_page ? m_page->processId() : 0;
}

QWidget* PageLife::pageWidget() const
{
    return m_page ? m_page->widget() : nullptr;
}

BrowserNotice* PageLife::notice() const
{
    return m_page ? m_page->notice() : nullptr;
}

QWidget* PageLife::fullScreenWindow() const
{
    return m_fullScreen;
}

void PageLife::navigate(const QUrl& address)
{
    if (m_discarded)
        return;
    m_lastAddress = address;
    m_reloadedAfterCrash = false;
    ++m_navigation;
    // The address a window asks for while it loads, before it is shown, is
    // its opening page.
    if (m_homeAddress.isEmpty() && !window()->isVisible())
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

void PageLife::navigateOpening(const QUrl& address)
{
    if (m_homeAddress.isEmpty())
        m_homeAddress = address;
    navigate(address);
}

void PageLife::start()
{
    if (m_page || m_discarded || !m_engine.start())
        return;
    m_page = createPage(true);
    m_reporting = m_page;
    setFocusProxy(m_page->widget());
    watchWindow();
    m_pageUnused = m_pending.isEmpty();
    if (!m_pending.isEmpty())
        m_page->loadSiteAddress(std::exchange(m_pending, QUrl()));
}

// A window drawn at once starts the view from its first frame; one that is
// shown but never drawn (mapped under another window or a screen lock)
// starts it a moment later all the same.
void PageLife::showEvent(QShowEvent* event)
{
    BrowserHost::showEvent(event);
    if (!m_page && !m_discarded)
        QTimer::singleShot(kStartUndrawnAfterMs, this, [this] { start(); });
}

void PageLife::discard()
{
    m_discarded = true;
    stopKeepingScreenAwake();
    m_pending.clear();
    m_reporting = nullptr;
    // The pages go with their processes, whatever their scripts are doing.
    for (EnginePage* page :
         {std::exchange(m_spare, nullptr), std::exchange(m_incoming, nullptr), std::exchange(m_page, nullptr)}) {
        if (!page)
            continue;
        page->end(true);
        delete page;
    }
    for (EnginePage* page : std::exchange(m_retired, {}))
        delete page;
    // The full-screen window goes with the page it held.
    if (m_fullScreen) {
        m_fullScreen->hide();
        m_fullScreen->deleteLater();
        m_fullScreen = nullptr;
    }
}

// A host wholly outside its window's client area (the splash window's)
// keeps its pages out of sight in windows of their own that are never
// shown: the page loads all the same.
EnginePage* PageLife::createPage(bool shown)
{
    EnginePage* page = m_engine.makePage(seenInWindow() ? this : nullptr);
    QWidget* widget = page->widget();
    widget->setGeometry(rect());
    // A page not shown yet takes neither the keyboard nor the mouse.
    widget->setEnabled(shown);
    page->onLoadStarted = [this, page] { loadStarted(page); };
    page->onLoadCommitted = [this, page] { incomingCommitted(page); };
    page->onLoadFinished = [this, page] {
        if (page == m_spare)
            spareLoaded(page);
        else
            loadFinished(page);
    };
    page->onFullScreen = [this, page](bool on) { return fullScreenRequested(page, on); };
    page->onProcessEnded = [this, page](EnginePage::Ended why) {
        processEnded(page, why == EnginePage::Ended::OverMemoryLimit);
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
    if (shown && widget->parentWidget() == this)
        widget->show();
    return page;
}

bool PageLife::inHost(EnginePage* page) const
{
    return page->widget()->parentWidget() == this;
}

// The page goes into the host and fills it as the host is now.
void PageLife::takeIn(EnginePage* page)
{
    QWidget* widget = page->widget();
    if (widget->parentWidget() != this)
        widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
}

// On the screen, filling the host, beneath the page shown: the page draws
// unseen until it takes the shown page's place. It is stacked beneath the
// shown page before it is mapped, so that it never shows for a moment over
// it.
void PageLife::putBeneathShown(EnginePage* page)
{
    QWidget* widget = page->widget();
    if (widget->parentWidget() != this)
        widget->setParent(this);
    widget->setGeometry(rect());
    page->stackBeneath(m_page->widget());
    widget->show();
}

// A host that comes into its window's view takes its pages in.
void PageLife::moveEvent(QMoveEvent* event)
{
    BrowserHost::moveEvent(event);
    if (!m_page || m_fullScreen || m_page->widget()->parentWidget() || !seenInWindow())
        return;
    takeIn(m_page);
    if (m_incoming)
        putBeneathShown(m_incoming);
}

// The spare page keeps its size until it is used: resizing it with every
// step of a slide would cost the slide as much again.
void PageLife::resizeEvent(QResizeEvent* event)
{
    BrowserHost::resizeEvent(event);
    if (m_page && !m_fullScreen && inHost(m_page))
        m_page->widget()->setGeometry(rect());
    if (m_incoming && inHost(m_incoming))
        m_incoming->widget()->setGeometry(rect());
    if (m_cover)
        m_cover->setGeometry(rect());
}

// ------------------------------------------------------------ the spare page

// Made ahead, the spare costs the next address nothing but the load itself:
// no view or process to start. Its process first draws the window's
// opening page (the site's fonts, styles and scripts, which a fresh process
// draws the first page of the site without for a while), then goes on to a
// blank page in the same process, so that its first frame with anything on
// it is the next page's. The warm-up is the spare's own business: the
// control hears nothing of it, nobody hears it, and its dialogs are
// answered at once unseen. Without an opening page (or with `warmUp` false)
// the spare only starts its process.
void PageLife::prepareSpare(bool warmUp)
{
    if (m_spare || !m_page || m_discarded || m_incoming)
        return;
    EnginePage* spare = createPage(false);
    m_spare = spare;
    spare->setUnseen(true);
    if (inHost(m_page) && !m_fullScreen)
        putBeneathShown(spare);
    if (!warmUp || m_homeAddress.isEmpty()) {
        m_spareState = spare->startBlank() ? SpareState::Ready : SpareState::LeavingWarmUp;
        return;
    }
    m_spareState = SpareState::WarmingUp;
    spare->loadSiteAddress(m_homeAddress);
    QWidget* context = spare->widget();
    QTimer::singleShot(kWarmUpAtMostMs, context, [this, spare] { leaveWarmUp(spare); });
    QTimer::singleShot(2 * kWarmUpAtMostMs, context, [this, spare] {
        if (spare != m_spare || m_spareState == SpareState::Ready)
            return;
        retire(std::exchange(m_spare, nullptr), true);
        prepareSpare(false);
    });
}

void PageLife::spareLoaded(EnginePage* spare)
{
    if (m_spareState == SpareState::WarmingUp)
        spare->whenDrawn([this, spare] { leaveWarmUp(spare); });
    else if (m_spareState == SpareState::LeavingWarmUp && spare->url() == blankPage())
        m_spareState = SpareState::Ready;
}

// Once the opening page has drawn, the spare's process warms up what else
// the engine has to (its media player, say), then goes blank.
void PageLife::leaveWarmUp(EnginePage* spare)
{
    if (spare != m_spare || m_spareState != SpareState::WarmingUp)
        return;
    m_spareState = SpareState::LeavingWarmUp;
    spare->finishWarmUp([this, spare] {
        if (spare == m_spare && m_spareState == SpareState::LeavingWarmUp)
            spare->loadBlank();
    });
}

// ------------------------------------------------------------ new addresses

// The address loads in a new page beneath the one shown, which keeps the
// screen until the new one can take its place. The shown page's own loads
// are no longer reported: the control's events follow the last address.
void PageLife::openIncoming(const QUrl& address)
{
    if (m_incoming)
        retire(std::exchange(m_incoming, nullptr), false);
    // A spare still warming up would show its warm-up page as the new
    // page's, and report its load: it goes, and a new page is made.
    if (m_spare && m_spareState != SpareState::Ready)
        retire(std::exchange(m_spare, nullptr), true);
    if (m_spare) {
        m_incoming = std::exchange(m_spare, nullptr);
        m_incoming->setUnseen(false);
        if (inHost(m_incoming))
            m_incoming->widget()->setGeometry(rect());
    } else {
        m_incoming = createPage(false);
    }
    m_reporting = m_incoming;
    m_incoming->loadSiteAddress(address);
    const int navigation = m_navigation;
    QTimer::singleShot(kShowAnywayMs, this, [this, navigation] {
        if (navigation == m_navigation && m_incoming)
            showIncoming();
    });
}

// The page on its way has its document: it is put on the screen beneath
// the page shown, where it draws its first frames unseen (not before:
// putting a page on the screen costs the interface thread a while, and the
// request for the address goes out first), and takes the shown page's
// place once its first frame with some of its document's content is on
// the screen: never while it is blank.
void PageLife::incomingCommitted(EnginePage* page)
{
    if (page != m_incoming)
        return;
    if (!page->widget()->isVisible() && inHost(m_page) && !m_fullScreen)
        putBeneathShown(page);
    const int navigation = m_navigation;
    page->whenDrawn([this, page, navigation] {
        if (page == m_incoming && navigation == m_navigation)
            showIncoming();
    });
}

// The new page takes the old one's place; the old one goes, and with it
// its process.
void PageLife::showIncoming()
{
    if (!m_incoming)
        return;
    leaveFullScreen();
    uncover();
    EnginePage* old = std::exchange(m_page, std::exchange(m_incoming, nullptr));
    // The new page may have started its video while it was on its way.
    setShownPagePlaying(m_page->playing());
    QWidget* shown = m_page->widget();
    shown->setEnabled(true);
    QWidget* oldWidget = old->widget();
    const bool hadFocus = oldWidget->isAncestorOf(QApplication::focusWidget()) || oldWidget->hasFocus();
    if (oldWidget->parentWidget() == this) {
        takeIn(m_page);
        shown->raise();
    }
    setFocusProxy(shown);
    if (hadFocus)
        shown->setFocus(Qt::OtherFocusReason);
    retire(old, true);
    QTimer::singleShot(kSpareAfterMs, this, [this] { prepareSpare(true); });
}

// A page stuck in a script would keep the screen until the new one has
// loaded, and spend a processor on nothing meanwhile.
void PageLife::watchOldPage()
{
    EnginePage* old = m_page;
    const int navigation = m_navigation;
    auto answered = std::make_shared<bool>(false);
    if (!old->ping([answered] { *answered = true; }))
        return;
    QTimer::singleShot(kLetGoMs, this, [this, navigation, answered, old] {
        if (*answered || navigation != m_navigation || !m_incoming || old != m_page)
            return;
        showIncoming();
    });
}

void PageLife::retire(EnginePage* page, bool endProcess)
{
    if (m_reporting == page)
        m_reporting = nullptr;
    page->end(endProcess);
    page->widget()->hide();
    m_retired.push_back(page);
    QTimer::singleShot(0, this, &PageLife::deleteRetired);
}

void PageLife::deleteRetired()
{
    for (EnginePage* page : std::exchange(m_retired, {}))
        delete page;
}

// The engine can start a new load before it reports the end of the one it
// replaces; the events go out strictly in begin/complete pairs all the same.
void PageLife::loadStarted(EnginePage* page)
{
    if (page != m_reporting)
        return;
    if (std::exchange(m_watchOldPage, false) && m_page && m_incoming)
        watchOldPage();
    if (m_inDownload)
        tellLoadEnded();
    m_inDownload = true;
    if (!m_discarded && loadBegun)
        loadBegun();
}

void PageLife::loadFinished(EnginePage* page)
{
    if (page != m_reporting)
        return;
    if (m_inDownload) {
        m_inDownload = false;
        tellLoadEnded();
    }
    // A page that has loaded is shown once it may be; one kept out of its
    // window (the splash's) at once.
    if (page == m_incoming) {
        if (!page->widget()->isVisible()) {
            showIncoming();
            return;
        }
        page->whenLoadedShowable([this, page] {
            if (page == m_incoming)
                showIncoming();
        });
    }
}

void PageLife::tellLoadEnded()
{
    if (!m_discarded && loadEnded)
        loadEnded();
}

// ------------------------------------------------------------- a page's end

// The shown page's process died: the last address is loaded once more, in a
// new page. A page on its way dies likewise: it is sent to the address once
// more, in a new page. Should it die again soon after, it is not: the view
// says so. A page past its memory limit is not either: the view says why. A
// dying page being replaced is left be.
void PageLife::processEnded(EnginePage* page, bool overMemoryLimit)
{
    // A spare that lost its process is of no more use than none: the next
    // address gets a page made then.
    if (page == m_spare) {
        retire(std::exchange(m_spare, nullptr), false);
        return;
    }
    if (page == m_page) {
        leaveFullScreen();
        uncover();
    }
    if (m_inDownload && page == m_reporting) {
        m_inDownload = false;
        tellLoadEnded();
    }
    if (overMemoryLimit) {
        if (page == m_incoming)
            showIncoming();
        if (page == m_page)
            m_page->sayOverMemoryLimit();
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
            retire(std::exchange(m_spare, nullptr), true);
        openIncoming(m_lastAddress);
    });
}

// The page whose process died again is the one shown, blank but for its
// panel, which says so; 重试 loads the last address once more, as the next
// double-click does.
void PageLife::endedAgain(EnginePage* page)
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
//
// Full screen moves the shown page into a window of its own with its Esc
// hint, and back into the host as it is by then; the program's window is
// never touched. Only the page shown may take the screen.

bool PageLife::fullScreenRequested(EnginePage* page, bool on)
{
    if (page != m_page)
        return false;
    if (on)
        enterFullScreen();
    else
        leaveFullScreen();
    return true;
}

void PageLife::enterFullScreen()
{
    if (m_fullScreen || !m_page)
        return;
    // The spare would show in the page's place meanwhile.
    if (m_spare)
        m_spare->widget()->hide();
    // The page as it is on the screen now, while it is still there.
    m_beforeFullScreen = QPixmap();
    // Uncovered again, the window shows at once as it was.
    platform::keepContentsWhileCovered(window());
    if (QScreen* screen = window()->screen(); screen && isVisible()) {
        const QPoint at = mapTo(window(), QPoint());
        m_beforeFullScreen = screen->grabWindow(window()->winId(), at.x(), at.y(), width(), height());
    }
    uncover();
    // The page's place in the window shows the page as it was until the page
    // comes back: nothing would be drawn there while the window is covered.
    coverPlace();
    // Where the engine shows its old frame until it draws a new one, the
    // picture as it was fills the screen meanwhile.
    QPixmap still;
    if (m_page->drawsLate()) {
        still = m_beforeFullScreen;
        if (const QRect picture = m_page->picture(); !picture.isEmpty() && !still.isNull()) {
            const qreal ratio = still.devicePixelRatio();
            still = still.copy(
                QRectF(QPointF(picture.topLeft()) * ratio, QSizeF(picture.size()) * ratio).toAlignedRect());
        }
        if (still.isNull()) {
            still = QPixmap(1, 1);
            still.fill(Qt::black);
        }
    }
    m_fullScreen = new BrowserFullScreen(m_page->widget(), this, window()->windowTitle(), still);
    // Esc brings the page back at once, whether or not it answers.
    m_fullScreen->onLeaveRequested = [this] {
        if (m_page)
            m_page->leaveFullScreen();
        leaveFullScreen();
    };
    if (!still.isNull())
        coverUntilDrawn(false);
}

void PageLife::leaveFullScreen()
{
    if (!m_fullScreen)
        return;
    BrowserFullScreen* fullScreen = std::exchange(m_fullScreen, nullptr);
    if (m_page) {
        takeIn(m_page);
        if (m_incoming && inHost(m_incoming))
            m_incoming->stackBeneath(m_page->widget());
        if (m_spare && inHost(m_spare))
            putBeneathShown(m_spare);
        m_page->fullScreenTakenBack();
        if (!m_beforeFullScreen.isNull()) {
            coverPlace();
            coverUntilDrawn(true);
        } else {
            uncover();
        }
    } else {
        uncover();
    }
    fullScreen->hide();
    // Esc reaches here from inside the full-screen window's own event.
    fullScreen->deleteLater();
    if (window()->isVisible() && !window()->isMinimized()) {
        window()->activateWindow();
        if (m_page)
            m_page->widget()->setFocus(Qt::OtherFocusReason);
    }
}

// What shows through a page's view while the engine has not yet drawn it
// at a new size may be its last frame at the old size, cropped or in a
// corner, or nothing, for as long as the engine takes: on a machine that
// composites in software, WebKitGTK takes about two seconds as a page first
// goes full screen, and about one on its way back. A still covers it until
// then: going full screen, the picture as it was, on the whole screen;
// back, the page as it was before. The page's own frames take over once the
// engine has drawn the whole view twice running, and (on the way back) the
// page's document is out of full screen; after a few seconds, whatever it
// draws.
void PageLife::coverUntilDrawn(bool outOfFullScreen)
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
    if (!m_coverCheck.isActive())
        m_coverCheck.start();
}

// A widget of the still's own over the page's place: over a view in a
// native window it needs one too.
void PageLife::coverPlace()
{
    if (m_beforeFullScreen.isNull() || !m_page)
        return;
    if (!m_cover)
        m_cover = new StillCover(this, m_beforeFullScreen, false, m_page->drawsLate());
    m_cover->setGeometry(rect());
    m_cover->show();
    m_cover->raise();
}

void PageLife::checkCover()
{
    EnginePage* page = m_coveredPage;
    if (page && page == m_page && m_coveredFor.elapsed() < kCoverMostMs) {
        m_drawnWhole = m_coverMayGo && page->drawsWholeView() ? m_drawnWhole + 1 : 0;
        if (m_drawnWhole < 2)
            return;
    }
    uncover();
}

// Full screen, the still over the page's place in the window stays.
void PageLife::uncover()
{
    m_coverCheck.stop();
    m_coveredPage = nullptr;
    if (m_fullScreen)
        m_fullScreen->uncover();
    else
        delete m_cover.data();
}

} // namespace kestrava
