#pragma once

// The one seam between the program and a web engine. A browser control's
// page view is a BrowserHost; what sits behind it is one of the engines in
// engine/ (WebKitGTK by default, Qt WebEngine when built with
// -DKESTRAVA_ENGINE=qtwebengine), chosen when the program is built. Nothing
// outside engine/ names an engine's types.
//
// Whatever the engine, a host keeps the same promises:
// - The web engine is started once the window's first frame is on the
//   screen (start()), or half a second after the window was shown should no
//   frame come; an address asked for before then is loaded as soon as the
//   engine is up.
// - Every address the program sends the control to loads beneath the page
//   shown, which keeps the screen until the new page has drawn (or loaded,
//   or failed, or after a few seconds at most); a page whose engine process
//   no longer answers is let go at once. The control hears one
//   downloadBegin/downloadComplete pair per load of the last address.
// - The page shows the channel site and nothing else (site_rules.h): links
//   off the site go to the desktop's browser when the user clicked them,
//   other schemes are refused (mailto: asks first), windows open on a click
//   only and then in the same view, downloads are refused, permissions
//   denied without a question.
// - Script dialogs show in the page's own panel (BrowserNotice) and hold up
//   nothing; a page's plea to stay when it is left is never heeded.
// - Full screen moves the page into a window of its own (BrowserFullScreen)
//   with its Esc hint; the program's window is never touched.
// - A page whose engine process dies is loaded once more; should it die
//   again soon after, the view goes blank and its panel says so and offers
//   to try again. discard() ends the pages and their engine processes at
//   once.
// - A page never prints, and the site's redirect of the program's address
//   off the site is refused; the panel says so either way.

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kestrava {

class BrowserNotice;

class BrowserHost : public QWidget {
public:
    // The engine's host for a page view in `parent` (made by the engine built
    // in).
    static BrowserHost* create(QWidget* parent);
    // The engine built in, for the user and the tests: "webkitgtk" or
    // "qtwebengine".
    static QString engineName();
    // What the engine needs settled before the application object exists.
    static void prepareApplication();
    // Why the engine cannot show pages on this display (said to the user in
    // plain words), or nothing when it can. Asked before the application
    // object exists.
    static QString unusableBecause();
    // The display platform the program must run on for its page views,
    // whatever QT_QPA_PLATFORM names ("xcb" where the engine needs X11 and
    // an X display is there), or nothing to leave the choice to Qt. Asked
    // before the application object exists.
    static QString requiredPlatform();
    // What a window that is to hold page views needs settled before its
    // native window exists.
    static void prepareWindow(QWidget* window);

    // Sends the view to an address; returns at once.
    virtual void navigate(const QUrl& address) = 0;
    // The same for the window's opening page: an address asked for before
    // the window was shown, handed on later (by a stand-in host).
    virtual void navigateOpening(const QUrl& address) { navigate(address); }
    // Starts the engine and the first page now (the window has been painted,
    // or will not be soon).
    virtual void start() = 0;
    // Drops the pages, any load and dialog under way, and ends their engine
    // processes; no event is raised after it.
    virtual void discard() = 0;

    // What the page shown is and does (tests, screen readers, the benchmark).
    virtual bool started() const = 0;
    virtual bool loading() const = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    // Runs a script in the shown page's own world and hands its result
    // (numbers, strings, booleans, arrays and plain objects) to `done`, or an
    // invalid QVariant should the page go first. `done` runs on a later turn
    // of the event loop, at most once.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // The process that runs the shown page's scripts; 0 when none.
    virtual qint64 pageProcessId() const = 0;
    // The widget the shown page is drawn in (grab it to see the page; real
    // pointer input goes to its screen rectangle).
    virtual QWidget* pageWidget() const = 0;
    // The shown page's dialog panel; null before the engine has started.
    virtual BrowserNotice* notice() const = 0;
    // The window the page is in while it is full screen, else null.
    virtual QWidget* fullScreenWindow() const = 0;

    // Told as the last address's page begins and ends a load (finished,
    // stopped or failed), strictly in pairs; never after discard().
    std::function<void()> loadBegun;
    std::function<void()> loadEnded;

    // Told what a context menu offers each time one opens on the page, by
    // the names of its entries ("back", "forward", "reload", "undo", "redo",
    // "cut", "copy", "paste", "select-all", "copy-link", "exit-full-screen").
    std::function<void(const QStringList& offered)> contextMenuShown;

protected:
    using QWidget::QWidget;

    // Whether the host lies (partly) within its window's client area, however
    // deep in it; the splash window's lies outside, and its pages are kept
    // off the screen (in windows of their own that are never shown).
    bool seenInWindow() const;

    // The screen stays awake while the shown page plays a video and its
    // window is on the screen (shown, not minimised); `watchWindow` lets the
    // host follow the window, `stopKeepingScreenAwake` ends it for good.
    void setShownPagePlaying(bool playing);
    void watchWindow();
    void stopKeepingScreenAwake();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateScreenAwake();

    bool m_shownPagePlaying = false;
    bool m_mayKeepAwake = true;
};

} // namespace kestrava
