#include "gtk_includes.h"

#include <gtk/gtkx.h>

#include <array>
#include <cstdio>
#include <unordered_set>

namespace kestrava::webkit {

namespace {

// The X windows the pages' plugs are and lie in, kept for the program's
// life: an error about one of them is a page's window that went first.
std::unordered_set<unsigned long>& pageWindows()
{
    static std::unordered_set<unsigned long> windows;
    return windows;
}

// The requests the program itself made within a trap (TrapErrors), by
// their sequence numbers: an error about one of them may come after the
// trap was lifted, and is as expected then as before.
struct RequestRange {
    unsigned long first = 0;
    unsigned long end = 0;
};
std::array<RequestRange, 32>& trappedRanges()
{
    static std::array<RequestRange, 32> ranges{};
    return ranges;
}
std::size_t nextRange = 0;

bool withinTrappedRange(unsigned long serial)
{
    for (const RequestRange& range : trappedRanges())
        if (range.end != range.first && long(serial - range.first) >= 0 && long(range.end - serial) > 0)
            return true;
    return false;
}

XErrorHandler gdkErrorHandler = nullptr;

// In front of GDK's own handler, which keeps GTK's traps and ends the
// program on any other error. What the program trapped itself is expected.
// A window of a page's that is gone (Qt's window it lay in was closed or
// taken down before GTK heard of it) is harmless: GTK asks about it once
// more and is told it is not there; said once, and otherwise ignored.
// Everything else is GDK's to judge, as in any GTK program.
int onDisplayError(Display* display, XErrorEvent* error)
{
    if (withinTrappedRange(error->serial))
        return 0;
    const bool windowGone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (windowGone && pageWindows().count(error->resourceid)) {
        static bool said = false;
        if (!said) {
            said = true;
            std::fprintf(stderr,
                         "kestrava: GTK asked the X server about a page's window (0x%lx) that had already gone "
                         "(X error %d, request %d); such errors are ignored.\n",
                         error->resourceid, int(error->error_code), int(error->request_code));
        }
        return 0;
    }
    return gdkErrorHandler ? gdkErrorHandler(display, error) : 0;
}

// XEmbed's messages, by their numbers in the protocol.
enum : long {
    kEmbeddedNotify = 0,
    kWindowActivate = 1,
    kWindowDeactivate = 2,
    kRequestFocus = 3,
    kFocusIn = 4,
    kFocusOut = 5,
    kFocusNext = 6,
    kFocusPrevious = 7,
};
// FOCUS_IN's detail: the page's own focused element keeps the focus.
constexpr long kFocusCurrent = 0;
constexpr long kProtocolVersion = 0;

Atom xembedAtom(GdkDisplay* display)
{
    return gdk_x11_get_xatom_by_name_for_display(display, "_XEMBED");
}

// The X window the plug's window lies in now (the Qt window that took it
// in), or none.
Window embedderOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent == root ? 0 : parent;
}

// Notes the window and those within it as a page's (in a trap: any may have
// gone already).
void noteWindowsWithin(Display* display, Window window)
{
    pageWindows().insert(window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i)
        noteWindowsWithin(display, children[i]);
    if (children)
        XFree(children);
}

} // namespace

TrapErrors::TrapErrors(GdkDisplay* display) : m_display(display)
{
    m_first = XNextRequest(GDK_DISPLAY_XDISPLAY(display));
    gdk_x11_display_error_trap_push(display);
}

TrapErrors::~TrapErrors()
{
    const unsigned long end = XNextRequest(GDK_DISPLAY_XDISPLAY(m_display));
    if (end != m_first) {
        trappedRanges()[nextRange] = {m_first, end};
        nextRange = (nextRange + 1) % trappedRanges().size();
    }
    gdk_x11_display_error_trap_pop_ignored(m_display);
}

GtkWidget* makePlug(GtkWidget* child, unsigned long* xWindow)
{
    GtkWidget* plug = gtk_plug_new(0);
    // Taken into a Qt window, the plug is no window of its own: mapping it
    // must not take the keyboard from the window's other controls. It gets
    // the keyboard when the user clicks the page or moves to it.
    gtk_window_set_focus_on_map(GTK_WINDOW(plug), FALSE);
    gtk_container_add(GTK_CONTAINER(plug), child);
    gtk_widget_realize(plug);
    *xWindow = gtk_plug_get_id(GTK_PLUG(plug));
    pageWindows().insert(*xWindow);
    return plug;
}

