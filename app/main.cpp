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
// there is no X server. Qt's own QT_QPA_PLATFORM, when set, still decides,
// unless the page view needs a platform it does not name and that is there.
int main(int, char**)
{
    kestrava::prepareApplication();
    if (const QString why = kestrava::BrowserHost::unusableBecause(); !why.isEmpty()) {
        std::fprintf(stderr, "kestrava: %s\n", qPrintable(why));
        return 1;
    }
    char name[] = "kestrava";
    char platformOption[] = "-platform";
    QByteArray platforms = "xcb;wayland";
    int argc = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3 : 1;
    if (const QString required = kestrava::BrowserHost::requiredPlatform(); !required.isEmpty()) {
        std::fprintf(stderr, "kestrava: QT_QPA_PLATFORM names \"%s\", but the page view needs X11: running on the X display %s.\n",
                     qgetenv("QT_QPA_PLATFORM").constData(), qgetenv("DISPLAY").constData());
        platforms = required.toUtf8();
        argc = 3;
    }
    char* argv[] = {name, platformOption, platforms.data(), nullptr};
    argv[argc] = nullptr;
    QApplication app(argc, argv);
    kestrava::setUpApplication(app);

    // Every window of the program; whatever is left when the event loop has
    // returned goes with it, before the application object.
    kestrava::Forms forms;
    kestrava::Show<kestrava::Form1>();
    return app.exec();
}
