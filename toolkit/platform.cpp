#include "platform.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QUrl>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#if defined(KESTRAVA_HAVE_XCB)
#include <xcb/xcb.h>
#endif


#if defined(Q_OS_UNIX)
#include <signal.h>
#include <sys/stat.h>
#elif defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace kestrava::platform {

#if defined(KESTRAVA_HAVE_XCB)
namespace {

// How long a window manager gets to answer a frame request before the
// window is shown on a guess.
constexpr int kFrameAnswerMs = 300;

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// A property of 32-bit values; empty when it is not set.
std::vector<uint32_t> readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    std::vector<uint32_t> values;
    xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, type, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply && reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return root;
}

// Whether the running window manager lists the hint among those it supports.
bool windowManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t hint)
{
    const std::vector<uint32_t> supported = readProperty(connection, root, internAtom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), hint) != supported.end();
}

// The running window manager, by the name it gives itself (EWMH).
QByteArray windowManagerName(xcb_connection_t* connection, xcb_window_t root)
{
    const std::vector<uint32_t> check =
        readProperty(connection, root, internAtom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.empty())
        return {};
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, check[0], internAtom(connection, "_NET_WM_NAME"), utf8, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    QByteArray name;
    if (reply && reply->type == utf8 && reply->format == 8)
        name = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return name;
}

bool windowManagerIgnoresDecorationHints(xcb_connection_t* connection, xcb_window_t root)
{
    return root != XCB_WINDOW_NONE && windowManagerName(connection, root) == "Openbox";
}

void sendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                         std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

std::optional<QMargins> readFrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    const std::vector<uint32_t> extents =
        readProperty(connection, window, internAtom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() < 4)
        return std::nullopt;
    // The property lists left, right, top, bottom.
    return QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
}

} // namespace
#endif

// Qt sets no skip-taskbar state on X11. The state is written on the still
// unmapped window; Qt keeps states it does not manage itself when it maps it.
void setSkipTaskbar(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    const std::vector<uint32_t> states = readProperty(connection, id, state, XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), skipTaskbar) == states.end())
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

// Qt asks for a frame without minimise and maximise through the Motif hints,
// which most window managers honour. Openbox does not: it offers both for
// every normal window, whatever the hints say, and leaves minimise out only
// for a window of the toolbar type. There the tool windows take that type,
// and leave the program's window group, since openbox keeps a toolbar of a
// group above the group's other windows, and these windows have no owner and
// may lie behind the main window. (Other window managers keep toolbars above
// other windows even so; they get the ordinary type and the hints.)
void setToolWindowType(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (!windowManagerIgnoresDecorationHints(connection, rootOf(connection, id)))
        return;
    const xcb_atom_t type = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t types[] = {internAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                internAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    if (type == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 2, types);
    std::vector<uint32_t> hints = readProperty(connection, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
    constexpr uint32_t kWindowGroupHint = 1u << 6;
    if (hints.size() >= 9 && (hints[0] & kWindowGroupHint)) {
        hints[0] &= ~kWindowGroupHint;
        hints[8] = 0;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                            uint32_t(hints.size()), hints.data());
    }
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

Qt::WindowFlags nativeToolWindowFlags()
{
#if defined(Q_OS_WIN)
    return Qt::Tool;
#else
    return {};
#endif
}

void keepDriverShaderCacheOffDisk()
{
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

// Qt's own frame margins are in whole logical pixels: at a fractional or
// doubled scale a one-pixel border would count as a whole logical pixel.
// X11 window managers state the frame in device pixels.
std::optional<QMargins> frameExtents(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    if (xcb_connection_t* connection = x11Connection()) {
        if (!window->internalWinId())
            return std::nullopt;
        return readFrameExtents(connection, static_cast<xcb_window_t>(window->internalWinId()));
    }
#endif
    QWindow* handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return std::nullopt;
    const QMargins margins = handle->frameMargins();
    if (margins.isNull())
        return std::nullopt;
    const qreal ratio = handle->devicePixelRatio();
    return QMargins(qRound(margins.left() * ratio), qRound(margins.top() * ratio), qRound(margins.right() * ratio),
                    qRound(margins.bottom() * ratio));
}

std::optional<QMargins> requestFrameExtents(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE || !windowManagerSupports(connection, root, request))
        return std::nullopt;
    sendToWindowManager(connection, root, id, request, {});
    const QDeadlineTimer deadline(kFrameAnswerMs);
    do {
        if (auto extents = readFrameExtents(connection, id))
            return extents;
        QThread::msleep(5);
    } while (!deadline.hasExpired());
#else
    Q_UNUSED(window);
#endif
    return std::nullopt;
}

void keepExactSize(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window->internalWinId())
        return;
    const auto id = static_cast<xcb_window_t>(window->internalWinId());
    std::vector<uint32_t> hints = readProperty(connection, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    constexpr uint32_t kResizeIncrements = 1u << 6;
    if (hints.size() < 18 || !(hints[0] & kResizeIncrements))
        return;
    hints[0] &= ~kResizeIncrements;
    hints[9] = hints[10] = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        uint32_t(hints.size()), hints.data());
    // A window already handed to the window manager may have been rounded
    // with the steps: its fixed size is asked for again.
    constexpr uint32_t kMinSize = 1u << 4;
    constexpr uint32_t kMaxSize = 1u << 5;
    const bool fixed = (hints[0] & kMinSize) && (hints[0] & kMaxSize) && hints[5] == hints[7] && hints[6] == hints[8];
    if (fixed && window->isVisible()) {
        const uint32_t size[] = {hints[5], hints[6]};
        xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

// On X11 the request goes to the window manager directly (ICCCM
// WM_CHANGE_STATE): Qt's own minimise takes the window's contents down at
// once, whether or not the window manager then minimises the window, and a
// window it leaves on the screen stays blank. On Wayland the compositor is
// asked and Qt's idea of the state is put back at once: the compositor never
// says whether it minimised the window.
void requestMinimize(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    if (xcb_connection_t* connection = x11Connection()) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        const xcb_window_t root = rootOf(connection, id);
        const xcb_atom_t changeState = internAtom(connection, "WM_CHANGE_STATE");
        constexpr uint32_t kIconicState = 3;
        if (root != XCB_WINDOW_NONE && changeState != XCB_ATOM_NONE)
            sendToWindowManager(connection, root, id, changeState, {kIconicState});
        return;
    }
#endif
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        const Qt::WindowStates before = handle->windowStates();
        handle->setWindowStates(before | Qt::WindowMinimized);
        handle->setWindowStates(before);
        return;
    }
    window->showMinimized();
}

bool startSystemMove(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

void keepFromStartingSessionBus()
{
#if defined(Q_OS_UNIX)
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &bus) == 0 && S_ISSOCK(bus.st_mode))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
#endif
}

} // namespace kestrava::platform
