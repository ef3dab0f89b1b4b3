#pragma once

#include <QProcessEnvironment>

class QUrl;
class QWidget;

namespace kestrava::platform {

// What the page views need of the platform, which Qt leaves open: the
// browser's counterpart of the toolkit's platform.h, and its one file with
// #ifs.

// The environment the program was started with, before the program set
// anything in it for its own libraries (the web engine's settings, the GL
// driver's, a stand-in session bus). Kept by the first call, which comes
// before any such setting; asked for by whatever the program starts outside
// itself.
QProcessEnvironment startEnvironment();

// Hands an address to the desktop (its browser, its mail program). What the
// desktop starts for it has the environment the program was started with,
// none of the settings the program made for itself.
void openExternally(const QUrl& address);

// Keeps the screen from blanking while `holder` wants it awake (a video
// plays in its page), as long as any holder does. On X11 the X screen saver
// is suspended (the X server lifts it by itself should the program end),
// and on Linux the desktop is asked on the session bus as well
// (SessionInhibitor), for the desktops that blank the screen by timers of
// their own.
void keepScreenAwake(const void* holder, bool awake);

// Waits until the display server has carried out every request the program
// has sent it so far (another library that talks to the same display on a
// connection of its own may rely on them).
void syncWithDisplay();

// Asks the display server to keep what a window shows while another window
// covers it, so that it shows again at once when uncovered, before the
// program has drawn it anew (X11's backing store; nothing elsewhere).
void keepContentsWhileCovered(QWidget* window);

// Ends another process of the program outright (a web page's renderer that
// holds on), whatever it is doing. Nothing for a pid of 0 or less.
void endProcess(qint64 pid);

} // namespace kestrava::platform
