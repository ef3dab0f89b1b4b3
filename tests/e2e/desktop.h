#pragma once

// The end-to-end tests meet the program as a user does: on a real X server
// (Xvfb) with a real window manager (openbox, or the one the environment
// variable KESTRAVA_E2E_WM names: icewm, i3), at the scale the variable
// KESTRAVA_E2E_SCALE gives (1 unless set; the program is started with it as
// QT_SCALE_FACTOR), with input from xdotool,
// window sizes and states read from the X server, and pictures taken from the
// screen. Everything here talks to the desktop through the ordinary X tools
// (xdotool, xprop, xwininfo, import), so what a check sees can be repeated by
// hand on the same display.
//
//     Desktop desktop;
//     QVERIFY2(desktop.start(), qPrintable(desktop.error()));
//     Program program(desktop);
//     QVERIFY2(program.start(), qPrintable(program.error()));
//     const WindowId main = desktop.waitForWindow("Kestrava", 15000);
//     desktop.click(main, {8540 + 127, 200});     // twips in the client area
//
// Every process started here is ended again by the destructors, also when a
// check fails half-way; if the test process itself dies, the kernel ends them
// (they are started with a parent-death signal).

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "wait_until.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrava::e2e {

// How the program places its controls: 15 twips to the pixel, a half pixel
// rounded away from zero, and a rectangle converted by its edges so that
// controls that touch in twips touch on the screen. The tests state the rule
// again rather than borrow the program's function, so that they notice if it
// changes.
int pixels(double twips);
QRect pixelRect(double left, double top, double width, double height);
// The other way: twips for a point given in pixels of the client area.
QPointF twipsAt(QPoint pixel);

// The desktop the tests run on, as the environment chooses it.
QString windowManager(); // "openbox" unless KESTRAVA_E2E_WM names another
double scale();          // 1 unless KESTRAVA_E2E_SCALE gives another
// A length in twips on the screen, in device pixels at that scale (not
// rounded: how the program rounds is what the tests look at).
double devicePixels(double twips);
// Rectangles and points given in the program's logical pixels, on the screen.
QRect deviceRect(const QRect& logical);

using WindowId = quint32;

// The X tools' view of one window.
struct WindowFacts {
    bool exists = false;
    bool viewable = false; // mapped, and so is every ancestor
    QRect client;          // the client area in root coordinates
};

// What the window manager says about a window's state.
enum class WmState { None, Withdrawn, Normal, Iconic };

// Polls a condition until it holds or time is up (tests/support).
using kestrava::testing::waitUntil;

class Desktop {
public:
    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts Xvfb (1280x800x24, no TCP, on a display number it picks itself)
    // and the window manager on it, and returns once the window manager has
    // taken over the screen. On failure error() says why.
    bool start();
    void stop();
    QString error() const { return m_error; }

    QString display() const { return m_display; }
    QSize screenSize() const { return {1280, 800}; }
    // The environment for a program on this desktop: the test's own, the
    // display, and whatever setVariable() added (a session bus, an input
    // method, a home of the test's own).
    QProcessEnvironment environment() const;
    void setVariable(const QString& name, const QString& value);
    void unsetVariable(const QString& name);
    // Starts a long-running helper of the desktop's (a session bus, an input
    // method's daemon) with the desktop's environment; it is ended with the
    // desktop. Null, with error() saying why, if it did not start.
    QProcess* startHelper(const QString& tool, const QStringList& arguments);
    // Starts a session bus of the desktop's own (listening at `socket` when
    // given, as a desktop session keeps it in its runtime folder) and points
    // the desktop's programs to it. False, with error() saying why, if it
    // did not come up.
    bool startSessionBus(const QString& socket = QString());

    // Runs an X client on this desktop and returns what it printed. `ok` is
    // set to whether it exited with 0.
    QByteArray run(const QString& tool, const QStringList& arguments, bool* ok = nullptr,
                   QByteArray* errors = nullptr) const;

    // Windows whose caption is exactly `caption` and that the window manager
    // manages (WM_STATE Normal or Iconic): a toolkit's hidden helper windows
    // and withdrawn windows do not count.
    QList<WindowId> windows(const QString& caption) const;
    // Managed windows with that caption that are viewable right now.
    QList<WindowId> viewableWindows(const QString& caption) const;
    // Waits for a viewable window with that caption; 0 if none came.
    WindowId waitForWindow(const QString& caption, int timeoutMs) const;
    // Waits until one viewable window with that caption has stayed the same
    // window for `steadyMs` (a toolkit may replace a window's X window
    // shortly after showing it); 0 if that did not happen in time.
    WindowId waitForSteadyWindow(const QString& caption, int timeoutMs, int steadyMs = 600) const;
    // The captions of the managed windows a process has made (by their
    // _NET_WM_PID), viewable right now.
    QStringList viewableCaptionsOf(qint64 pid) const;
    // Waits until no managed window with that caption is left.
    bool waitForNoWindow(const QString& caption, int timeoutMs) const;

    QString caption(WindowId window) const; // _NET_WM_NAME, as UTF-8 text
    WindowFacts facts(WindowId window) const;
    QRect clientRect(WindowId window) const { return facts(window).client; }
    bool isViewable(WindowId window) const { return facts(window).viewable; }
    // _NET_FRAME_EXTENTS (left, top, right, bottom); none if the window
    // manager has not set it.
    std::optional<QMargins> frameExtents(WindowId window) const;
    QStringList netWmState(WindowId window) const;
    // _NET_WM_ALLOWED_ACTIONS; none if the window manager does not set it.
    std::optional<QStringList> allowedActions(WindowId window) const;
    // The work area (_NET_WORKAREA of the first desktop), else the screen.
    QRect workArea() const;
    WmState wmState(WindowId window) const;
    bool isIconic(WindowId window) const { return wmState(window) == WmState::Iconic; }

