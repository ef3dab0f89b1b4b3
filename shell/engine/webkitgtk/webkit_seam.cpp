// The part of the WebKitGTK engine that lives in the program itself. The
// engine proper (GTK, WebKitGTK, GStreamer and everything they link) is a
// module loaded once the first window is on the screen, so that the splash
// window is shown at a bare window's speed; what the program must know of the
// engine before then is here, and needs none of it.

#include "browser_host.h"
#include "engine_module.h"

namespace kestrava {

BrowserHost* BrowserHost::create(WebBrowser& control, QWidget* parent)
{
    return new EngineModuleHost(control, parent);
}

QString BrowserHost::engineName()
{
    return QStringLiteral("webkitgtk");
}

void BrowserHost::prepareApplication() {}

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
