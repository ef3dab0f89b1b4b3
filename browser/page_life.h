#pragma once

#include "browser_host.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <vector>

namespace kestrava {

class BrowserFullScreen;
class EnginePage;
class StillCover;

// The page view of a browser control, whatever the engine (see
// browser_host.h for what it promises); an engine supplies its pages
// (engine_page.h) and how it starts, and nothing else.
//
// Each address loads in a page of its own, with a process of its own,
// beneath the page shown; the new page takes the old one's place with its
// first frame with content (or once it has loaded or failed), after a few
// seconds at most, or at once should the old page's process not answer. The
// old page then goes with its process. A later address replaces one still
// on its way.
//
// A second after a new page has taken over, the page for the next address
// is made ready ahead, beneath the page shown (as browsers keep a spare
// renderer): its process started and warmed up on the window's opening
// page, which it draws unseen and unheard, then left for a blank page in the
// same process. The next address loads there, as fast as a plain load in a
// process that has drawn the site before. A window resting on its first
// page has none.
//
// While the page is full screen it lives in a window of its own
// (BrowserFullScreen) and comes back into the host when it leaves, filling
// the host as it is by then. On the way there and back a still of the page
// covers what the engine has not drawn yet. A page whose process dies is loaded once more
// in a new page; should it die again soon after, the view says so.
class PageLife final : public BrowserHost {
public:
    // What an engine supplies.
    struct Engine {
        // Starts the engine; false when it cannot show pages here.
        std::function<bool()> start;
        // A new page, a child of `parent` (or a window of its own, never
        // shown, for null).
        std::function<EnginePage*(QWidget* parent)> makePage;
    };

    PageLife(QWidget* parent, Engine engine);
    ~PageLife() override;

    void navigate(const QUrl& address) override;
    void navigateOpening(const QUrl& address) override;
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
    void showEvent(QShowEvent* event) override;

private:
    EnginePage* createPage(bool shown);
    bool inHost(EnginePage* page) const;
    void takeIn(EnginePage* page);
    void putBeneathShown(EnginePage* page);
    void prepareSpare(bool warmUp);
    void spareLoaded(EnginePage* spare);
    void leaveWarmUp(EnginePage* spare);
    void openIncoming(const QUrl& address);
    void incomingCommitted(EnginePage* page);
    void showIncoming();
    void watchOldPage();
    void retire(EnginePage* page, bool endProcess);
    void deleteRetired();
    void loadStarted(EnginePage* page);
    void loadFinished(EnginePage* page);
    void tellLoadEnded();
    void processEnded(EnginePage* page, bool overMemoryLimit);
    void endedAgain(EnginePage* page);
    bool fullScreenRequested(EnginePage* page, bool on);
    void enterFullScreen();
    void leaveFullScreen();
    void coverUntilDrawn(bool outOfFullScreen);
    void coverPlace();
    void checkCover();
    void uncover();

    Engine m_engine;
    EnginePage* m_page = nullptr;
    EnginePage* m_incoming = nullptr;
    // The page whose loads the control hears of: the shown page's until an
    // address loads beneath it, then the page on its way.
    EnginePage* m_reporting = nullptr;
    // The page made ready for the next address: unseen, warming up on the
    // window's opening page, then blank and ready.
    EnginePage* m_spare = nullptr;
    enum class SpareState { WarmingUp, LeavingWarmUp, Ready };
    SpareState m_spareState = SpareState::Ready;
    // Pages taken off the screen, deleted on the next turn of the event loop
    // (one may be the sender of the event being handled).
    std::vector<EnginePage*> m_retired;
    QPointer<BrowserFullScreen> m_fullScreen;
    // Full screen and back, a still covers the page until the engine has
    // drawn it at its new size: the page as it was before full screen.
    QPixmap m_beforeFullScreen;
    QPointer<StillCover> m_cover;
    EnginePage* m_coveredPage = nullptr;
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
    // The shown page has not been sent anywhere yet: the next address may
    // load in it.
    bool m_pageUnused = false;
    bool m_inDownload = false;
    // The page being replaced is to be watched once the new one starts
    // loading: the question costs a moment, and the request goes out first.
    bool m_watchOldPage = false;
    // The last address has been loaded again already: once per navigate(),
    // so that a page whose process keeps dying does not load for ever.
    bool m_reloadedAfterCrash = false;
    // Since the last address was loaded again after its page's process died.
    QElapsedTimer m_sinceCrashReload;
    // Counts navigate() calls, so that late answers about an earlier one are
    // told apart.
    int m_navigation = 0;
    // After discard(): nothing more is told.
    bool m_discarded = false;
};

} // namespace kestrava
