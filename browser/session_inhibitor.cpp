#include "session_inhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QVariantMap>

#include <sys/stat.h>

#include <utility>

namespace kestrava {

namespace {

const QString kApplication = QStringLiteral("Kestrava");
const QString kReason = QStringLiteral("正在播放频道");
// GNOME's and the portal's flag for "the session is not to be marked idle".
constexpr quint32 kIdle = 8;
// A service that has not answered by then is taken for none.
constexpr int kCallTimeoutMs = 5000;

// Whether there is a session bus to ask at all. The program itself points
// the address at nothing where there is none (platform.h,
// keepFromStartingSessionBus), so that no library starts one.
bool sessionBusExpected()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address != "unix:path=/dev/null";
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    return !runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}

} // namespace

QDBusMessage SessionInhibitor::inhibitCall(Service service)
{
    QDBusMessage call;
    switch (service) {
    case Service::Portal:
        call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        call << QString() << kIdle << QVariantMap{{QStringLiteral("reason"), kReason}};
        break;
    case Service::ScreenSaver:
    case Service::ScreenSaverAtRoot:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), screenSaverPath(service),
                                              QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << kApplication << kReason;
        break;
    case Service::SessionManager:
    case Service::None:
        call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
            QStringLiteral("org.gnome.SessionManager"), QStringLiteral("Inhibit"));
        call << kApplication << quint32(0) << kReason << kIdle;
        break;
    }
    return call;
}

// The freedesktop screen saver is found at either path, as desktops offer it.
QString SessionInhibitor::screenSaverPath(Service service)
{
    return service == Service::ScreenSaver ? QStringLiteral("/org/freedesktop/ScreenSaver")
                                           : QStringLiteral("/ScreenSaver");
}

SessionInhibitor& SessionInhibitor::instance()
{
    static SessionInhibitor* inhibitor = new SessionInhibitor;
    return *inhibitor;
}

void SessionInhibitor::setWanted(bool wanted)
{
    if (wanted && !m_wanted)
        m_gaveUp = false;
    m_wanted = wanted;
    if (m_bus != Bus::NotAsked) {
        settle();
        return;
    }
    if (!wanted)
        return;
    if (!sessionBusExpected()) {
        m_bus = Bus::Absent;
        return;
    }
    // Connecting waits for the bus's answer: not on the interface's thread.
    m_bus = Bus::Connecting;
    QPointer<SessionInhibitor> self(this);
    QThread* connecting = QThread::create([self] {
        const bool connected = QDBusConnection::sessionBus().isConnected();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, connected] {
                if (self)
                    self->busAnswered(connected);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(connecting, &QThread::finished, connecting, &QObject::deleteLater);
    connecting->start();
}

void SessionInhibitor::busAnswered(bool connected)
{
    m_bus = connected ? Bus::Connected : Bus::Absent;
    settle();
}

// Brings the bus in line with what is wanted, one call at a time.
void SessionInhibitor::settle()
{
    if (m_bus != Bus::Connected || m_asking)
        return;
    if (m_wanted && m_held == Service::None && !m_gaveUp)
        ask(QFile::exists(QStringLiteral("/.flatpak-info")) ? Service::Portal : Service::ScreenSaver);
    else if (!m_wanted && m_held != Service::None)
        release();
}

void SessionInhibitor::ask(Service service)
{
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(inhibitCall(service), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        asked(service, call->reply());
    });
}

// An answer holds the screen awake until it is let go; an error sends the
// question on to the next service (none after the portal: a sandboxed
// program reaches no other).
void SessionInhibitor::asked(Service service, const QDBusMessage& reply)
{
    m_asking = false;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        m_held = service;
        if (service == Service::Portal)
            m_request = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst());
        else
            m_cookie = reply.arguments().constFirst().toUInt();
        settle();
        return;
    }
    if (service == Service::ScreenSaver || service == Service::ScreenSaverAtRoot) {
        ask(Service(int(service) + 1));
        return;
    }
    // No service holds the screen: the X screen saver's suspension does
    // what it can. Asked again the next time the screen is wanted awake.
    m_gaveUp = true;
}

// Let go without waiting for an answer; the bus also lets go of whatever
// the program holds as the program ends.
void SessionInhibitor::release()
{
    const Service held = std::exchange(m_held, Service::None);
    QDBusMessage call;
    switch (held) {
    case Service::Portal:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), m_request.path(),
                                              QStringLiteral("org.freedesktop.portal.Request"),
                                              QStringLiteral("Close"));
        break;
    case Service::ScreenSaver:
    case Service::ScreenSaverAtRoot:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"), screenSaverPath(held),
                                              QStringLiteral("org.freedesktop.ScreenSaver"),
                                              QStringLiteral("UnInhibit"));
        call << m_cookie;
        break;
    case Service::SessionManager:
        call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.SessionManager"),
                                              QStringLiteral("/org/gnome/SessionManager"),
                                              QStringLiteral("org.gnome.SessionManager"),
                                              QStringLiteral("Uninhibit"));
        call << m_cookie;
        break;
    case Service::None:
        return;
    }
    QDBusConnection::sessionBus().send(call);
}

} // namespace kestrava