void destroyPlug(GtkWidget* plug)
{
    // The plug's X window may have gone with the Qt window it was taken
    // into; GTK's own requests about it and the windows in it are then
    // answered with an error that must not end the program, now or later.
    GdkDisplay* gdkDisplay = gtk_widget_get_display(plug);
    TrapErrors trap(gdkDisplay);
    if (GdkWindow* window = gtk_widget_get_window(plug))
        noteWindowsWithin(GDK_DISPLAY_XDISPLAY(gdkDisplay), GDK_WINDOW_XID(window));
    gtk_widget_destroy(plug);
}

void fitToScale(int deviceScale)
{
    gdk_x11_display_set_window_scale(gdk_display_get_default(), deviceScale);
    // Xft.dpi (in X resources or the XSETTINGS a settings daemon sends)
    // would otherwise scale the page's text once more.
    constexpr int kPlainDpi = 96 * 1024;
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", kPlainDpi, nullptr);
}

void tellPlug(GtkWidget* plug, XEmbedMessage message)
{
    GdkWindow* window = gtk_widget_get_window(plug);
    if (!window)
        return;
    GdkDisplay* gdkDisplay = gdk_window_get_display(window);
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const Window xWindow = GDK_WINDOW_XID(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xWindow;
    event.xclient.message_type = xembedAtom(gdkDisplay);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    // Qt's window may have gone while GTK's still thinks it is there.
    TrapErrors trap(gdkDisplay);
    switch (message) {
    case XEmbedMessage::EmbeddedNotify:
        event.xclient.data.l[1] = kEmbeddedNotify;
        event.xclient.data.l[3] = long(embedderOf(display, xWindow));
        event.xclient.data.l[4] = kProtocolVersion;
        if (event.xclient.data.l[3])
            pageWindows().insert(static_cast<unsigned long>(event.xclient.data.l[3]));
        break;
    case XEmbedMessage::WindowActivate:
        event.xclient.data.l[1] = kWindowActivate;
        break;
    case XEmbedMessage::WindowDeactivate:
        event.xclient.data.l[1] = kWindowDeactivate;
        break;
    case XEmbedMessage::KeyboardIn:
        event.xclient.data.l[1] = kFocusIn;
        event.xclient.data.l[2] = kFocusCurrent;
        break;
    case XEmbedMessage::KeyboardOut:
        event.xclient.data.l[1] = kFocusOut;
        break;
    }
    XSendEvent(display, xWindow, False, NoEventMask, &event);
    XFlush(display);
}

bool plugHasInputFocus(GtkWidget* plug)
{
    GdkWindow* window = gtk_widget_get_window(plug);
    if (!window)
        return false;
    GdkDisplay* gdkDisplay = gdk_window_get_display(window);
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const Window plugWindow = GDK_WINDOW_XID(window);
    TrapErrors trap(gdkDisplay);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The plug has it when the focus window is the plug's or lies within it.
    bool within = false;
    for (int depth = 0; focus > PointerRoot && depth < 8 && !within; ++depth) {
        within = focus == plugWindow;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (within || !XQueryTree(display, focus, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        focus = parent;
    }
    return within;
}

XEmbedRequest plugRequest(unsigned long type, long message)
{
    if (type != xembedAtom(gdk_display_get_default()))
        return XEmbedRequest::Nothing;
    switch (message) {
    case kRequestFocus:
        return XEmbedRequest::Focus;
    case kFocusNext:
        return XEmbedRequest::FocusNext;
    case kFocusPrevious:
        return XEmbedRequest::FocusPrevious;
    default:
        return XEmbedRequest::Nothing;
    }
}

void judgeDisplayErrors()
{
    // GTK ends the program on an X error none of its traps expected. The
    // program's own requests that may meet a window gone are trapped where
    // they are made; this takes what GTK itself asks about a page's window
    // that Qt has taken down before GTK heard of it.
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSync(display, False);
    gdkErrorHandler = XSetErrorHandler(onDisplayError);
}

} // namespace kestrava::webkit
