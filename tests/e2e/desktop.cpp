/*
 * Runs a headless X desktop for end-to-end tests. Desktop starts Xvfb, which picks its own display
 * number and reports it through a pipe, then starts a chosen window manager. It runs short
 * command-line X tools (xdotool, xprop, xwininfo, import) against that display to find windows,
 * read their state, grab pixels and send input. Program launches the program under test with the
 * desktop's environment and remembers every process id it has seen in its tree, so it can later
 * kill and reap web-engine helpers. ScreenRecording runs ffmpeg on the same display and cuts the
 * raw film into frames. Desktop::start must succeed before environment() or run() are of use,
 * since both rely on the display it records.
 */
#include "desktop.h"

#include "process_tree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrava::e2e {

namespace {

// How long a person holds the button before moving: the window manager's move
// starts from wherever the pointer is when the program asks for it, and
// nothing on the screen shows when that has happened.
constexpr int kHoldBeforeMovingMs = 400;
// How long a drag waits for the window to follow the pointer.
constexpr int kDragSettleMs = 1200;

// Every helper process dies with the test process, whatever happens to it.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Web-engine helpers whose parent dies are handed to the test process rather
// than to init, so that none of them can slip away unnoticed.
void adoptOrphans()
{
    // The static initialiser makes the prctl call happen once per test process, however many
    // programs are started. Being a subreaper is what lets leftovers() find and reap helpers whose
    // parent has gone.
    static const bool done = [] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        return true;
    }();
    Q_UNUSED(done);
}

// Window ids are handed to xdotool and xprop as plain decimal numbers.
QString windowArgument(WindowId window)
{
    return QString::number(window);
}

// xdotool matches names with POSIX extended expressions.
QString exactNamePattern(const QString& caption)
{
    // Matches any single character that is special in an extended expression and captures it, so
    // the replacement below can put a backslash in front of it.
    static const QRegularExpression special(QStringLiteral("([\\\\.\\[\\]{}()*+?^$|])"));
    QString escaped = caption;
    escaped.replace(special, QStringLiteral("\\\\\\1")); // a backslash, then the character
    // The anchors make the match exact. For example, "a.b" becomes "^a\.b$", which matches neither
    // "xa.b" nor "a.b 2".
    return QLatin1Char('^') + escaped + QLatin1Char('$');
}

