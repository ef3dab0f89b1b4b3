#pragma once

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

namespace kestrava {

// Asks the desktop, over the session bus, to keep the screen from blanking
// while the program wants it awake: GNOME, KDE and the others blank it by
// idle timers of their own, which only such an inhibition holds off (the X
// screen saver's suspension, platform.cpp, does not reach them). Asked of
// the freedesktop screen saver, else of GNOME's session manager; a program
// run sandboxed (flatpak) asks the desktop portal instead, the one way out
// of its sandbox.
//
// Nothing here waits for the bus: the first connection is made in a thread
// of its own, and every call is answered later on the event loop. Without a
// session bus, or with none of these services on it, the screen is kept
// awake by the X screen saver alone, and nothing is said.
class SessionInhibitor final : public QObject {
public:
    static SessionInhibitor& instance();

    // Whether the program wants the screen kept awake now.
    void setWanted(bool wanted);

private:
    enum class Service { Portal, ScreenSaver, ScreenSaverAtRoot, SessionManager, None };
    enum class Bus { NotAsked, Connecting, Connected, Absent };

    SessionInhibitor() = default;
    static QDBusMessage inhibitCall(Service service);
    static QString screenSaverPath(Service service);
    void busAnswered(bool connected);
    void settle();
    void ask(Service service);
    void asked(Service service, const QDBusMessage& reply);
    void release();

    Bus m_bus = Bus::NotAsked;
    bool m_wanted = false;
    // An Inhibit call is on its way.
    bool m_asking = false;
    // No service answered the last question: none is asked again until the
    // screen is next wanted awake.
    bool m_gaveUp = false;
    // What holds the screen awake now, and how to let it go.
    Service m_held = Service::None;
    quint32 m_cookie = 0;
    QDBusObjectPath m_request;
};

} // namespace kestrava
