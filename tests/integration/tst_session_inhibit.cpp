// The screen stays awake while a channel plays on desktops that blank it by
// timers of their own (GNOME, KDE and the others): the program asks the
// desktop on the session bus, as long as the picture plays and no longer.
// The bus is a private one (dbus-daemon), and the desktop's services on it
// are stand-ins of the test's own that record what they are asked: the
// freedesktop screen saver (at either of its paths) or GNOME's session
// manager, one at a time. The page is the demo site's real channel, whose
// clip loops every four seconds.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;
using kestrava::testing::videoPlays;

namespace {

// What the stand-ins were asked in the program's name, in order, with when
// (ms on one clock).
struct Record {
    QString what; // "inhibit", "release", "gone" (the asker left the bus)
    qint64 at;
    QVariantList arguments;
};

class Recorder {
public:
    Recorder() { m_clock.start(); }
    qint64 now() const { return m_clock.elapsed(); }
    // Only what the program asks in its own name counts: the web engine may
    // ask for the videos it plays by itself (Qt WebEngine does).
    quint32 inhibit(const QString& asker, const QVariantList& arguments)
    {
        ++m_lastCookie;
        if (arguments.value(0).toString() != QLatin1String("Kestrava"))
            return m_lastCookie;
        m_records.push_back({QStringLiteral("inhibit"), now(), arguments});
        m_held.insert(m_lastCookie, asker);
        return m_lastCookie;
    }
    void release(quint32 cookie)
    {
        if (m_held.remove(cookie))
            m_records.push_back({QStringLiteral("release"), now(), {cookie}});
    }
    // A real service lets go of what a program held when it leaves the bus.
    void gone(const QString& asker)
    {
        if (std::find(m_held.cbegin(), m_held.cend(), asker) == m_held.cend())
            return;
        m_records.push_back({QStringLiteral("gone"), now(), {asker}});
        for (auto it = m_held.begin(); it != m_held.end();)
            it = it.value() == asker ? m_held.erase(it) : std::next(it);
    }
    bool held() const { return !m_held.isEmpty(); }
    int inhibitions() const
    {
        return int(std::count_if(m_records.begin(), m_records.end(), [](const Record& r) { return r.what == "inhibit"; }));
    }
    const QList<Record>& records() const { return m_records; }
    QString describe() const
    {
        QStringList lines;
        for (const Record& r : m_records)
            lines << QStringLiteral("%1 ms %2 %3").arg(r.at).arg(r.what, QVariant(r.arguments).toStringList().join(u'|'));
        return lines.join(QStringLiteral(", "));
    }
    void clear()
    {
        m_records.clear();
        m_held.clear();
    }

private:
    QElapsedTimer m_clock;
    QList<Record> m_records;
    QHash<quint32, QString> m_held;
    quint32 m_lastCookie = 0;
};

// org.freedesktop.ScreenSaver, as KDE, Xfce and others offer it.
class ScreenSaverStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    explicit ScreenSaverStandIn(Recorder& recorder) : m_recorder(recorder) {}
public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        return m_recorder.inhibit(message().service(), {application, reason});
    }
    void UnInhibit(uint cookie) { m_recorder.release(cookie); }

private:
    Recorder& m_recorder;
};

// org.gnome.SessionManager's inhibitions.
class SessionManagerStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    explicit SessionManagerStandIn(Recorder& recorder) : m_recorder(recorder) {}
public slots:
    uint Inhibit(const QString& application, uint toplevel, const QString& reason, uint flags)
    {
        return m_recorder.inhibit(message().service(), {application, toplevel, reason, flags});
    }
    void Uninhibit(uint cookie) { m_recorder.release(cookie); }

private:
    Recorder& m_recorder;
};

enum class Desktop { ScreenSaver, ScreenSaverAtRoot, SessionManager };

} // namespace

class TestSessionInhibit : public QObject {
    Q_OBJECT

    DemoSite m_site;
    QProcess m_bus;
    std::optional<QDBusConnection> m_desktop;
    Recorder m_recorder;
    ScreenSaverStandIn m_screenSaver{m_recorder};
    SessionManagerStandIn m_sessionManager{m_recorder};
    std::optional<QDBusServiceWatcher> m_askers;
    std::optional<Forms> m_forms;

    // Waits for the stand-in to hold (or not) and says after how long, in
    // ms from `since` on the recorder's clock; -1 if it never came to that.
    qint64 waitForHeld(bool held, qint64 since, int timeoutMs)
    {
        if (!QTest::qWaitFor([&] { return m_recorder.held() == held; }, timeoutMs))
            return -1;
        return m_recorder.records().isEmpty() ? 0 : m_recorder.records().constLast().at - since;
    }

