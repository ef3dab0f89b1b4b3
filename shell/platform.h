#pragma once

class QWidget;

namespace kestrava::platform {

// What Qt leaves open on some platforms, filled in here and nowhere else.

// Keeps a top-level window off the taskbar. Call before the window is first
// shown (the native window is created if needed).
void setSkipTaskbar(QWidget* window);

// Prepares a top-level window, before it is first shown, for child widgets
// that render through the GPU (a web page view). Without this Qt replaces
// the window's native window when the first such child arrives: the window
// vanishes for a moment and comes back, and whatever was set on the old
// native window is lost.
void prepareForPageViews(QWidget* window);

// Hands the window to the window manager's own move loop, as if the user had
// pressed on a real title bar. False where no move can start.
bool startSystemMove(QWidget* window);

} // namespace kestrava::platform
