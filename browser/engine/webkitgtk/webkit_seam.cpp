// The part of the WebKitGTK engine that lives in the program itself. The
// engine proper (GTK, WebKitGTK, GStreamer and everything they link) is a
// module loaded once the first window is on the screen, so that the splash
// window is shown at a bare window's speed; what the program must know of the
// engine before then is here, and needs none of it.

#include "browser_host.h"
#include "engine_module.h"
#include "browser_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QDirIterator>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrava {

namespace {

// A folder of the user's alone: made where missing, owner-only; false where
// it is a link or someone else's.
bool ownFolder(const QString& folder)
{
    QDir().mkpath(folder);
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink() || info.ownerId() != getuid())
        return false;
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A session bus to talk to: the desktop's (its address given, or the
// session's socket in the runtime folder).
bool sessionBusThere()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    struct stat bus {};
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/bus";
    return !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && ::stat(path.constData(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}

// Somewhere for the pages' sound to go: a sound server (PulseAudio, or
// PipeWire's PulseAudio service) or a sound card that plays.
bool soundOutputThere(const QString& runtime)
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    struct stat server {};
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/pulse/native"));
    if (!runtime.isEmpty() && ::stat(socket.constData(), &server) == 0 && S_ISSOCK(server.st_mode))
        return true;
    QDirIterator cards(QStringLiteral("/dev/snd"), {QStringLiteral("pcmC*D*p")}, QDir::System);
    return cards.hasNext();
}

// Where no session bus runs (a su shell, a remote session), the engine's
// processes still look for one: its sandbox's bus proxies and the pages'
// media controls. They get a bus of the program's own, which only they use
// and which ends with the program. It starts no services (no screen reader
// bus is started for it). Its socket and settings are kept in the program's
// part of the runtime folder; the bus takes its socket away as it ends.
void startOwnSessionBus(const QString& runtime)
{
    const QString folder = runtime + QStringLiteral("/kestrava");
    if (runtime.isEmpty() || !ownFolder(folder))
        return;
    const QByteArray socket = QFile::encodeName(folder + QStringLiteral("/bus-%1").arg(getpid()));
    ::unlink(socket.constData());
    const QByteArray address = "unix:path=" + socket;
    const QByteArray configuration =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
        "<busconfig><type>session</type><listen>" + address + "</listen>"
        "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    QFile settings(folder + QStringLiteral("/session-bus.conf"));
    if (!settings.open(QIODevice::ReadWrite))
        return;
    if (settings.readAll() != configuration) {
        settings.resize(0);
        settings.seek(0);
        if (settings.write(configuration) != configuration.size())
            return;
    }
    settings.close();
    settings.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray settingsOption = "--config-file=" + QFile::encodeName(settings.fileName());
    const pid_t parent = getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Ended with the program, however it ends; the bus takes its socket
        // away as it goes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(0);
        const int none = ::open("/dev/null", O_RDWR);
        ::dup2(none, STDIN_FILENO);
        ::dup2(none, STDOUT_FILENO);
        // It has nothing to say that the program's one line has not said.
        ::dup2(none, STDERR_FILENO);
        ::execlp("dbus-daemon", "dbus-daemon", settingsOption.constData(), "--nofork",
                 "--nopidfile", "--nosyslog", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child > 0)
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

} // namespace

BrowserHost* BrowserHost::create(QWidget* parent)
{
    return new EngineModuleHost(parent);
}

QString BrowserHost::engineName()
{
    return QStringLiteral("webkitgtk");
}

// What the engine's processes must be told in their environment, set once
// before the application object exists (no thread of the program's reads
// the environment yet); what the program starts outside itself gets the
// environment as it was (platform::startEnvironment()).
void BrowserHost::prepareApplication()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    platform::startEnvironment();
    // Without a session's runtime folder (a su shell, some remote sessions)
    // the engine's sandbox and its bus proxies would fall back to the
    // user's cache folder in the home: they get a private folder of the
    // program's own in the temporary directory instead.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir() || !QFileInfo(runtime).isWritable()) {
        runtime = QDir::tempPath() + QStringLiteral("/kestrava-%1").arg(getuid());
        if (ownFolder(runtime))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        else
            runtime.clear();
    }
    // GStreamer keeps a list of its plugins, which the web processes would
    // write to the user's cache folder: it goes to the runtime folder
    // (memory, gone at log-out).
    if (!qEnvironmentVariableIsSet("GST_REGISTRY") && !runtime.isEmpty()
        && ownFolder(runtime + QStringLiteral("/kestrava")))
        qputenv("GST_REGISTRY", QFile::encodeName(runtime + QStringLiteral("/kestrava/gstreamer-registry.bin")));
    // Channels that name an HLS playlist in a <video> element play as in
    // other WebKit browsers.
    if (!qEnvironmentVariableIsSet("WEBKIT_GST_ENABLE_HLS_SUPPORT"))
        qputenv("WEBKIT_GST_ENABLE_HLS_SUPPORT", "1");
    // What the desktop lacks is said once, in one line each; the engine's
    // libraries, left to find out for themselves, would say it in dozens.
    if (!sessionBusThere()) {
        std::fprintf(stderr, "kestrava: no session bus: screen readers and the desktop's settings are out of "
                             "reach, and the pages use a bus of the program's own.\n");
        startOwnSessionBus(runtime);
        // Nor is there a screen readers' bus for GTK or the pages to look
        // for.
        qputenv("NO_AT_BRIDGE", "1");
        qputenv("WEBKIT_A11Y_BUS_ADDRESS", "");
    }
    if (!soundOutputThere(runtime)) {
        std::fprintf(stderr, "kestrava: no sound card or sound server: channels play without sound.\n");
        // GStreamer then plays into nothing without trying, and complaining
        // about, every kind of sound output in turn.
        QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
        ranks += QByteArray(ranks.isEmpty() ? "" : ",") + "alsasink:NONE,openalsink:NONE,pulsesink:NONE,jackaudiosink:NONE";
        qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
    }
}

void BrowserHost::prepareWindow(QWidget*) {}

namespace {

// Qt's platforms that need no display at all (the unit tests' windows
// never start a page).
bool displayless(const QString& platform)
{
    return platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal"));
}

} // namespace

// The page is a GTK window taken into the Qt window, which only X11 allows:
// where an X display is there (on a Wayland desktop, XWayland's), the
// program runs on it, whatever platform QT_QPA_PLATFORM names.
QString BrowserHost::requiredPlatform()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith(QLatin1String("xcb")) || displayless(platform))
        return {};
    return qEnvironmentVariableIsEmpty("DISPLAY") ? QString() : QStringLiteral("xcb");
}

// Asked before the application object exists, from what Qt will choose:
// the platform Qt is told to use, else an X display if there is one.
QString BrowserHost::unusableBecause()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("xcb")) || displayless(platform) || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return QStringLiteral("this Wayland session offers no X11 display, which Kestrava shows its pages on: "
                              "turn on XWayland (the desktop's X server for X11 programs) and start it again. "
                              "此 Wayland 桌面没有 X11 显示，Kestrava 无法显示网页：请开启 XWayland 后再启动。");
    return QStringLiteral("there is no display to show its window on (no X11 display, DISPLAY is not set): "
                          "start Kestrava from a desktop session. "
                          "没有可用的显示器：请在图形桌面中启动 Kestrava。");
}

} // namespace kestrava