    void playChannel(BrowserTestForm& form, const char* code)
    {
        const int from = m_site.requests().size();
        form.WebBrowser1.Navigate(m_site.url(QStringLiteral("/tv/station/%1.html").arg(QLatin1String(code))).toString());
        QVERIFY(m_site.waitForRequest(QStringLiteral("^/tv/playing\\?code=%1$").arg(QLatin1String(code)), 30000, from));
    }

public:
    static void initMain() { BrowserHost::prepareApplication(); }

private slots:
    void initTestCase()
    {
        // A session bus of the test's own, before anything asks for one.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon did not start");
        QVERIFY(QTest::qWaitFor([&] { return m_bus.canReadLine(); }, 10000));
        const QByteArray address = m_bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_desktop.emplace(QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("desktop")));
        QVERIFY(m_desktop->isConnected());
        m_askers.emplace(QString(), *m_desktop, QDBusServiceWatcher::WatchForUnregistration);
        connect(&*m_askers, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& name) { m_recorder.gone(name); });
        QVERIFY(m_site.start());
    }
    void cleanupTestCase()
    {
        m_forms.reset();
        m_askers.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }
    void cleanup()
    {
        m_forms.reset();
        for (const QString& service : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.SessionManager")})
            m_desktop->unregisterService(service);
        for (const QString& path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver"),
                                    QStringLiteral("/org/gnome/SessionManager")})
            m_desktop->unregisterObject(path);
    }

    void heldWhilePlaying_data()
    {
        QTest::addColumn<int>("desktop");
        QTest::newRow("freedesktop screen saver") << int(Desktop::ScreenSaver);
        QTest::newRow("freedesktop screen saver at /ScreenSaver") << int(Desktop::ScreenSaverAtRoot);
        QTest::newRow("GNOME session manager") << int(Desktop::SessionManager);
    }
    void heldWhilePlaying()
    {
        QFETCH(int, desktop);
        switch (Desktop(desktop)) {
        case Desktop::ScreenSaver:
        case Desktop::ScreenSaverAtRoot:
            QVERIFY(m_desktop->registerObject(Desktop(desktop) == Desktop::ScreenSaver
                                                  ? QStringLiteral("/org/freedesktop/ScreenSaver")
                                                  : QStringLiteral("/ScreenSaver"),
                                              &m_screenSaver, QDBusConnection::ExportAllSlots));
            QVERIFY(m_desktop->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
            break;
        case Desktop::SessionManager:
            QVERIFY(m_desktop->registerObject(QStringLiteral("/org/gnome/SessionManager"), &m_sessionManager,
                                              QDBusConnection::ExportAllSlots));
            QVERIFY(m_desktop->registerService(QStringLiteral("org.gnome.SessionManager")));
            break;
        }
        m_recorder.clear();

        // The channel plays: the desktop is asked to keep the screen awake,
        // in the program's name and with a reason (GNOME: as "idle").
        m_forms.emplace([] {});
        BrowserTestForm& form = Show<BrowserTestForm>();
        playChannel(form, "00001n");
        QVERIFY2(waitForHeld(true, 0, 5000) >= 0, qPrintable(m_recorder.describe()));
        const QVariantList asked = m_recorder.records().constFirst().arguments;
        if (Desktop(desktop) == Desktop::SessionManager) {
            QVERIFY(!asked.value(2).toString().isEmpty());
            QVERIFY(asked.value(3).toUInt() & 8);
        } else {
            QVERIFY(!asked.value(1).toString().isEmpty());
        }

        // Held across the clip's loops, and asked once.
        QTest::qWait(9000);
        QVERIFY2(m_recorder.held() && m_recorder.inhibitions() == 1, qPrintable(m_recorder.describe()));

        // Paused: let go within a second.
        qint64 since = m_recorder.now();
        form.host()->runScript(QStringLiteral("document.querySelector('video').pause()"), [](const QVariant&) {});
        qint64 after = waitForHeld(false, since, 5000);
        qInfo("let go %lld ms after the pause", after);
        QVERIFY2(after >= 0 && after <= 1000, qPrintable(m_recorder.describe()));

        // Playing again: held again.
        form.host()->runScript(QStringLiteral("document.querySelector('video').play()"), [](const QVariant&) {});
        QVERIFY2(waitForHeld(true, 0, 5000) >= 0, qPrintable(m_recorder.describe()));
        QTRY_VERIFY_WITH_TIMEOUT(videoPlays(form), 10000);

        // Another page that plays nothing: let go as the user moves on.
        since = m_recorder.now();
        form.WebBrowser1.Navigate(m_site.url(QStringLiteral("/feedback/")).toString());
        QVERIFY(m_site.waitForRequest(QStringLiteral("^/feedback/$"), 10000));
        after = waitForHeld(false, since, 5000);
        qInfo("let go %lld ms after the switch to a page that plays nothing", after);
        QVERIFY2(after >= 0 && after <= 1000, qPrintable(m_recorder.describe()));
        QTest::qWait(1000);
        QVERIFY2(!m_recorder.held(), qPrintable(m_recorder.describe()));

        // A channel again, then the window goes (as at the exit): let go.
        playChannel(form, "00005a");
        QVERIFY2(waitForHeld(true, 0, 5000) >= 0, qPrintable(m_recorder.describe()));
        since = m_recorder.now();
        m_forms.reset();
        after = waitForHeld(false, since, 5000);
        qInfo("let go %lld ms after the window went", after);
        QVERIFY2(after >= 0 && after <= 1000, qPrintable(m_recorder.describe()));
        QVERIFY2(m_recorder.records().constLast().what == QLatin1String("release"), qPrintable(m_recorder.describe()));
    }
};

QTEST_MAIN(TestSessionInhibit)
#include "tst_session_inhibit.moc"
