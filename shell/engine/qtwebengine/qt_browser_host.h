#pragma once

#include "browser_host.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <vector>

class QWebEngineFullScreenRequest;
class QWebEngineView;

namespace kestrava {

class BrowserFullScreen;
class StillCover;
class BrowserView;

// The page view of a browser control on Qt WebEngine (see browser_host.h
// for what every engine's host promises). The first view, and with it
// the whole web engine, is created once the window's first frame is on the
// screen, or half a second after the window was shown should no frame come
// (a window mapped under another one is never drawn): starting the engine
// costs a noticeable fraction of a second, and a window must not wait for it
// to be seen. An address asked for before then is loaded as soon as the
// view exists.
//
// Every address the program sends the control to loads in a page of its own,
// with a renderer process of its own, beneath the page shown: whatever the
// old page does (a script that never returns, a flood of windows, dialogs)
// cannot hold up the new one, and nothing the old one piled up is carried
// over. The new page takes the old one's place with its first frame on the
// screen (or once it has loaded or failed), or at once should the old page's
// renderer not answer; the old page then goes with its renderer. A later
// address replaces one still on its way. Once a new page has taken over, the
// page for the next address is made ready ahead (as browsers keep a spare
// renderer), its renderer warmed up on the window's opening page, so that
// the next one is asked for as fast as a plain load and drawn as fast as in
// a renderer that has drawn the site before.
//
// While the page is full screen the view lives in a window of its own (see
// BrowserFullScreen) and comes back into the host when the page leaves full
// screen, filling the host's rectangle as it is by then. When the shown
// page's renderer dies, the last address asked for is loaded once more.
class QtBrowserHost final : public BrowserHost {
public:
    explicit QtBrowserHost(QWidget* parent);
    ~QtBrowserHost() override;

    void navigate(const QUrl& address) override;
    void start() override;
    void discard() override;

    bool started() const override { return m_view != nullptr; }
    bool loading() const override { return m_inDownload; }
    QUrl url() const override;
    QString title() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    qint64 pageProcessId() const override;
    QWidget* pageWidget() const override;
    BrowserNotice* notice() const override;
    QWidget* fullScreenWindow() const override;

    // The view shown now.
    QWebEngineView* view() const;
    BrowserView* browserView() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    BrowserView* createView(bool shown = true);
    void connectLoads(BrowserView* view);
    void prepareSpare(bool warmUp);
    void leaveWarmUp(BrowserView* spare);
    void takeViewIn(BrowserView* view);
    void openIncoming(const QUrl& address);
    void drawIncoming();
    void putBeneathShown(BrowserView* view);
    void showIncoming();
    void retire(BrowserView* view, bool endRenderer);
    void deleteRetired();
    void loadStarted();
    void tellLoadEnded();
    void loadFinished(BrowserView* view);
    void fullScreenRequested(BrowserView* view, QWebEngineFullScreenRequest request);
    void enterFullScreen();
    void leaveFullScreen();
    void coverUntilDrawn();
    void coverPlace();
    void checkCover(BrowserView* view);

    // The renderers behind the pages (browser_renderers.cpp).
    void endRendererOf(BrowserView* view);
    void watchOldPage();
    void rendererTerminated(BrowserView* view);
    void endedAgain(BrowserView* view);

    // After discard(): nothing more is told.
    bool m_discarded = false;
    BrowserView* m_view = nullptr;
    BrowserView* m_incoming = nullptr;
    // A page made ready for the next address: started, not shown, warmed up
    // on the window's opening page, then blank.
    BrowserView* m_spare = nullptr;
    enum class SpareState { WarmingUp, LeavingWarmUp, Ready };
    SpareState m_spareState = SpareState::Ready;
    // The page on its way has its document (the renderer reports progress
    // on it): its next frame on the screen is its own.
    bool m_incomingCommitted = false;
    // Views taken off the screen, deleted on the next turn of the event loop
    // (one may be the sender of the signal being handled).
    std::vector<QPointer<BrowserView>> m_retired;
    QPointer<BrowserFullScreen> m_fullScreen;
    // Back from full screen, the page as it was before covers its place
    // until the page has drawn itself there again.
    QPixmap m_beforeFullScreen;
    QPointer<StillCover> m_cover;
    int m_coverChecks = 0;
    QUrl m_pending;
    // The address of the last navigate(), loaded again after a renderer crash.
    QUrl m_lastAddress;
    // The window's opening page: the address it asked for while it loaded,
    // before it was shown, if any. Spare pages warm up on it.
    QUrl m_homeAddress;
    // The shown view has not been sent anywhere yet: the next address may
    // load in it.
    bool m_viewUnused = false;
    bool m_inDownload = false;
    // The page being replaced is to be watched once the new one starts loading.
    bool m_watchOldPage = false;
    // The last address has been loaded again already: once per navigate(),
    // so that a page whose renderer keeps dying does not load for ever.
    bool m_reloadedAfterCrash = false;
    // Since the last address was loaded again after its renderer died.
    QElapsedTimer m_sinceCrashReload;
    // Counts navigate() calls, so that late answers about an earlier one are
    // told apart.
    int m_navigation = 0;
};

} // namespace kestrava
