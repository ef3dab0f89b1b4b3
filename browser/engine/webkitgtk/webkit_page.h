#pragma once

#include "gtk_includes.h"

#include "browser_notice.h"
#include "engine_page.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace kestrava {

// One page on WebKitGTK: a WebKitWebView in a GTK plug whose X window is
// taken into this widget, and the panel that shows the page's script
// dialogs above it. The page belongs to the channel site, the origin of the
// addresses the program sends it to, and keeps the site-only rules
// (site_rules.h) through the engine's policy decisions. Its script dialogs
// hold up nothing: an alert is shown and the script goes on at once; a
// question is shown and answered "cancel"; a page's plea to stay when it is
// left is answered "leave", unseen. A page that raises dialogs faster than
// they are read gets the rest suppressed until it loads a new document.
class WebKitPage final : public QWidget, public EnginePage, private QAbstractNativeEventFilter {
public:
    explicit WebKitPage(QWidget* parent);
    ~WebKitPage() override;

    // The page as the page life sees it (engine_page.h).
    QWidget* widget() override { return this; }
    void loadSiteAddress(const QUrl& address) override;
    void loadBlank() override;
    bool startBlank() override;
    void setUnseen(bool unseen) override;
    void whenLoadedShowable(std::function<void()> show) override { show(); }
    void finishWarmUp(std::function<void()> done) override { warmUpMedia(std::move(done)); }
    bool ping(std::function<void()> answered) override;
    // Each page is a native window, which Qt's stackUnder() leaves where
    // the X server put it (a new one on top of its siblings): it is lowered
    // beneath them all.
    void stackBeneath(QWidget*) override { lower(); }
    void fullScreenTakenBack() override { leaveFullScreen(); }
    void sayOverMemoryLimit() override;
    void end(bool endProcess) override;

    // Calls `done` once the page has drawn a frame with some of its
    // document's content in it, on a later turn of the event loop; never
    // should it draw none (the document has nothing to show, has gone on to
    // another one, its script holds on, the page is kept off the screen).
    void whenDrawn(std::function<void()> done) override;
    // Starts the engine's media player in the page's process (GStreamer and
    // its player, which the first video a process plays waits for
    // otherwise), with a muted video on an empty media source that is
    // never shown, and calls `done` once it has started (or could not), on
    // a later turn of the event loop; never should the page's script hold
    // on.
    void warmUpMedia(std::function<void()> done);
    // A quiet page shows no script dialogs and no notice: its questions are
    // answered cancel at once (a page made ready ahead, unseen).
    void setQuiet(bool quiet) { m_quiet = quiet; }

    QUrl url() const override;
    QString title() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    // The web process behind the page, once it has started one; 0 before
    // that or once it has gone.
    qint64 processId() override;
    BrowserNotice* notice() const override { return m_notice; }

    void setMuted(bool muted);
    // Composites the page through GL from now on, for as long as it lives:
    // a page full screen draws its video only so. There is no way back: the
    // engine's web process may crash as a page leaves compositing, so a page
    // that has been full screen stays composited until the next channel
    // replaces it.
    void composite();
    // Asks the page to leave full screen.
    void leaveFullScreen() override;
    void whenOutOfFullScreen(std::function<void()> done) override;
    // The view is a native window of GTK's, which shows its last frame at
    // the old size until the engine has drawn one at the new size.
    bool drawsLate() const override { return true; }
    // Where the page's largest video was, in the widget's pixels, when it
    // last started playing or was last clicked, out of full screen; an
    // empty rectangle when it had none. A page goes full screen on a click
    // or as its video starts, and by then its video fills the view.
    QRect picture() const override { return m_picture; }
    // Whether the engine draws the whole view at its present size: until it
    // has drawn a frame at a new size, what it draws is the last one at the
    // old size, or nothing.
    bool drawsWholeView() const override;
    // Ends the page's web process at once, whatever it is doing. No event
    // of the page's is reported after it.
    void end();
    // The page's process has gone for good: its last frame goes from the
    // screen (it would look as if it still played), and the view is blank
    // but for its panel.
    void showGone() override;

    bool playing() const override { return m_playing; }

    // The page takes the keyboard (the user clicked it).
    void takeKeyboard();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static gboolean fullScreenEntered(WebKitWebView*, gpointer self);
    static gboolean fullScreenLeft(WebKitWebView*, gpointer self);
    static void gtkObjectDestroyed(GtkWidget* object, gpointer hold);
    void gtkGone();

    bool decideNavigation(WebKitNavigationPolicyDecision* decision);
    bool decideNewWindow(WebKitNavigationPolicyDecision* decision);
    bool decideResponse(WebKitResponsePolicyDecision* decision);
    void openWindowHere(WebKitNavigationAction* action);
    void raiseDialog(ScriptDialog::Kind kind, const QString& message);
    void askUser(WebKitScriptDialog* dialog, const QString& message);
    void sizePlug();
    struct PendingScript;
    void answerPendingScripts();
    // Runs an async function's body in the program's own world; `done` once
    // it has returned (or, with `evenOnError`, failed).
    void runOwnAsync(const char* body, bool evenOnError, std::function<void()> done);
    // runScript() in `world`: null for the page's own, kWorld for the
    // program's, where the page's scripts cannot reach.
    void runScriptIn(const QString& script, std::function<void(const QVariant&)> done, const char* world);
    void findPicture();
    void handKeyboardToPlug();
    // Tells GTK, as an embedder does, whether the page's window is active
    // and whether the page has the keyboard, whenever either changes.
    void tellPlugOfFocus();

    // Each held by a reference of the page's, and null once GTK has
    // destroyed it.
    GtkWidget* m_plug = nullptr;
    WebKitWebView* m_view = nullptr;
    // What the plug's and the view's "destroy" handlers are given, apart
    // from the page's other handlers (end() disconnects those).
    struct GtkHold {
        WebKitPage* page;
    } m_gtkHold{this};
    bool m_destroying = false;
    WebKitUserContentManager* m_content = nullptr;
    WebKitSettings* m_settings = nullptr;
    bool m_playing = false;
    bool m_fullScreen = false;
    QRect m_picture;
    // What GTK was last told of its window and the keyboard.
    bool m_plugActive = false;
    bool m_plugFocused = false;
    QWindow* m_plugWindow = nullptr;
    QWidget* m_container = nullptr;
    BrowserNotice* m_notice = nullptr;
    // The scripts the engine has not answered yet (runScript).
    std::vector<std::shared_ptr<PendingScript>> m_pendingScripts;
    QPointer<QWidget> m_watchedWindow;
    QUrl m_site;
    QUrl m_shownUrl;
    // The address the program asked for last, until the engine has begun
    // loading it: its navigation is the program's own.
    QUrl m_programAddress;
    // The last address of the program's own: the page's document may come
    // from it even when it is not on the site.
    QUrl m_programDocument;
    // The program's address is loading and the page has no document of it
    // yet: the page's document is blank (each address loads in a page of
    // its own, made blank), so it has no frames, and every navigation the
    // engine asks about until then is the page's own.
    bool m_programLoadPending = false;
    // When the page was made, on the clock processes' starts are given by.
    qulonglong m_made = 0;
    qint64 m_processId = 0;
    // The process found for the page has ended: the page has none until it
    // commits a new document.
    bool m_processGone = false;
    bool m_dialogsSuppressed = false;
    bool m_quiet = false;
    bool m_ended = false;
};

} // namespace kestrava