// Any line that is not a whole unsigned number is skipped, including the empty line after the
// final newline.
QList<WindowId> parseIds(const QByteArray& output)
{
    QList<WindowId> ids;
    for (const QByteArray& line : output.split('\n')) {
        bool ok = false;
        const WindowId id = line.trimmed().toUInt(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

// Asks the process to terminate and gives it three seconds, then kills it and waits again.
// Resetting the pointer leaves it null, so a second call returns at once.
void stopProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

// Converts at 15 twips per pixel, so pixel (10, 20) becomes (150, 300) twips.
QPointF twipsAt(QPoint pixel)
{
    return QPointF(pixel.x() * 15.0, pixel.y() * 15.0);
}

int pixels(double twips)
{
    // Rounds to the nearest pixel, with halves going away from zero. 22 twips is 1.47 px and gives
    // 1; 23 twips gives 2; 7.5 twips gives 1.
    return static_cast<int>(std::lround(twips / 15.0));
}

QString windowManager()
{
    // An unset, empty or whitespace-only variable falls back to openbox.
    const QString chosen = qEnvironmentVariable("KESTRAVA_E2E_WM").trimmed();
    return chosen.isEmpty() ? QStringLiteral("openbox") : chosen;
}

double scale()
{
    bool ok = false;
    // A value that does not parse, or that is zero or negative, gives 1.0, so an unset variable
    // means no scaling.
    const double factor = qEnvironmentVariable("KESTRAVA_E2E_SCALE").toDouble(&ok);
    return ok && factor > 0 ? factor : 1.0;
}

double devicePixels(double twips)
{
    // Converts without rounding: 300 twips at scale 1.5 is 30.0 device pixels.
    return twips / 15.0 * scale();
}

QRect deviceRect(const QRect& logical)
{
    const double s = scale();
    // Both edges are scaled and rounded, and the size is taken as their difference, so
    // neighbouring rectangles still meet. Take left 3 and width 3 at scale 1.5: the left edge is 5
    // (4.5 rounded) and the right edge is 9, giving width 4. Scaling the width alone would give 5
    // and overlap the neighbour that starts at logical 6.
    const int left = int(std::lround(logical.left() * s));
    const int top = int(std::lround(logical.top() * s));
    return QRect(left, top, int(std::lround((logical.left() + logical.width()) * s)) - left,
                 int(std::lround((logical.top() + logical.height()) * s)) - top);
}

QRect pixelRect(double left, double top, double width, double height)
{
    // Uses the same edge-based rounding, starting from twips. Left 20 and width 20 give x 1 (1.33)
    // and a right edge of 3 (2.67), so the width is 2.
    const int x = pixels(left);
    const int y = pixels(top);
    return QRect(x, y, pixels(left + width) - x, pixels(top + height) - y);
}

// ------------------------------------------------------------------- Desktop

Desktop::~Desktop()
{
    stop();
}

bool Desktop::start()
{
    // Starting again first tears down any desktop this object already runs.
    stop();
    // m_logs is a temporary directory that holds every log, the i3 configuration and the window
    // manager's home.
    if (!m_logs.isValid()) {
        m_error = QStringLiteral("no temporary directory for the desktop's logs");
        return false;
    }

    // Xvfb picks a free display number itself and writes it to this pipe.
    int displayPipe[2];
    // O_CLOEXEC keeps both ends out of every other child process. Only Xvfb gets the write end,
    // because its child modifier clears the flag on that end.
    if (::pipe2(displayPipe, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        return false;
    }
    const int writeEnd = displayPipe[1];
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProgram(QStringLiteral("Xvfb"));
    // -displayfd makes Xvfb choose a free display and write its number to that descriptor. It gets
    // a single 1280x800 screen at depth 24, and -nolisten tcp keeps it off the network.
    m_xvfb->setArguments({QStringLiteral("-displayfd"), QString::number(writeEnd),
                          QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    m_xvfb->setProcessChannelMode(QProcess::MergedChannels);
    m_xvfb->setStandardOutputFile(m_logs.filePath(QStringLiteral("xvfb.log")));
    // This lambda runs in the child between fork and exec, so the flag change affects only Xvfb's
    // copy of the descriptor.
    m_xvfb->setChildProcessModifier([writeEnd] {
        dieWithParent();
        ::fcntl(writeEnd, F_SETFD, 0); // Xvfb inherits the write end
    });
    m_xvfb->start();
    // After the start, the parent closes its own write end. Once Xvfb exits, read() then sees
    // end-of-file and the loop ends early, instead of polling until the deadline.
    const bool started = m_xvfb->waitForStarted(10000);
    ::close(writeEnd);

    QByteArray number;
    if (started) {
        const QDeadlineTimer deadline(15000);
        // Reads in 100 ms polls until a newline ends the number, for at most 15 seconds. A read of
        // zero or an error stops the loop. For example, "99\n" yields display :99.
        while (!number.endsWith('\n') && !deadline.hasExpired()) {
            pollfd wait{displayPipe[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                char buffer[16];
                const ssize_t got = ::read(displayPipe[0], buffer, sizeof buffer);
                if (got <= 0)
                    break;
                number.append(buffer, got);
            }
        }
    }
    ::close(displayPipe[0]);
    bool ok = false;
    // A start failure, a timeout, an early exit and a partial number all fail this conversion, and
    // all take the same error path, which reports the Xvfb log.
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        QFile log(m_logs.filePath(QStringLiteral("xvfb.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("Xvfb did not start: %1 %2").arg(m_xvfb->errorString(), QString::fromLocal8Bit(log.readAll()));
        stop();
        return false;
    }
    // Every tool and program started later reaches this server through DISPLAY in environment().
    m_display = QStringLiteral(":%1").arg(display);

    // The window manager; i3 is given a configuration of its own, so that
    // it neither asks for one nor starts a bar.
    const QString manager = windowManager();
    QStringList arguments;
    // Any other window manager name is started with no arguments at all.
    if (manager == QLatin1String("openbox")) {
        arguments = {QStringLiteral("--sm-disable")};
    } else if (manager == QLatin1String("i3")) {
        QFile config(m_logs.filePath(QStringLiteral("i3.config")));
        config.open(QIODevice::WriteOnly);
        // The pointer moves made by tests do not shift the focus, and alt+F4 closes windows under
        // i3 as closeWithWindowManager expects.
        config.write("focus_follows_mouse no\nbindsym Mod1+F4 kill\n");
        config.close();
        arguments = {QStringLiteral("-c"), config.fileName()};
    } else if (manager == QLatin1String("fluxbox")) {
        // No wallpaper: fluxbox would start a tool to set one, and complain
        // in a window of its own when it finds none.
        QDir(m_logs.path()).mkpath(QStringLiteral(".fluxbox"));
        // fluxbox looks for this file under its home, and HOME is set to the log directory below.
        QFile overlay(m_logs.filePath(QStringLiteral(".fluxbox/overlay")));
        overlay.open(QIODevice::WriteOnly);
        overlay.write("background: none\n");
    }
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProgram(manager);
    m_windowManager->setArguments(arguments);
    // A home of its own, so that a window manager that writes its settings
    // there on first start leaves the real one alone.
    QProcessEnvironment managerEnvironment = environment();
    managerEnvironment.insert(QStringLiteral("HOME"), m_logs.path());
    m_windowManager->setProcessEnvironment(managerEnvironment);
    m_windowManager->setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager->setStandardOutputFile(m_logs.filePath(QStringLiteral("wm.log")));
    m_windowManager->setChildProcessModifier(dieWithParent);
    m_windowManager->start();
    // The window manager has taken over once it announces itself on the root window.
    const bool managed = m_windowManager->waitForStarted(10000) && waitUntil([this] {
        return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains("window id");
    }, 15000, 50);
    if (!managed) {
        QFile log(m_logs.filePath(QStringLiteral("wm.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("%1 did not take over %2: %3 %4")
                      .arg(manager, m_display, m_windowManager->errorString(), QString::fromLocal8Bit(log.readAll()));
        return false;
    }
    return true;
}

// Can be called any number of times, since each stopProcess leaves its pointer empty. The display
// is cleared last.
void Desktop::stop()
{
    // Newest first: an input method goes before the bus it talks on.
    while (!m_helpers.empty()) {
        stopProcess(m_helpers.back());
        m_helpers.pop_back();
    }
    stopProcess(m_windowManager);
    stopProcess(m_xvfb);
    m_display.clear();
}

QProcessEnvironment Desktop::environment() const
{
    // Starts from the test process's own environment. It points Qt at the Xvfb display over xcb
    // and drops the variables that could send a client to another display server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY")); // our Xvfb asks for no authorisation
    // QT_SCALE_FACTOR is set only when scale() differs from 1, and the pixel helpers in this file
    // apply the same factor.
    if (scale() != 1.0)
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale()));
    // The web engine's sandbox cannot run as root; the program's own scripts
    // switch it off the same way.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Variables from setVariable go in after the defaults, so they can override DISPLAY and the
    // rest. Removals from unsetVariable come last and win. A process gets what is set when it
    // starts; processes already running keep what they had.
    for (const QString& name : m_variables.keys())
        env.insert(name, m_variables.value(name));
    for (const QString& name : m_unset)
        env.remove(name);
    return env;
}

void Desktop::setVariable(const QString& name, const QString& value)
{
    // Setting a name and unsetting it undo each other, so the last call for a name decides.
    m_unset.removeAll(name);
    m_variables.insert(name, value);
}

void Desktop::unsetVariable(const QString& name)
{
    m_variables.remove(name);
    m_unset << name;
}

bool Desktop::startSessionBus(const QString& socket)
{
    // --print-address=1 writes the bus address to standard output, where the first line is read
    // below. --nofork keeps dbus-daemon itself as the QProcess child, so stopping the helper stops
    // the bus.
    QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    // With an empty socket no --address is passed, and the address comes from dbus-daemon's
    // session configuration.
    if (!socket.isEmpty())
        arguments << QStringLiteral("--address=unix:path=") + socket;
    QProcess* bus = startHelper(QStringLiteral("dbus-daemon"), arguments);
    if (!bus)
        return false;
    if (!bus->waitForReadyRead(10000)) {
        m_error = QStringLiteral("the session bus did not come up");
        return false;
    }
    // Only processes started after this call see the bus, because each one takes its environment
    // when it starts.
    setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus->readLine()).trimmed());
    return true;
}

// Helpers live until stop(), which stops them newest first. Standard output stays a pipe the
// caller can read, as startSessionBus does. Standard error goes to a log named by the helper's
// position, so the first dbus-daemon logs to dbus-daemon-0.log.
QProcess* Desktop::startHelper(const QString& tool, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProgram(tool);
    process->setArguments(arguments);
    process->setChildProcessModifier(dieWithParent);
    const QString log = m_logs.filePath(QFileInfo(tool).fileName() + QStringLiteral("-%1.log").arg(m_helpers.size()));
    process->setStandardErrorFile(log);
    process->start();
    // A process that fails to start is dropped here and is never added to m_helpers.
    if (!process->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(tool, process->errorString());
        return nullptr;
    }
    m_helpers.push_back(std::move(process));
    return m_helpers.back().get();
}

// For short-lived tools: allows 10 s to start and 15 s to finish, then kills the process. ok is
// true only for a normal exit with code 0. Whatever output was produced is returned even on
// failure.
QByteArray Desktop::run(const QString& tool, const QStringList& arguments, bool* ok, QByteArray* errors) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProgram(tool);
    process.setArguments(arguments);
    process.setChildProcessModifier(dieWithParent);
    process.start();
    bool finished = process.waitForStarted(10000) && process.waitForFinished(15000);
    if (!finished) {
        qWarning("%s %s did not finish: %s", qPrintable(tool), qPrintable(arguments.join(QLatin1Char(' '))),
                 qPrintable(process.errorString()));
        process.kill();
        process.waitForFinished(3000);
    }
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

// xdotool search also finds unmapped windows. Only windows whose WM_STATE is Normal or Iconic
// count here, and each name is checked again for exact equality. A minimised window therefore
// still counts.
QList<WindowId> Desktop::windows(const QString& caption) const
{
    QList<WindowId> managed;
    const QByteArray found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), exactNamePattern(caption)});
    for (WindowId id : parseIds(found)) {
        const WmState state = wmState(id);
        if ((state == WmState::Normal || state == WmState::Iconic) && this->caption(id) == caption)
            managed << id;
    }
    return managed;
}

// --onlyvisible keeps only mapped windows. WM_STATE is not consulted here.
QList<WindowId> Desktop::viewableWindows(const QString& caption) const
{
    QList<WindowId> viewable;
    const QByteArray found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--name"), exactNamePattern(caption)});
    for (WindowId id : parseIds(found))
        if (this->caption(id) == caption)
            viewable << id;
    return viewable;
}

// Gives the captions of this process's mapped windows whose WM_STATE is Normal.
QStringList Desktop::viewableCaptionsOf(qint64 pid) const
{
    QStringList captions;
    const QByteArray found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                               QStringLiteral("--pid"), QString::number(pid)});
    for (WindowId id : parseIds(found))
        if (wmState(id) == WmState::Normal)
            captions << caption(id);
    return captions;
}

// Returns 0 on timeout. When several windows match, it returns the first one xdotool listed.
WindowId Desktop::waitForWindow(const QString& caption, int timeoutMs) const
{
    WindowId window = 0;
    waitUntil([&] {
        const QList<WindowId> found = viewableWindows(caption);
        window = found.isEmpty() ? 0 : found.first();
        return window != 0;
    }, timeoutMs, 30);
    return window;
}

// Waits for exactly one viewable window whose id stays the same for steadyMs. A new id, no match
// or two matches restart the clock. If a window is replaced after 200 ms with steadyMs 500, the
// new one is returned 500 ms after it appeared. Returns 0 on timeout.
WindowId Desktop::waitForSteadyWindow(const QString& caption, int timeoutMs, int steadyMs) const
{
    WindowId candidate = 0;
    QElapsedTimer steady;
    const bool found = waitUntil([&] {
        const QList<WindowId> viewable = viewableWindows(caption);
        const WindowId now = viewable.size() == 1 ? viewable.first() : 0;
        if (now != candidate) {
            candidate = now;
            steady.start();
        }
        // candidate is 0 whenever no single window is found, so the wait cannot succeed at those
        // moments.
        return candidate && steady.elapsed() >= steadyMs;
    }, timeoutMs, 30);
    return found ? candidate : 0;
}

bool Desktop::waitForNoWindow(const QString& caption, int timeoutMs) const
{
    // Uses windows(), so a minimised (Iconic) window still keeps this waiting.
    return waitUntil([&] { return windows(caption).isEmpty(); }, timeoutMs, 30);
}

QString Desktop::caption(WindowId window) const
{
    bool ok = false;
    // When xdotool fails, for example because the window has gone, this returns an empty string.
    const QByteArray name = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), windowArgument(window)}, &ok);
    if (!ok)
        return {};
    // Only the single trailing newline that xdotool prints is removed.
    return QString::fromUtf8(name.endsWith('\n') ? name.chopped(1) : name);
}

