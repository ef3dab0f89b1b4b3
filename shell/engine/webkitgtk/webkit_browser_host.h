#pragma once

#include "browser_host.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <vector>

namespace kestrava {

class BrowserFullScreen;
class StillCover;
class WebKitPage;

// The page view of a browser control on WebKitGTK (see browser_host.h for
// what every engine's host promises). Each address loads in a page of its
// own, with a web process of its own, beneath the page shown; the new page
// takes the old one's place once it has loaded (or failed), after a few
// seconds at most, or at once should the old page's process not answer.
// The old page then goes with its process.
//
// A second after a new page has taken over, the page for the next address
// is made ready ahead, beneath the page shown: its web process started (in
// its sandbox) and warmed up on the window's opening page, which it draws
// unseen and unheard, then left for a blank page in the same process. The
// next address loads there, as fast as a plain load in a view that has
// drawn the site before. A window resting on its first page has none.
class WebKitBrowserHost final : public BrowserHost {
public:
    explicit WebKitBrowserHost(QWidget* parent);
    ~WebKitBrowserHost() override;

    void navigate(const QUrl& address) override;
    void start() override;
    void discard() override;

    bool started() const override { return m_page != nullptr; }
    bool loading() const override { return m_inDownload; }
    QUrl url() const override;
    QString title() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    qint64 pageProcessId() const override;
    QWidget* pageWidget() const override;
    BrowserNotice* notice() const override;
    QWidget* fullScreenWindow() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    WebKitPage* createPage(bool shown);
    void connectLoads(WebKitPage* page);
    void putBeneathShown(WebKitPage* page);
    void prepareSpare(bool warmUp);
    void spareLoaded(WebKitPage* spare);
    void leaveWarmUp(WebKitPage* spare);
    void openIncoming(const QUrl& address);
    void showIncoming();
    void watchOldPage();
    void retire(WebKitPage* page);
    void deleteRetired();
    void loadStarted();
    void tellLoadEnded();
    void loadFinished(WebKitPage* page);
    void processEnded(WebKitPage* page, bool overMemoryLimit);
    void endedAgain(WebKitPage* page);
    void enterFullScreen();
    void leaveFullScreen();
    void coverUntilDrawn(bool outOfFullScreen);
    void checkCover();
    void coverPlace();
    void uncover();

    // After discard(): nothing more is told.
    bool m_discarded = false;
    WebKitPage* m_page = nullptr;
    WebKitPage* m_incoming = nullptr;
    // The page made ready for the next address: quiet, muted, warming up on
    // the window's opening page, then blank and ready.
    WebKitPage* m_spare = nullptr;
    enum class SpareState { WarmingUp, LeavingWarmUp, Ready };
    SpareState m_spareState = SpareState::Ready;
    std::vector<QPointer<WebKitPage>> m_retired;
    QPointer<BrowserFullScreen> m_fullScreen;
    // Full screen and back, a still covers the page until the engine has
    // drawn it at its new size: the page as it was before full screen.
    QPixmap m_beforeFullScreen;
    QPointer<StillCover> m_cover;
    QPointer<WebKitPage> m_coveredPage;
    QTimer m_coverCheck;
    QElapsedTimer m_coveredFor;
    bool m_coverMayGo = false;
    int m_drawnWhole = 0;
    QUrl m_pending;
    // The address of the last navigate(), loaded again after a crash.
    QUrl m_lastAddress;
    // The window's opening page: the address it asked for before it was
    // shown, if any. Spare pages warm up on it.
    QUrl m_homeAddress;
    bool m_pageUnused = false;
    bool m_inDownload = false;
    bool m_watchOldPage = false;
    bool m_reloadedAfterCrash = false;
    // Since the last address was loaded again after its page's process died.
    QElapsedTimer m_sinceCrashReload;
    int m_navigation = 0;
};

} // namespace kestrava
