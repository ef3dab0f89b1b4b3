#pragma once

// GTK and WebKitGTK, included before any Qt header can define `signals` (a
// member name in GLib's D-Bus structures).
#pragma push_macro("signals")
#undef signals
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#pragma pop_macro("signals")

namespace kestrava::webkit {

// A GTK plug holding `child`: a top-level GTK window of the X11 kind,
// realised but not mapped, whose X window the caller takes in. Kept apart
// (gtk_plug.cpp), since the X11 headers behind it clash with Qt's.
GtkWidget* makePlug(GtkWidget* child, unsigned long* xWindow);
// Destroys a plug made so, whether or not its X window is still there.
void destroyPlug(GtkWidget* plug);
// Keeps GTK from ending the program over an X error about a window of its
// that Qt has taken down. Call once GTK has started.
void tolerateDisplayErrors();

} // namespace kestrava::webkit