WindowFacts Desktop::facts(WindowId window) const
{
    WindowFacts facts;
    bool ok = false;
    const QString info = QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowArgument(window)}, &ok));
    if (!ok)
        return facts;
    // Reads one "Name: number" line from xwininfo. The minus sign allows positions left of or
    // above the screen, and a missing field gives 0.
    auto field = [&info](const char* name) {
        const QRegularExpression pattern(QStringLiteral("^\\s*%1:\\s*(-?\\d+)").arg(QLatin1String(name)),
                                         QRegularExpression::MultilineOption);
        return pattern.match(info).captured(1).toInt();
    };
    facts.exists = true;
    // The client area in root coordinates, without the frame the window manager draws.
    facts.client = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    facts.viewable = info.contains(QLatin1String("Map State: IsViewable"));
    return facts;
}

// Returns nullopt when xprop shows no four numbers. The property gives left, right, top, bottom,
// but QMargins takes left, top, right, bottom, hence the capture order 1, 3, 2, 4.
std::optional<QMargins> Desktop::frameExtents(WindowId window) const
{
    const QString text = QString::fromUtf8(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), windowArgument(window), QStringLiteral("_NET_FRAME_EXTENTS")}));
    static const QRegularExpression values(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
    const QRegularExpressionMatch match = values.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The property lists left, right, top, bottom.
    return QMargins(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(), match.captured(4).toInt());
}

