#pragma once

#include "gtk_includes.h"

#include <QList>
#include <QString>

namespace kestrava::webkit {

// GTK, started once on Qt's own X display, and the one web context every
// page of the program shares. False, with the reason said once on standard
// error, where GTK cannot start (no X display: Qt runs on Wayland itself or
// off the screen).
bool ensureStarted();

// The web context: website data in memory only, no cache, downloads
// refused, each page's processes held to a memory limit.
WebKitWebContext* context();
// The settings of a new page (each page has its own: one full screen is
// composited, the others not).
WebKitSettings* newSettings();

// GTK draws at a whole device scale; the page's zoom brings it to Qt's scale
// (1.5 draws at 1 and zooms by 1.5).
int deviceScale();
double pageZoom();

// Takes away what the sandbox left in the user's runtime folder for web
// processes that have ended (all of it, with `all`, at the program's end).
void tidySandboxFolders(bool all);

// A process and when it started, in the kernel's clock ticks since boot.
struct Process {
    qint64 pid = 0;
    qulonglong started = 0;
};
// The engine's web processes among the program's descendants, oldest first.
// It reads all of /proc: asked only when someone wants to know.
QList<Process> webProcesses();
// Now, on the clock processes' starts are given by.
qulonglong processClockNow();

// The most memory, in MiB, a page's web process may take before it is ended.
unsigned memoryLimitMiB();

} // namespace kestrava::webkit
