#include "gtk_includes.h"

#include <gtk/gtkx.h>

namespace kestrava::webkit {

GtkWidget* makePlug(GtkWidget* child, unsigned long* xWindow)
{
    GtkWidget* plug = gtk_plug_new(0);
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

} // namespace kestrava::webkit
