#include "webkit_engine.h"

#include "browser_host.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace kestrava::webkit {

namespace {

// Sites that ask which browser this is are told a current one; the engine's
// own default names a browser version that never was.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15";

// A page may take at most this much memory, or a quarter of the machine's
// where that is less.
constexpr unsigned kMostMemoryMiB = 1024;

// How often each web process weighs its own memory against the limit. The
// weighing reads the process's whole memory map (/proc/self/smaps: about
// 1,150 mappings and 13 to 17 ms of a processor for a page of the site at
// rest), and it is what a page at rest spends its time on: every second,
// it kept the landing page's process at 0.6 % of a core; every 10 s at
// 0.10 to 0.17 %. Every 15 s it costs about 0.1 %; a page that grows
// without end (40 MB/s in the hostile pages' test) is then ended at most
// about 600 MB past its limit, itself at most a quarter of the machine's
// memory.
constexpr double kMemoryPollSeconds = 15.0;

double qtScale()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

unsigned totalMemoryMiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? unsigned((double(pages) * double(size)) / (1024.0 * 1024.0)) : 0;
}

// The web processes run in the engine's sandbox (bubblewrap, with the
// session bus seen through xdg-dbus-proxy) wherever the system lets them:
// they see the system's libraries, fonts and the display, and nothing of
// the user's folders. Whether it does is tried once, with the same kind of
// namespaces the engine asks for; where it does not, the program says so
// once and runs the pages as other processes of the user.
bool sandboxAllowed()
{
    const QString bwrap = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    const QString proxy = QStandardPaths::findExecutable(QStringLiteral("xdg-dbus-proxy"));
    QString why;
    if (bwrap.isEmpty() || proxy.isEmpty()) {
        why = QStringLiteral("bubblewrap (bwrap) and xdg-dbus-proxy are needed");
    } else {
        QProcess probe;
        probe.start(bwrap, {QStringLiteral("--ro-bind"), QStringLiteral("/"), QStringLiteral("/"),
                            QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-ipc"),
                            QStringLiteral("--unshare-uts"), QStringLiteral("--die-with-parent"),
                            QStringLiteral("true")});
        if (!probe.waitForFinished(3000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            why = QStringLiteral("the system does not let bubblewrap make namespaces (%1)")
                      .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
    }
    if (why.isEmpty())
        return true;
    std::fprintf(stderr, "kestrava: web pages run without a sandbox: %s.\n", qPrintable(why));
    return false;
}

WebKitWebContext* makeContext()
{
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, memoryLimitMiB());
    // Past the limit the engine first frees what it can; a page that still
    // holds more is ended.
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);

    // Every navigation really goes to the site, and playing channel after
    // channel piles up nothing.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (sandboxAllowed()) {
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        // GStreamer's list of plugins is kept beside the program's runtime
        // files (BrowserHost::prepareApplication), which the pages may write.
        const QByteArray registry = qgetenv("GST_REGISTRY");
        if (!registry.isEmpty())
            webkit_web_context_add_path_to_sandbox(
                context, QFileInfo(QFile::decodeName(registry)).absolutePath().toUtf8().constData(), FALSE);
    }
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    // The viewer saves nothing: a download is cancelled before a byte of it
    // reaches the disk.
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
    return context;
}

WebKitSettings* makeSettings()
{
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    // The channel pages start their player themselves, sound or no sound,
    // and a double-click on the picture plays it on the whole screen.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, TRUE);
    webkit_settings_set_enable_mediasource(settings, TRUE);
    // Windows open on a click only (the page loads them in its own view); a
    // page does not read the clipboard, the camera or the microphone.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_modal_dialogs(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Drawn without GL compositing: lighter in every page's process. A page
    // that goes full screen is composited from then on (WebKitPage::composite),
    // since its video stays black without (see the README).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_user_agent(settings, kUserAgent);
    return settings;
}

} // namespace

unsigned memoryLimitMiB()
{
    const unsigned total = totalMemoryMiB();
    return total > 0 ? std::min(kMostMemoryMiB, std::max(256u, total / 4)) : kMostMemoryMiB;
}

int deviceScale()
{
    static const int scale = std::max(1, int(std::floor(qtScale() + 0.01)));
    return scale;
}

double pageZoom()
{
    return qtScale() / deviceScale();
}

bool ensureStarted()
{
    static int started = -1;
    if (started >= 0)
        return started == 1;
    started = 0;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "kestrava: the page view needs an X display (on Wayland: XWayland); "
                             "it is left empty here.\n");
        return false;
    }
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "kestrava: GTK could not open the X display; the page view is left empty.\n");
        return false;
    }
    judgeDisplayErrors();
    fitToScale(deviceScale());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { tidySandboxFolders(true); });
    started = 1;
    return true;
}