// Returns the atom names after '='. A window with no _NET_WM_STATE and a window whose state list
// is empty both give an empty list.
QStringList Desktop::netWmState(WindowId window) const
{
    const QString text = QString::fromUtf8(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), windowArgument(window), QStringLiteral("_NET_WM_STATE")}));
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {};
    QStringList atoms;
    for (const QString& atom : text.mid(equals + 1).split(QLatin1Char(',')))
        if (!atom.trimmed().isEmpty())
            atoms << atom.trimmed();
    return atoms;
}

// Unlike netWmState, this tells an unset property (nullopt) apart from an empty list.
std::optional<QStringList> Desktop::allowedActions(WindowId window) const
{
    const QString text = QString::fromUtf8(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), windowArgument(window), QStringLiteral("_NET_WM_ALLOWED_ACTIONS")}));
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    QStringList actions;
    for (const QString& action : text.mid(equals + 1).split(QLatin1Char(',')))
        if (!action.trimmed().isEmpty())
            actions << action.trimmed();
    return actions;
}

// Takes the first four numbers, which are the first desktop's x, y, width and height. Without the
// property it returns the whole screen.
QRect Desktop::workArea() const
{
    const QString text = QString::fromUtf8(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    static const QRegularExpression values(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
    const QRegularExpressionMatch match = values.match(text);
    if (!match.hasMatch())
        return QRect(QPoint(0, 0), screenSize());
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
}

// Any other output, including a window with no WM_STATE or one that has gone, counts as None.
WmState Desktop::wmState(WindowId window) const
{
    const QString text = QString::fromUtf8(
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), windowArgument(window), QStringLiteral("WM_STATE")}));
    static const QRegularExpression state(QStringLiteral("window state:\\s*(\\w+)"));
    const QString name = state.match(text).captured(1);
    if (name == QLatin1String("Normal"))
        return WmState::Normal;
    if (name == QLatin1String("Iconic"))
        return WmState::Iconic;
    if (name == QLatin1String("Withdrawn"))
        return WmState::Withdrawn;
    return WmState::None;
}

