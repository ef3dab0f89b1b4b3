#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

class QWebEngineFullScreenRequest;
class QWebEngineView;

namespace kestrava {

class BrowserFullScreen;
class BrowserView;
class WebBrowser;

// Hosts one web page view for a browser control. The view, and with the
// first one the whole web engine, is created only once the window's first
// frame is on the screen: starting the engine costs a noticeable fraction of
// a second, and a window must not wait for it to be seen. An address asked
// for before then is loaded as soon as the view exists.
//
// While the page is full screen the view lives in a window of its own (see
// BrowserFullScreen) and comes back into the host when the page leaves full
// screen, filling the host's rectangle as it is by then. When the page's
// renderer process dies, the last address asked for is loaded once more if
// the page was left without a live renderer; a renderer stuck in a script
// that would hold up the address asked for is ended first.
class BrowserHost final : public QWidget {
public:
    BrowserHost(WebBrowser& control, QWidget* parent);
    ~BrowserHost() override;

    void navigate(const QUrl& address);
    // Creates the view now (the window has been painted).
    void start();
    // Drops the view and any load under way; no event is raised after it.
    void discard();

    QWebEngineView* view() const;
    BrowserView* browserView() const { return m_view; }
    bool loading() const { return m_inDownload; }
    // The window the view is in while the page is full screen, else null.
    QWidget* fullScreenWindow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool seenInWindow() const;
    void takeViewIn();
    void loadStarted();
    void loadFinished();
    void fullScreenRequested(QWebEngineFullScreenRequest request);
    void enterFullScreen();
    void leaveFullScreen();
    void rendererTerminated();
    void recoverRenderer();
    void watchForStuckRenderer();

    WebBrowser* m_control;
    BrowserView* m_view = nullptr;
    QPointer<BrowserFullScreen> m_fullScreen;
    QUrl m_pending;
    // The address of the last navigate(), loaded again after a renderer crash.
    QUrl m_lastAddress;
    bool m_inDownload = false;
    // The renderer died; whether the page needs the last address again is
    // settled once the load under way, if any, has ended.
    bool m_rendererDied = false;
    // The last address has been loaded again already: once per navigate(),
    // so that a page whose renderer keeps dying does not load for ever.
    bool m_reloadedAfterCrash = false;
    // The renderer's answers while a navigate() is watched for a stuck one.
    int m_navigation = 0;
    bool m_rendererAnswered = false;
    bool m_loadEnded = false;
};

} // namespace kestrava
