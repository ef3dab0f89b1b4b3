#include "gtk_includes.h"

#include <gtk/gtkx.h>

namespace kestrava::webkit {

namespace {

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

} // namespace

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
    return plug;
}

void destroyPlug(GtkWidget* plug)
{
    // The plug's X window may have gone with the Qt window it was taken
    // into; GTK's own requests about it are then answered with an error
    // that must not end the program.
    GdkDisplay* display = gtk_widget_get_display(plug);
    gdk_x11_display_error_trap_push(display);
    gtk_widget_destroy(plug);
    gdk_x11_display_error_trap_pop_ignored(display);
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
    gdk_x11_display_error_trap_push(gdkDisplay);
    switch (message) {
    case XEmbedMessage::EmbeddedNotify:
        event.xclient.data.l[1] = kEmbeddedNotify;
        event.xclient.data.l[3] = long(embedderOf(display, xWindow));
        event.xclient.data.l[4] = kProtocolVersion;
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
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
}

bool plugHasInputFocus(GtkWidget* plug)
{
    GdkWindow* window = gtk_widget_get_window(plug);
    if (!window)
        return false;
    GdkDisplay* gdkDisplay = gdk_window_get_display(window);
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const Window plugWindow = GDK_WINDOW_XID(window);
    gdk_x11_display_error_trap_push(gdkDisplay);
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
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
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

void tolerateDisplayErrors()
{
    // GTK ends the program on an X error nobody expected. Its plugs live in
    // windows of Qt's, which may go before GTK has heard of it (a window
    // closed, a page taken into the full-screen window); what GTK still
    // asks of such a window is answered with an error that is harmless
    // here. One trap that is never lifted takes every error GTK's own traps
    // do not.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
}

} // namespace kestrava::webkit
