#pragma once

#include <QRect>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWidget;

namespace kestrava {

class BrowserNotice;

// One page of an engine, as the page life (page_life.h) sees it: a widget
// that shows one site's documents, loads what it is told, and says what
// happens to it. Each engine supplies its own (WebKitPage, QtPage); the life
// of the pages around it (which is shown, which loads beneath it, the spare,
// the retired, full screen) is the page life's alone.
class EnginePage {
public:
    virtual ~EnginePage() = default;

    // The widget the page is drawn in.
    virtual QWidget* widget() = 0;

    // Loads an address of the program's own; its origin is the page's site.
    virtual void loadSiteAddress(const QUrl& address) = 0;
    // Loads a blank document in the same process, the site kept.
    virtual void loadBlank() = 0;
    // Starts the page's process with nothing in it (a spare not warmed up):
    // true when it is ready for the next address at once, false when it is
    // once its blank document has loaded.
    virtual bool startBlank() = 0;
    // Quiet and muted: a page made ready ahead, unseen and unheard, whose
    // questions are answered at once; or back to normal.
    virtual void setUnseen(bool unseen) = 0;
    // Calls `done` once the page has drawn a frame with some of its
    // document's content in it, on a later turn of the event loop; never
    // should it draw none.
    virtual void whenDrawn(std::function<void()> done) = 0;
    // The page has loaded: `show` is called once it may take the screen
    // (at once, or once it has drawn more than its background).
    virtual void whenLoadedShowable(std::function<void()> show) = 0;
    // A spare's warm-up page has drawn: whatever more the engine warms up
    // in the process, then `done` (on a later turn of the event loop).
    virtual void finishWarmUp(std::function<void()> done) = 0;
    // Asks the page a trivial question, whose answer calls `answered`; false
    // when the page has no process to ask.
    virtual bool ping(std::function<void()> answered) = 0;
    // Stacks the page beneath `shown` among its siblings, before it is
    // mapped.
    virtual void stackBeneath(QWidget* shown) = 0;

    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    // Answers `done` exactly once, on a later turn of the event loop (an
    // invalid value should the page go first).
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // The process that runs the page's scripts; 0 when none.
    virtual qint64 processId() = 0;
    virtual BrowserNotice* notice() const = 0;
    virtual bool playing() const = 0;

    // Asks the page's document to leave full screen.
    virtual void leaveFullScreen() = 0;
    // The page has been taken back from the full-screen window.
    virtual void fullScreenTakenBack() = 0;
    // Calls `done` once the page's document is out of full screen and the
    // page has drawn it so, on a later turn of the event loop; never should
    // the page go first.
    virtual void whenOutOfFullScreen(std::function<void()> done) = 0;
    // Whether the engine shows the page's last frame at the old size until
    // it has drawn one at a new size (a view in a native window of its own,
    // whose pixels the engine alone draws): full screen and back, a still
    // covers it meanwhile.
    virtual bool drawsLate() const { return false; }
    // Where the page's picture (its largest video) was, in the widget's
    // pixels, before it went full screen; empty when not known.
    virtual QRect picture() const { return {}; }
    // Whether the engine draws the whole view at its present size.
    virtual bool drawsWholeView() const { return true; }
    // The page's process was ended past its memory limit: its panel says so.
    virtual void sayOverMemoryLimit() {}
    // The page's process has gone for good: its last frame goes from the
    // screen, and the view is blank but for its panel.
    virtual void showGone() = 0;
    // Tells nothing more, and ends the page's process: always where each
    // page has a process of its own, else when `endProcess` (unless another
    // page shares it). The page is deleted later.
    virtual void end(bool endProcess) = 0;

    // What happens to the page, for the page life.
    std::function<void()> onLoadStarted;
    // The page has its new document (it draws it from now on).
    std::function<void()> onLoadCommitted;
    std::function<void()> onLoadFinished;
    // The page asks to go full screen or to leave it; false refuses.
    std::function<bool(bool on)> onFullScreen;
    // The page's process went: crashed (or was killed), or past its memory
    // limit.
    enum class Ended { Crashed, OverMemoryLimit };
    std::function<void(Ended why)> onProcessEnded;
    std::function<void()> beforeDialog;
    std::function<void(const QStringList&)> onContextMenu;
    // A video of the page started or stopped playing.
    std::function<void(bool playing)> onPlaying;
};

} // namespace kestrava
