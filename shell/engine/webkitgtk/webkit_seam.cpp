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

// The page is a GTK window taken into the Qt window, which only X11 allows.
// Asked before the application object exists, from what Qt will choose:
// the platform Qt is told to use, else an X display if there is one. Unit
// tests run off the screen, and their windows never start a page.
QString BrowserHost::unusableBecause()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("xcb")) || platform.startsWith(QLatin1String("offscreen"))
        || platform.startsWith(QLatin1String("minimal")))
        return {};
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    return QStringLiteral("Kestrava needs an X11 display to show its pages: on a Wayland desktop, XWayland "
                          "(the desktop's X server for X11 programs) must be available, and none is. "
                          "Kestrava 需要 X11 显示才能显示网页：Wayland 桌面需要开启 XWayland。");
}

} // namespace kestrava