// The window's area is cut out of the whole screen rather than asked of the
// window itself: import holds the X server while it reads a window, and a
// window that the program replaces at that moment can leave it hanging with
// the whole desktop frozen. The screen itself never goes away.
QImage Desktop::grab(WindowId window) const
{
    // Clipping to the screen keeps the crop inside the root window. A window wholly off screen
    // gives a null image, and import is never run for it.
    const QRect area = clientRect(window) & QRect(QPoint(0, 0), screenSize());
    if (area.isEmpty())
        return {};
    // Builds ImageMagick geometry as WxH+X+Y, for example 640x480+10+20. +repage drops the offset
    // so the image starts at 0,0.
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y());
    const QByteArray ppm = run(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"),
                                                          QStringLiteral("-crop"), crop, QStringLiteral("+repage"),
                                                          QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("ppm:-")});
    // Reads PPM with 8 bits per channel from standard output. A failed run gives a null image.
    return QImage::fromData(ppm, "PPM").convertToFormat(QImage::Format_RGB32);
}

QImage Desktop::grabScreen() const
{
    const QByteArray ppm = run(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"),
                                                          QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("ppm:-")});
    return QImage::fromData(ppm, "PPM").convertToFormat(QImage::Format_RGB32);
}

QPoint Desktop::screenPoint(WindowId window, QPointF twips) const
{
    // Twips are first rounded to whole logical pixels, then scaled and rounded again. At scale
    // 1.5, 23 twips gives 2 px and then 3 device pixels.
    return clientRect(window).topLeft()
        + QPoint(int(std::lround(pixels(twips.x()) * scale())), int(std::lround(pixels(twips.y()) * scale())));
}

