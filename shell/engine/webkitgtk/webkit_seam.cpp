// The part of the WebKitGTK engine that lives in the program itself. The
// engine proper (GTK, WebKitGTK, GStreamer and everything they link) is a
// module loaded once the first window is on the screen, so that the splash
// window is shown at a bare window's speed; what the program must know of the
// engine before then is here, and needs none of it.

#include "browser_host.h"
#include "engine_module.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace

BrowserHost* BrowserHost::create(WebBrowser& control, QWidget* parent)
{
    return new EngineModuleHost(control, parent);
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
