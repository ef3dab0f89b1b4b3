#pragma once

#include <QMargins>
#include <qnamespace.h>

#include <optional>

class QWidget;

namespace kestrava::platform {

// What Qt leaves open on some platforms, filled in here and nowhere else.

// Keeps a top-level window off the taskbar. Call before the window is first
// shown (the native window is created if needed).
void setSkipTaskbar(QWidget* window);

// Marks a framed window as a small tool window, so that window managers that
// do not honour the toolkit's decoration hints still leave minimise and
// maximise out of its frame. Call before the window is first shown.
void setToolWindowType(QWidget* window);

// The window flags a framed tool window adds where the platform has a tool
// window of its own: Windows draws one with the narrow title bar and keeps it
// off the taskbar by itself. None elsewhere.
Qt::WindowFlags nativeToolWindowFlags();

// The GL driver may keep a shader cache of its own in the user's home (Mesa
// does, unless told not to). Told not to here, before the first GL context;
// the web engine's helper processes inherit the setting.
void keepDriverShaderCacheOffDisk();

// The frame the window manager draws around a top-level window (left, top,
// right, bottom), in device pixels, as far as it has said; none before that.
std::optional<QMargins> frameExtents(QWidget* window);

// Asks the window manager, before the window is first mapped, for the frame
// it is going to draw around it, and waits a moment for the answer. None
// where the window manager cannot tell in advance.
std::optional<QMargins> requestFrameExtents(QWidget* window);

// At a fractional scale Qt tells the window manager that the window's size
// goes in steps of whole scaled pixels (two device pixels at 1.5), and the
// window manager then rounds an odd size down. A window of fixed size needs
// no steps: they are taken out again. Call whenever Qt may have rewritten
// the window's size hints (after a resize, a move or showing it).
void keepExactSize(QWidget* window);

// Asks the window manager to minimise the window. Whether it does is its
// choice: the window's state (and whether its contents are shown) follows
// what the window manager then reports, never this request. A tiling window
// manager or a Wayland compositor may leave the window where it is.
void requestMinimize(QWidget* window);

// Hands the window to the window manager's own move loop, as if the user had
// pressed on a real title bar. False where no move can start.
bool startSystemMove(QWidget* window);

// Where no session bus runs, the libraries the program uses would start one
// of their own (dbus-launch), which outlives the program. They are told
// there is none instead. Call before the application object exists.
void keepFromStartingSessionBus();

} // namespace kestrava::platform