void Desktop::moveMouse(QPoint screen) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())});
}

void Desktop::click(WindowId window, QPointF twips, int button) const
{
    const QPoint p = screenPoint(window, twips);
    // A single xdotool call both moves and clicks, so the click lands where the move ended.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("click"), QString::number(button)});
}

void Desktop::doubleClick(WindowId window, QPointF twips) const
{
    const QPoint p = screenPoint(window, twips);
    // Clicks button 1 twice, 60 ms apart.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}

void Desktop::press(WindowId window, QPointF twips, int button) const
{
    const QPoint p = screenPoint(window, twips);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("mousedown"), QString::number(button)});
}

void Desktop::release(int button) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QString::number(button)});
}

void Desktop::wheel(WindowId window, QPointF twips, int notches) const
{
    const QPoint p = screenPoint(window, twips);
    // X buttons 4 and 5 are wheel up and down. A positive value scrolls down with button 5, and -3
    // gives three clicks of button 4.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                    QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(notches)),
                                    QStringLiteral("--delay"), QStringLiteral("40"), notches > 0 ? QStringLiteral("5") : QStringLiteral("4")});
}

void Desktop::keys(const QStringList& names) const
{
    // Names are xdotool key names such as "alt+F4", pressed in order, 40 ms apart.
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + names);
}

// Each keyDown needs a matching keyUp, as drag() does for its held keys.
void Desktop::keyDown(const QString& name) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), name});
}

void Desktop::keyUp(const QString& name) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), name});
}

void Desktop::type(const QString& text) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void Desktop::activate(WindowId window) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), windowArgument(window)});
}

void Desktop::raise(WindowId window) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), windowArgument(window)});
}

void Desktop::minimise(WindowId window) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), windowArgument(window)});
}

WindowId Desktop::activeWindow() const
{
    // xprop prints the id in hex, which is parsed with base 16. Returns 0 when no window is active
    // or the id cannot be parsed.
    const QString text = QString::fromUtf8(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
    static const QRegularExpression id(QStringLiteral("window id # (0x[0-9a-fA-F]+)"));
    bool ok = false;
    const WindowId window = id.match(text).captured(1).toUInt(&ok, 16);
    return ok ? window : 0;
}

// Asks for activation again every 500 ms until the window is the active one, or until the time
// runs out.
bool Desktop::makeActive(WindowId window, int timeoutMs) const
{
    activate(window);
    QElapsedTimer asked;
    asked.start();
    return waitUntil([&] {
        if (activeWindow() == window)
            return true;
        if (asked.elapsed() >= 500) {
            activate(window);
            asked.start();
        }
        return false;
    }, timeoutMs, 30);
}

bool Desktop::closeWithWindowManager(WindowId window) const
{
    // Returns without pressing anything if the window never becomes active, so alt+F4 cannot reach
    // another window.
    if (!makeActive(window))
        return false;
    keys({QStringLiteral("alt+F4")});
    // Now and then the window manager misses a key pressed as it has just
    // given a window the focus; a user whose window is still there, and
    // still the active one, a few seconds later presses the keys again.
    if (!waitUntil([&] { return !facts(window).viewable; }, 5000, 100) && activeWindow() == window)
        keys({QStringLiteral("alt+F4")});
    // Returns true once the keys were sent, whether or not the window went away. Callers must
    // check that for themselves.
    return true;
}

QPoint Desktop::drag(WindowId window, QPointF twips, QPoint by, int button, const QStringList& held) const
{
    // The result is how far the client area actually moved, measured before and after the drag.
    const QPoint before = clientRect(window).topLeft();
    const QPoint from = screenPoint(window, twips);
    // by is in screen pixels, unlike twips, which gives a point inside the window.
    const QPoint to = from + by;
    for (const QString& key : held)
        keyDown(key);
    press(window, twips, button);
    QTest::qWait(kHoldBeforeMovingMs);
    // Moves there in five steps, 15 ms apart: by (100, 50) passes (20, 10), (40, 20) and on to
    // (100, 50).
    constexpr int steps = 5;
    for (int step = 1; step <= steps; ++step) {
        moveMouse(from + by * step / steps);
        QTest::qWait(15);
    }
    // The window follows the pointer as the window manager sees the motion;
    // a nudge there and back gives it fresh motion to act on.
    waitUntil([&] {
        // Stops once the window has moved by exactly by. Otherwise, every 40 ms for up to
        // kDragSettleMs, it moves the pointer one pixel right and back.
        if (clientRect(window).topLeft() == before + by)
            return true;
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x() + 1), QString::number(to.y()),
                                        QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
        return false;
    }, kDragSettleMs, 40);
    // The button is released before the keys, so held modifiers apply for the whole drag.
    release(button);
    for (const QString& key : held)
        keyUp(key);
    return clientRect(window).topLeft() - before;
}

