#include "application.h"
#include "browser_host.h"
#include "form.h"
#include "splash_window.h"

#include <QApplication>

#include <cstdio>

// The program has no start-up procedure of its own: it shows the splash
// window, and everything else follows from the windows' handlers. It reads
// no command line; Qt is given the program's name, and the display system to
// prefer: X11, on a Wayland desktop through XWayland, where window positions,
// taskbar hints and raising a window are honoured; Wayland itself only where
// there is no X server. Qt's own QT_QPA_PLATFORM, when set, still decides.
int main(int, char**)
{
    kestrava::prepareApplication();
    char name[] = "kestrava";
    char platformOption[] = "-platform";
    char platforms[] = "xcb;wayland";
    char* argv[] = {name, platformOption, platforms, nullptr};
    int argc = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3 : 1;
    argv[argc] = nullptr;
    if (const QString why = kestrava::BrowserHost::unusableBecause(); !why.isEmpty()) {
        std::fprintf(stderr, "kestrava: %s\n", qPrintable(why));
        return 1;
    }
    QApplication app(argc, argv);
    kestrava::setUpApplication(app);

    // Every window of the program; whatever is left when the event loop has
    // returned goes with it, before the application object.
    kestrava::Forms forms;
    kestrava::Show<kestrava::Form1>();
    return app.exec();
}