    // The window's client area as the screen shows it now (whatever lies on
    // top of it included), and the whole screen.
    QImage grab(WindowId window) const;
    QImage grabScreen() const;

    // Input. Points are given in twips within the window's client area, the
    // way the program's controls are described (at the desktop's scale);
    // offsets in pixels.
    QPoint screenPoint(WindowId window, QPointF twips) const;
    void moveMouse(QPoint screen) const;
    void click(WindowId window, QPointF twips, int button = 1) const;
    void doubleClick(WindowId window, QPointF twips) const;
    void press(WindowId window, QPointF twips, int button = 1) const;
    void release(int button = 1) const;
    void wheel(WindowId window, QPointF twips, int notches) const; // > 0 scrolls down
    // xdotool key names, e.g. "Down", "alt+F4", pressed one after the other.
    void keys(const QStringList& names) const;
    void keyDown(const QString& name) const;
    void keyUp(const QString& name) const;
    void type(const QString& text) const;
    // Asks the window manager to activate the window (and de-iconify it).
    void activate(WindowId window) const;
    // Activates the window and waits until the window manager reports it as
    // the active one, asking again every half second (a window manager may
    // pass over a request that comes while another window is being mapped);
    // false if it was not active within `timeoutMs`.
    bool makeActive(WindowId window, int timeoutMs = 5000) const;
    // Asks the window manager to raise the window to the top of its layer,
    // as a click on it does where a click raises.
    void raise(WindowId window) const;
    // Asks the window manager to minimise the window, as a pager or a key
    // binding does (ICCCM WM_CHANGE_STATE); it may refuse.
    void minimise(WindowId window) const;
    // The window the window manager has made active (_NET_ACTIVE_WINDOW), 0 for none.
    WindowId activeWindow() const;
    // Closes the window as a user does without the mouse: activates it and
    // presses Alt+F4, which openbox turns into a close request
    // (WM_DELETE_WINDOW) to the program. False if it could not be activated.
    bool closeWithWindowManager(WindowId window) const;

    // A user's drag: press `button` at `twips` in the window (with the keys in
    // `held` held down), hold it a moment, move the pointer by `by` pixels,
    // and let go. Returns how far the window's client area moved.
    QPoint drag(WindowId window, QPointF twips, QPoint by, int button = 1, const QStringList& held = {}) const;

private:
    QString m_error;
    QString m_display;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_windowManager;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    QProcessEnvironment m_variables;
    QStringList m_unset;
    QTemporaryDir m_logs;
};

// The program under test, started on a desktop. It knows its process and
// every helper process the program started (the web engine's), and ends all
// of them when it is destroyed.
class Program {
public:
    // The built kestrava, or a copy of it elsewhere.
    explicit Program(const Desktop& desktop);
    Program(const Desktop& desktop, const QString& path);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the built kestrava with the desktop's environment.
    bool start();
    QString error() const { return m_error; }

    qint64 pid() const;
    bool isRunning() const;
    // Milliseconds since start() launched the program.
    qint64 elapsed() const { return m_clock.elapsed(); }
    // Waits for the program's own process to end.
    bool waitForExit(int timeoutMs);
    bool exitedNormally() const;
    int exitCode() const;

    // The program's process and all its descendants now. Every process seen
    // here is remembered for leftovers().
    QList<qint64> processTree();
    // Processes of the program still alive (zombies do not count): helpers
    // seen in processTree() and any web-engine helper that was handed to this
    // test process after its parent died.
    QList<qint64> leftovers();
    // Ends the program and every helper, at once.
    void kill();

    // What the program wrote to its standard output and error.
    QString output() const;

private:
    const Desktop& m_desktop;
    QString m_path;
    QString m_error;
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_clock;
    QSet<qint64> m_seen;
    QTemporaryDir m_files;
};

// /proc, read directly.
namespace processes {
// The process and all its descendants, parents before children.
QList<qint64> tree(qint64 root);
// The short name the kernel keeps (/proc/PID/comm), empty if it is gone.
QString name(qint64 pid);
// Alive and not a zombie.
bool isAlive(qint64 pid);
// One of a web engine's helper processes, whichever engine the program was
// built with (QtWebEngineProcess, WebKitWebProcess, WebKitNetworkProcess,
// WebKitGPUProcess, or the bwrap and xdg-dbus-proxy of WebKitGTK's sandbox).
bool isWebEngineHelper(qint64 pid);
} // namespace processes

// The screen as a camera would film it: ffmpeg grabs it 20 times a second
// (without the pointer), at half its size, from start until stop().
class ScreenRecording {
public:
    static constexpr int kFramesPerSecond = 20;

    explicit ScreenRecording(const Desktop& desktop);
    ~ScreenRecording();
    ScreenRecording(const ScreenRecording&) = delete;
    ScreenRecording& operator=(const ScreenRecording&) = delete;

    // Whether ffmpeg is filming.
    bool recording() const;
    // Ends the film and returns its frames, oldest first.
    QList<QImage> stop();

private:
    QSize m_size;
    QTemporaryDir m_folder;
    QProcess m_ffmpeg;
};

} // namespace kestrava::e2e