// ------------------------------------------------------------------- Program

Program::Program(const Desktop& desktop) : Program(desktop, QStringLiteral(KESTRAVA_PROGRAM)) {}

Program::Program(const Desktop& desktop, const QString& path) : m_desktop(desktop), m_path(path) {}

Program::~Program()
{
    kill();
}

// Starting again kills the previous run and its helpers. Clearing m_seen means leftovers only
// track this run. Output goes to output.txt, which is truncated on each start.
bool Program::start()
{
    kill();
    adoptOrphans();
    m_seen.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_path);
    m_process->setProcessEnvironment(m_desktop.environment());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_files.filePath(QStringLiteral("output.txt")));
    m_process->setChildProcessModifier(dieWithParent);
    // The clock starts just before launch.
    m_clock.start();
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_path, m_process->errorString());
        return false;
    }
    return true;
}

qint64 Program::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool Program::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Returns true at once if the program was never started or has already exited.
bool Program::waitForExit(int timeoutMs)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    // Keep noting the helpers while they are still attached to the program.
    processTree();
    // waitForFinished(0) lets QProcess notice the exit without blocking; the check is polled every
    // 10 ms.
    return waitUntil([this] { return m_process->waitForFinished(0) || m_process->state() == QProcess::NotRunning; },
                     timeoutMs, 10);
}

bool Program::exitedNormally() const
{
    return m_process && m_process->state() == QProcess::NotRunning && m_process->exitStatus() == QProcess::NormalExit;
}

int Program::exitCode() const
{
    return m_process ? m_process->exitCode() : -1;
}

// Returns an empty list when the program is not running. Every id found is added to m_seen, so
// kill() and leftovers() still know about helpers after they leave this tree.
QList<qint64> Program::processTree()
{
    if (!isRunning())
        return {};
    const QList<qint64> tree = processes::tree(pid());
    for (qint64 p : tree)
        m_seen.insert(p);
    return tree;
}

// The candidates are every id seen in the program's tree, plus any web-engine helper now below the
// test process. The result is those still alive after reaping.
QList<qint64> Program::leftovers()
{
    QSet<qint64> candidates = m_seen;
    for (qint64 p : processes::tree(::getpid()))
        if (processes::isWebEngineHelper(p))
            candidates.insert(p);
    QList<qint64> alive;
    for (qint64 p : std::as_const(candidates)) {
        // Helpers handed to this process after their parent died are ours to
        // reap; the program's own process is QProcess's.
        if (p != pid() && p != ::getpid())
            ::waitpid(static_cast<pid_t>(p), nullptr, WNOHANG);
        if (processes::isAlive(p))
            alive << p;
    }
    return alive;
}

void Program::kill()
{
    if (!m_process)
        return;
    // One last snapshot of the tree before killing.
    processTree();
    // Only processes still below this test process are the program's: a
    // remembered number may by now belong to someone else.
    const QList<qint64> ours = processes::tree(::getpid());
    // Excludes the test process itself. The desktop's own helpers, such as Xvfb, are also spared:
    // they are neither in m_seen nor web-engine helpers.
    for (qint64 p : ours)
        if (p != ::getpid() && (m_seen.contains(p) || processes::isWebEngineHelper(p)))
            ::kill(static_cast<pid_t>(p), SIGKILL);
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(5000);
    // Waits up to 5 s for every killed helper to be reaped and gone.
    waitUntil([this] { return leftovers().isEmpty(); }, 5000, 20);
    m_process.reset();
}

