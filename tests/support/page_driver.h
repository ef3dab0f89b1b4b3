#pragma once

// Driving a browser control's page through the engine seam (browser_host.h)
// only, so that the same tests run on every engine: scripts in the page, and
// real pointer and keyboard input from the X server (xdotool). Synthetic Qt
// events will not do for the page: an engine may draw it in a window of
// another toolkit that Qt cannot deliver events to, and engines tell real
// input from synthetic (user gestures, click counts).

#include <QPoint>
#include <QString>
#include <QVariant>

class QWidget;

namespace kestrava {
class BrowserHost;
}

namespace kestrava::testing {

// Runs `script` in the page the host shows and waits up to `timeoutMs` for
// its result; an invalid QVariant if none came (no page, or the page went).
QVariant evaluate(kestrava::BrowserHost* host, const QString& script, int timeoutMs = 15000);

// The text the page shows (document.body.innerText); empty if the page did
// not answer within `timeoutMs`.
QString pageText(kestrava::BrowserHost* host, int timeoutMs = 5000);

// The centre of the first element that matches a CSS selector, in the page
// widget's coordinates; (-1, -1) if there is none.
QPoint centreOf(kestrava::BrowserHost* host, const QString& selector);

// Where a point of a widget lies on the X screen, in the X server's pixels:
// the widget's logical coordinates mapped to the screen and scaled by the
// screen's device pixel ratio (QT_SCALE_FACTOR, or the desktop's scale).
QPoint xScreenPoint(const QWidget* widget, const QPoint& at);

// A real click (or double-click) of `button` at `at` in the page widget's
// coordinates: the page's window is raised and activated, as a window
// manager does on a click, and the pointer is moved there and clicked by the
// X server. False if there is no page or xdotool failed. The event arrives
// while the caller's event loop runs (QTRY_*, waitUntil).
bool clickInPage(kestrava::BrowserHost* host, const QPoint& at, Qt::MouseButton button = Qt::LeftButton);
bool doubleClickInPage(kestrava::BrowserHost* host, const QPoint& at, Qt::MouseButton button = Qt::LeftButton);

// A real key press and release, by its X key name ("Escape", "Return",
// "ctrl+a"), given to the page: its window is activated first (keys reach
// only the active window) and the page widget given the focus.
bool pressKeyInPage(kestrava::BrowserHost* host, const QString& key);
// A real key press and release sent to whatever holds the keyboard now (a
// popup menu that has grabbed it), without activating anything first.
bool pressKey(const QString& key);

} // namespace kestrava::testing
