#include "gtk_includes.h"

#include <gtk/gtkx.h>

namespace kestrava::webkit {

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
