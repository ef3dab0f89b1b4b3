#pragma once

// Driving the program's real windows in-process, as a user would through the
// mouse, and reading back where they stand. Shared by the in-process
// integration and fault tests; each check returns false with the reason in `why` rather than
// failing by itself, so that a test can say what it was doing.

#include "main_window.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kestrava::testing {

// A left click on a picture, delivered to its widget wherever it is now.
void click(kestrava::Image& image);
// A real double-click on a row of the channel list (the first click selects
// the row, as it does for a user).
void doubleClickRow(kestrava::Form2& form, int row);

// The page a browser control shows now, as the web engine reports it. An
// empty url when the engine has not been started for it.
struct ShownPage {
    QUrl url;
    QString title;
    bool loading = false;
};
ShownPage shownPage(const kestrava::WebBrowser& browser);
QString describe(const ShownPage& page);
// Waits until the browser has finished loading the page at `path` (on any
// host) and shows `title`, if one is given.
bool waitForPage(const kestrava::WebBrowser& browser, const QString& path, const QString& title, int timeoutMs);
// The text the page shows, read from the page itself (empty if it did not
// answer within a few seconds).
QString pageText(const kestrava::WebBrowser& browser);

// Both slides of the main window have come to rest.
bool slidesAtRest(const kestrava::Form2& form);
bool waitForSlidesToRest(const kestrava::Form2& form, int timeoutMs);
// The list panel and the toolbar at rest, each at one of the places a slide
// ends on, with every control that moves with it in step.
bool panelAtAnEnd(const kestrava::Form2& form, QString* why);
bool toolbarAtAnEnd(const kestrava::Form2& form, QString* why);

// Top-level windows that are visible now, by title (the web engine's own
// hidden helper windows do not count).
QStringList visibleWindowTitles();

} // namespace kestrava::testing