// Gives the merged standard output and standard error written so far, or an empty string if the
// file cannot be opened.
QString Program::output() const
{
    QFile file(m_files.filePath(QStringLiteral("output.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// ----------------------------------------------------------------- processes

namespace processes {

// The tree with its zombies: the tests reap the helpers handed to them. The
// root itself is always listed, so that a process that has just gone is
// still signalled and reaped.
QList<qint64> tree(qint64 root)
{
    QList<qint64> found;
    for (pid_t pid : proc::tree(pid_t(root), {.zombies = true}))
        found << pid;
    if (found.isEmpty())
        found << root;
    return found;
}

QString name(qint64 pid)
{
    return QString::fromStdString(proc::name(pid_t(pid)));
}

bool isAlive(qint64 pid)
{
    return proc::isAlive(pid_t(pid));
}

bool isWebEngineHelper(qint64 pid)
{
    // The judgement rests only on the process name.
    return proc::isWebEngineHelper(proc::name(pid_t(pid)));
}

} // namespace processes

} // namespace kestrava::e2e

namespace kestrava::e2e {

// Frames are half the screen size, so 1280x800 becomes 640x400, scaled by area averaging and drawn
// without the pointer. They go as raw rgb24 into film.rgb in m_folder.
ScreenRecording::ScreenRecording(const Desktop& desktop)
    : m_size(desktop.screenSize() / 2)
{
    m_ffmpeg.setProcessEnvironment(desktop.environment());
    m_ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QSize screen = desktop.screenSize();
    m_ffmpeg.start(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-draw_mouse"), QStringLiteral("0"),
                    QStringLiteral("-framerate"), QString::number(kFramesPerSecond), QStringLiteral("-video_size"),
                    QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QStringLiteral("-i"),
                    desktop.display(), QStringLiteral("-vf"),
                    QStringLiteral("scale=%1:%2:flags=area").arg(m_size.width()).arg(m_size.height()),
                    QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                    QStringLiteral("-y"), m_folder.filePath(QStringLiteral("film.rgb"))});
    // Then waits up to 5 s for the first frame to appear, or for ffmpeg to exit.
    m_ffmpeg.waitForStarted(5000);
    // ffmpeg has the display once the film has its first frame.
    waitUntil([this] { return QFileInfo(m_folder.filePath(QStringLiteral("film.rgb"))).size() > 0 || !recording(); },
              5000, 20);
}

// Kills ffmpeg without letting it finish; stop() is the way to get the frames.
ScreenRecording::~ScreenRecording()
{
    if (m_ffmpeg.state() != QProcess::NotRunning) {
        m_ffmpeg.kill();
        m_ffmpeg.waitForFinished(5000);
    }
}

bool ScreenRecording::recording() const
{
    return m_ffmpeg.state() == QProcess::Running;
}

QList<QImage> ScreenRecording::stop()
{
    if (recording()) {
        // "q" on standard input asks ffmpeg to end the recording. It then has 10 s to exit before
        // it is killed.
        m_ffmpeg.write("q");
        m_ffmpeg.closeWriteChannel();
        if (!m_ffmpeg.waitForFinished(10000)) {
            m_ffmpeg.kill();
            m_ffmpeg.waitForFinished(5000);
        }
    }
    QFile film(m_folder.filePath(QStringLiteral("film.rgb")));
    QList<QImage> frames;
    if (!film.open(QIODevice::ReadOnly))
        return frames;
    // Each frame is width times height times 3 bytes, so 640x400 is 768000 bytes. A trailing
    // partial frame is dropped.
    const qint64 frameBytes = qint64(m_size.width()) * m_size.height() * 3;
    while (film.bytesAvailable() >= frameBytes) {
        const QByteArray bytes = film.read(frameBytes);
        // This QImage only wraps the buffer of bytes. convertToFormat makes the copy that outlives
        // it.
        frames << QImage(reinterpret_cast<const uchar*>(bytes.constData()), m_size.width(), m_size.height(),
                         m_size.width() * 3, QImage::Format_RGB888)
                      .convertToFormat(QImage::Format_RGB32);
    }
    return frames;
}

} // namespace kestrava::e2e
