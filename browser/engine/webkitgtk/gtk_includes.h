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
// Keeps GTK from ending the program over an X error about a page's window
// that Qt has taken down before GTK heard of it (said once on standard
// error); every other error GTK judges as ever. Call once GTK has started.
void judgeDisplayErrors();

// Traps the X errors of the requests made while it lives: they are expected
// (a window of Qt's that may have gone), whenever the X server's answer
// comes.
class TrapErrors {
public:
    explicit TrapErrors(GdkDisplay* display);
    ~TrapErrors();
    TrapErrors(const TrapErrors&) = delete;
    TrapErrors& operator=(const TrapErrors&) = delete;

private:
    GdkDisplay* m_display;
    unsigned long m_first;
};

// GTK draws at the whole device scale given (whatever the desktop told it),
// and its text at 96 dpi: the desktop's dpi is already in Qt's scale, which
// the device scale and the page's zoom make up.
void fitToScale(int deviceScale);

// The embedder's side of XEmbed, which GTK's plug expects of the window it
// sits in: told that it is embedded (in the X window it now lies in), that
// its window is active or not, and that it has the keyboard or not. Only
// then does GTK treat the page as focused: its input method takes the
// keys, its caret blinks, its accessible objects say they have the focus.
enum class XEmbedMessage { EmbeddedNotify, WindowActivate, WindowDeactivate, KeyboardIn, KeyboardOut };
void tellPlug(GtkWidget* plug, XEmbedMessage message);
// What a plug asks of its embedder (the messages sent to the X window it
// lies in), from an X client message's type and first two words.
enum class XEmbedRequest { Nothing, Focus, FocusNext, FocusPrevious };
XEmbedRequest plugRequest(unsigned long type, long message);
// Whether the X input focus is on the plug's window (or within it): keys go
// to the page then, whatever the toolkit around it thinks of its window.
bool plugHasInputFocus(GtkWidget* plug);

} // namespace kestrava::webkit
