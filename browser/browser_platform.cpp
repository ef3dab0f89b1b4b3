/*
 * Gives the page views what Qt leaves to each platform: keeping the screen awake, X11 backing
 * store and round trips, the starting environment, handing addresses to the desktop and killing a
 * process. The calls are independent of one another. The X11 parts do something only when Qt runs
 * on an X11 display.
 */
#include "browser_platform.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <set>

#if defined(KESTRAVA_HAVE_XCB)
#include <xcb/xcb.h>
#endif
#if defined(KESTRAVA_HAVE_XCB_SCREENSAVER)
#include <xcb/screensaver.h>
#endif
#if defined(KESTRAVA_HAVE_DBUS)
#include "session_inhibitor.h"
#endif

#if defined(Q_OS_UNIX)
#include <signal.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace kestrava::platform {

#if defined(KESTRAVA_HAVE_XCB)
namespace {

// Null when Qt is not on X11 (under Wayland, say), and then every X11 step below does nothing.
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace
#endif

void keepScreenAwake(const void* holder, bool awake)
{
    // The display is told only when this set goes from empty to non-empty or back. For example,
    // calls A on, B on, A off, B off suspend at the first and resume at the last, and the middle
    // two change nothing. A holder added twice counts once.
    static std::set<const void*> holders;
    const bool before = !holders.empty();
    if (awake)
        holders.insert(holder);
    else
        holders.erase(holder);
    const bool now = !holders.empty();
    if (before == now)
        return;
#if defined(KESTRAVA_HAVE_XCB_SCREENSAVER)
    if (xcb_connection_t* connection = x11Connection()) {
        xcb_screensaver_suspend(connection, now ? 1 : 0);
        xcb_flush(connection);
    }
#endif
#if defined(KESTRAVA_HAVE_DBUS)
    SessionInhibitor::instance().setWanted(now);
#endif
}

void keepContentsWhileCovered(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    xcb_connection_t* connection = x11Connection();
    // A widget with no native window yet (internalWinId of 0) is left as it is.
    if (!connection || !window || !window->internalWinId())
        return;
    const uint32_t whenMapped = XCB_BACKING_STORE_WHEN_MAPPED;
    xcb_change_window_attributes(connection, xcb_window_t(window->internalWinId()), XCB_CW_BACKING_STORE, &whenMapped);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

void syncWithDisplay()
{
#if defined(KESTRAVA_HAVE_XCB)
    // Any request with a reply makes a round trip, and the reply comes only after the server has
    // handled every earlier request. The reply itself is unused and freed.
    if (xcb_connection_t* connection = x11Connection())
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
#endif
}

QProcessEnvironment startEnvironment()
{
    // Copied once, on the first call, so later changes to the program's environment never reach
    // it.
    static const QProcessEnvironment started = QProcessEnvironment::systemEnvironment();
    return started;
}

void openExternally(const QUrl& address)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's own opener, as Qt would run it outside a sandbox, but
    // with the environment the program was given. In a sandbox the portal
    // opens it (Qt's way).
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"),
                                                          startEnvironment().value(QStringLiteral("PATH")).split(QLatin1Char(':')));
    // Qt's opener is used instead when the starting PATH has no xdg-open, inside a sandbox marked
    // by /.flatpak-info, or when the detached start fails.
    if (!opener.isEmpty() && !QFileInfo::exists(QStringLiteral("/.flatpak-info"))) {
        QProcess process;
        process.setProgram(opener);
        process.setArguments({QString::fromUtf8(address.toEncoded())});
        process.setProcessEnvironment(startEnvironment());
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached())
            return;
    }
#endif
    QDesktopServices::openUrl(address);
}

void endProcess(qint64 pid)
{
    if (pid <= 0)
        return;
#if defined(Q_OS_UNIX)
    ::kill(pid_t(pid), SIGKILL);
#elif defined(Q_OS_WIN)
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#endif
}

} // namespace kestrava::platform