WebKitWebContext* context()
{
    static WebKitWebContext* const shared = makeContext();
    return shared;
}

WebKitSettings* newSettings()
{
    return makeSettings();
}

namespace {

// The program's descendants whose short name starts with `name`, oldest
// first (a sandboxed web process is its launcher's child).
QList<Process> descendantsNamed(const QByteArray& name)
{
    QHash<qint64, qint64> parentOf;
    QHash<qint64, QByteArray> nameOf;
    QHash<qint64, qulonglong> startOf;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 20)
            continue;
        parentOf.insert(pid, fields[1].toLongLong());
        nameOf.insert(pid, line.mid(open + 1, close - open - 1));
        startOf.insert(pid, fields[19].toULongLong());
    }
    const qint64 self = getpid();
    QList<Process> found;
    for (auto it = nameOf.cbegin(); it != nameOf.cend(); ++it) {
        if (!it.value().startsWith(name))
            continue;
        for (qint64 up = parentOf.value(it.key()); up > 1; up = parentOf.value(up)) {
            if (up == self) {
                found << Process{it.key(), startOf.value(it.key())};
                break;
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const Process& a, const Process& b) { return a.started < b.started; });
    return found;
}

// The sockets in `folder` that the program's own bus proxies (the
// sandbox's xdg-dbus-proxy) listen on, found from what those processes
// hold: their open sockets, and where each is bound (/proc/net/unix).
QSet<QString> ownProxySockets(const QString& folder)
{
    QSet<QByteArray> held;
    for (const auto& [pid, started] : descendantsNamed("xdg-dbus-proxy")) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // The links read "socket:[INODE]", read as they are.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray path = QFile::encodeName(fds.filePath(fd));
            const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
            const QByteArray text(target, length > 0 ? int(length) : 0);
            if (text.startsWith("socket:[") && text.endsWith(']'))
                held.insert(text.mid(8, text.size() - 9));
        }
    }
    QSet<QString> sockets;
    if (held.isEmpty())
        return sockets;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return sockets;
    const QString prefix = folder + QLatin1Char('/');
    table.readLine(); // the heading
    while (!table.atEnd()) {
        // Num RefCount Protocol Flags Type St Inode [Path]
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 8 || !held.contains(fields[6]))
            continue;
        const QString path = QFile::decodeName(fields[7]);
        if (path.startsWith(prefix))
            sockets.insert(path);
    }
    return sockets;
}

} // namespace

// The sandbox keeps an instance folder for each web process it starts in
// the user's runtime folder (.flatpak/webkit-<program>-<n>, which portals
// read) and leaves it when the process is ended: the program's own that no
// longer have their process are taken away, so that an evening of channels
// leaves no trail of them; at the end of the program all of them, and the
// sockets of the sandbox's bus proxies that the program's own proxies held.
// Other programs' files beside them are never touched.
void tidySandboxFolders(bool all)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return;
    QDir instances(runtime + QStringLiteral("/.flatpak"));
    const QString mine = QStringLiteral("webkit-%1-*").arg(getpid());
    for (const QString& name : instances.entryList({mine}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir instance(instances.filePath(name));
        bool alive = false;
        if (!all) {
            QFile info(instance.filePath(QStringLiteral("bwrapinfo.json")));
            if (info.open(QIODevice::ReadOnly)) {
                const QByteArray text = info.readAll();
                const int at = text.indexOf("\"child-pid\"");
                const int colon = at < 0 ? -1 : text.indexOf(':', at);
                const qint64 pid = colon < 0 ? 0 : text.mid(colon + 1).trimmed().split(',').value(0).split('}').value(0).trimmed().toLongLong();
                alive = pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
            } else {
                // Still being written by the sandbox for a process starting now.
                alive = true;
            }
        }
        if (!alive)
            instance.removeRecursively();
    }
    QDir folder(runtime);
    folder.rmdir(QStringLiteral(".flatpak")); // only if nothing of anyone's is left in it
    if (all) {
        // The proxies live as long as the program's engine, to its end.
        for (const QString& socket : ownProxySockets(runtime + QStringLiteral("/webkitgtk")))
            QFile::remove(socket);
        folder.rmdir(QStringLiteral("webkitgtk")); // only if no one else's is left in it
    }
}

QList<Process> webProcesses()
{
    return descendantsNamed("WebKitWebProces");
}

// The clock the kernel gives a process's start by (/proc/PID/stat: clock
// ticks since boot, suspended time included).
qulonglong processClockNow()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const qulonglong ticksPerSecond = qulonglong(sysconf(_SC_CLK_TCK));
    return qulonglong(now.tv_sec) * ticksPerSecond + qulonglong(now.tv_nsec) * ticksPerSecond / 1000000000ULL;
}

} // namespace kestrava::webkit
