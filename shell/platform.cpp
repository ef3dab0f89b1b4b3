#include "platform.h"

#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#if defined(KESTRAVA_HAVE_XCB)
#include <xcb/xcb.h>
#endif

namespace kestrava::platform {

#if defined(KESTRAVA_HAVE_XCB)
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

} // namespace
#endif

// Qt sets no skip-taskbar state on X11. The state is written on the still
// unmapped window; Qt keeps states it does not manage itself when it maps it.
void setSkipTaskbar(QWidget* window)
{
#if defined(KESTRAVA_HAVE_XCB)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    bool present = false;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        present = std::find(atoms, atoms + count, skipTaskbar) != atoms + count;
    }
    free(reply);
    if (!present)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

void prepareForPageViews(QWidget* window)
{
    // A GPU-rendered child present from the start makes Qt create the window
    // ready for them. It has to be shown to count (a hidden one is ignored
    // and the window is still taken down and put up again when the page view
    // arrives), so it is one pixel, placed outside the window.
    auto* marker = new QOpenGLWidget(window);
    marker->setObjectName(QStringLiteral("pageViewReady"));
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setGeometry(-10, -10, 1, 1);
}

bool startSystemMove(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

} // namespace kestrava::platform
