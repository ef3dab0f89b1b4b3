// The demo site's server on a machine with two users: it answers only the
// user it runs as. The real server runs as one user on a free loopback port,
// and clients connect as that user and as another (root and nobody, each way
// round): the owner gets the site, the other user a 403 it can recognise,
// whose fault report is never stored. The installed launcher, run against a
// site of another user, says so and starts nothing.
//
// Switching users needs root: run as anyone else, the test is skipped.

#include "http_exchange.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrava::testing::HttpReply;
using kestrava::testing::parseReply;
using kestrava::testing::requestFor;

namespace {

struct Account
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

Account accountOf(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? Account{QString::fromLocal8Bit(entry->pw_name), entry->pw_uid, entry->pw_gid} : Account{};
}

bool accountNamed(const char *name, Account &account)
{
    const passwd *entry = ::getpwnam(name);
    if (!entry)
        return false;
    account = {QString::fromLocal8Bit(entry->pw_name), entry->pw_uid, entry->pw_gid};
    return true;
}

// Starts `command` as `user`: setpriv sets the ids and then becomes the
// command, so the process started is the command's own (a signal to it
// reaches it).
void startAs(QProcess &process, const Account &user, const QStringList &command)
{
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=%1").arg(user.uid), QStringLiteral("--regid=%1").arg(user.gid),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")}
                      + command);
}

// A folder `user` owns (and others may enter and read, for the site's files).
bool giveTo(const QString &path, const Account &user, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), user.uid, user.gid) == 0 && ::chmod(name.constData(), mode) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList linesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// One request on a fresh connection made by a process of `user` (bash's
// /dev/tcp), read until the server closes the connection: every request
// here says "Connection: close", and a refusal closes it anyway.
HttpReply exchangeAs(const Account &user, quint16 port, const QByteArray &request)
{
    QProcess client;
    startAs(client, user,
            {QStringLiteral("timeout"), QStringLiteral("30"), QStringLiteral("bash"), QStringLiteral("-c"),
             QStringLiteral("exec 3<> \"/dev/tcp/127.0.0.1/$1\" && printf %s \"$2\" >&3 && cat <&3"),
             QStringLiteral("client"), QString::number(port), QString::fromLatin1(request)});
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished();
    }
    return parseReply(client.readAllStandardOutput());
}

// A request with a form's body for a POST.
QByteArray formRequestFor(const QByteArray &method, const QByteArray &target, const QByteArray &body = {})
{
    return requestFor(method, target, method == "POST" ? "Content-Type: application/x-www-form-urlencoded\r\n" : "", body);
}

const QByteArray report = "channel=NBC&description=no+picture+since+the+morning";

// The real server, run as one user, with its log and reports in a folder of
// that user's.
class ServerAs
{
public:
    ~ServerAs()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    bool start(const Account &user)
    {
        if (!m_files.isValid() || !giveTo(m_files.path(), user, 0755))
            return false;
        startAs(m_process, user,
                {QStringLiteral(KESTRAVA_SITE_SERVER), QStringLiteral("--root"), QStringLiteral(KESTRAVA_SITE_DIR),
                 QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logFile(),
                 QStringLiteral("--reports"), reportsFile()});
        static const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
        QByteArray out;
        while (m_process.waitForReadyRead(10000)) {
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromLatin1(out).trimmed());
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        qWarning("the server did not start: %s %s", out.constData(), m_process.readAllStandardError().constData());
        return false;
    }

    quint16 port() const { return m_port; }
    QString logFile() const { return m_files.filePath(QStringLiteral("requests.log")); }
    QString reportsFile() const { return m_files.filePath(QStringLiteral("reports.jsonl")); }
    QStringList log() const { return linesOf(logFile()); }
    QStringList reports() const { return linesOf(reportsFile()); }

private:
    QTemporaryDir m_files;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

class TestSiteOwner : public QObject
{
    Q_OBJECT

    Account m_root;
    Account m_nobody;

    bool accountFor(const QString &name, Account &account) const
    {
        account = name == m_root.name ? m_root : m_nobody;
        return name == m_root.name || name == m_nobody.name;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("runs the server and its clients as two different users (setpriv), which only root can do");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        m_root = accountOf(0);
        if (!accountNamed("nobody", m_nobody) || m_nobody.uid == 0)
            QSKIP("there is no user 'nobody' to be the second user");
        // The second user must reach the built server and site.
        QProcess check;
        startAs(check, m_nobody,
                {QStringLiteral("test"), QStringLiteral("-x"), QStringLiteral(KESTRAVA_SITE_SERVER), QStringLiteral("-a"),
                 QStringLiteral("-r"), QStringLiteral(KESTRAVA_SITE_DIR "/tv/full.html")});
        if (!check.waitForFinished(10000) || check.exitCode() != 0)
            QSKIP("user nobody cannot run the built server or read the built site (folders of the build not open to others)");
    }

    void answersOnlyItsOwnUser_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("stranger");
        QTest::newRow("server run by root, asked by nobody") << QStringLiteral("root") << QStringLiteral("nobody");
        QTest::newRow("server run by nobody, asked by root") << QStringLiteral("nobody") << QStringLiteral("root");
    }
    void answersOnlyItsOwnUser()
    {
        QFETCH(QString, owner);
        QFETCH(QString, stranger);
        Account ownerAccount;
        Account strangerAccount;
        QVERIFY(accountFor(owner, ownerAccount) && accountFor(stranger, strangerAccount));
        ServerAs server;
        QVERIFY(server.start(ownerAccount));
        const quint16 port = server.port();

        // The owner gets the landing page.
        const HttpReply page = exchangeAs(ownerAccount, port, formRequestFor("GET", "/tv/full.html"));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, readFile(QStringLiteral(KESTRAVA_SITE_DIR "/tv/full.html")));

        // The other user gets a refusal it can tell from any other answer,
        // for a page, for the launcher's probe and for a fault report alike,
        // and nothing of the owner beyond "another user".
        struct Refused
        {
            QByteArray method;
            QByteArray target;
            QByteArray body;
        };
        const Refused refusedRequests[] = {
            {"GET", "/tv/full.html", {}},
            {"HEAD", "/tv/full.html", {}},
            {"POST", "/feedback/", report},
        };
        for (const Refused &refused : refusedRequests) {
            const HttpReply reply = exchangeAs(strangerAccount, port, formRequestFor(refused.method, refused.target, refused.body));
            const QByteArray what = refused.method + ' ' + refused.target + ": " + reply.raw.left(400);
            QVERIFY2(reply.status == 403, what.constData());
            QCOMPARE(reply.headers.value("x-kestrava-site-owner"), QByteArray("other-user"));
            QCOMPARE(reply.headers.value("connection").toLower(), QByteArray("close"));
            QVERIFY2(reply.headers.value("content-type").startsWith("text/plain"), what.constData());
            if (refused.method != "HEAD") {
                QVERIFY2(reply.body.contains("another user"), what.constData());
                QVERIFY2(!reply.body.contains("<html") && !reply.body.contains("<!DOCTYPE"), what.constData());
            }
            // No name and no number of the owner.
            static const QRegularExpression digit(QStringLiteral("\\d"));
            QVERIFY2(!reply.raw.contains(owner.toLatin1()), what.constData());
            QVERIFY2(!digit.match(QString::fromLatin1(reply.body)).hasMatch(), what.constData());
        }
        QCOMPARE(server.reports(), QStringList());

        // The same report from the owner is stored: the other user's was
        // refused for being theirs, not for what it said.
        const HttpReply stored = exchangeAs(ownerAccount, port, formRequestFor("POST", "/feedback/", report));
        QCOMPARE(stored.status, 200);
        QCOMPARE(server.reports().size(), 1);
        QVERIFY(server.reports().first().contains("no picture since the morning"));

        // The log: the owner's requests as usual; the other user's refused
        // ones with no target, and why.
        const QStringList expected{
            QStringLiteral("GET /tv/full.html 200"),
            QStringLiteral("GET - 403"),
            QStringLiteral("HEAD - 403"),
            QStringLiteral("POST - 403"),
            QStringLiteral("POST /feedback/ 200"),
        };
        const QStringList log = server.log();
        QCOMPARE(log.size(), expected.size());
        for (qsizetype i = 0; i < log.size(); ++i) {
            QVERIFY2(log.at(i).startsWith(expected.at(i) + QLatin1Char(' ')), qPrintable(log.at(i)));
            QCOMPARE(log.at(i).endsWith(QStringLiteral(" refused: another user's connection")),
                     expected.at(i).contains(QStringLiteral(" - ")));
        }
    }

    // The launcher, as a user whose port holds another user's demo site:
    // a plain message on stderr and as a desktop notification, a failure,
    // and neither a viewer nor a server started. The site's own user, with
    // the same launcher, gets the viewer.
    void launcherTellsOfAnotherUsersSite_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("othersSite");
        QTest::newRow("another user's site") << QStringLiteral("nobody") << true;
        QTest::newRow("the user's own site") << QStringLiteral("root") << false;
    }
    void launcherTellsOfAnotherUsersSite()
    {
        QFETCH(QString, user);
        QFETCH(bool, othersSite);
        Account account;
        QVERIFY(accountFor(user, account));
        ServerAs server;
        QVERIFY(server.start(m_root));

        // The launcher as installed, with the server's port, beside stand-ins
        // for the viewer and the server's starter that only leave a mark.
        QTemporaryDir files;
        QVERIFY(files.isValid());
        QVERIFY(giveTo(files.path(), m_root, 0755));
        QString launcher = QString::fromUtf8(readFile(QStringLiteral(KESTRAVA_LAUNCHER_TEMPLATE)));
        QVERIFY(!launcher.isEmpty());
        launcher.replace(QStringLiteral("@KESTRAVA_DEMO_PORT@"), QString::number(server.port()))
            .replace(QStringLiteral("@KESTRAVA_DEMO_UNIT@"), QStringLiteral("kestrava-test-no-such-unit"))
            .replace(QStringLiteral("@KESTRAVA_VIEWER_FROM_BINDIR@"), QStringLiteral("viewer"))
            .replace(QStringLiteral("@KESTRAVA_DEMO_IDLE_SECONDS@"), QStringLiteral("60"));
        QVERIFY2(!launcher.contains(QStringLiteral("@KESTRAVA_")), "the launcher has a placeholder this test does not fill");
        const QString home = files.filePath(QStringLiteral("home"));
        const QString runtime = files.filePath(QStringLiteral("runtime"));
        const QString bin = files.filePath(QStringLiteral("bin"));
        const QString fakeBin = files.filePath(QStringLiteral("fake-bin"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime) && QDir().mkpath(bin) && QDir().mkpath(fakeBin));
        QVERIFY(giveTo(home, account, 0700) && giveTo(runtime, account, 0700));
        const auto writeScript = [](const QString &path, const QByteArray &text) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
                && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                       | QFileDevice::ExeGroup);
        };
        QVERIFY(writeScript(bin + QStringLiteral("/kestrava"), launcher.toUtf8()));
        QVERIFY(writeScript(bin + QStringLiteral("/viewer"), "#!/bin/sh\necho viewer > \"$HOME/started\"\n"));
        QVERIFY(writeScript(bin + QStringLiteral("/kestrava-demo-site"), "#!/bin/sh\necho server > \"$HOME/started\"\n"));
        QVERIFY(writeScript(fakeBin + QStringLiteral("/notify-send"),
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$HOME/notifications\"\n"));

        // A bare session, as the menu starts it; no user manager.
        QProcess launch;
        startAs(launch, account,
                {QStringLiteral("env"), QStringLiteral("-i"), QStringLiteral("HOME=") + home,
                 QStringLiteral("USER=") + account.name, QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                 QStringLiteral("PATH=") + fakeBin + QStringLiteral(":/usr/bin:/bin"), QStringLiteral("timeout"),
                 QStringLiteral("120"), bin + QStringLiteral("/kestrava")});
        QVERIFY(launch.waitForFinished(180000));
        const QString errors = QString::fromUtf8(launch.readAllStandardError());
        const QString started = QString::fromUtf8(readFile(home + QStringLiteral("/started"))).trimmed();
        const QString notifications = QString::fromUtf8(readFile(home + QStringLiteral("/notifications")));
        const QString said = QStringLiteral("stderr: %1\nnotifications: %2").arg(errors, notifications);

        if (!othersSite) {
            QVERIFY2(launch.exitStatus() == QProcess::NormalExit && launch.exitCode() == 0, qPrintable(said));
            QCOMPARE(started, QStringLiteral("viewer"));
            QVERIFY2(errors.isEmpty() && notifications.isEmpty(), qPrintable(said));
            return;
        }
        QVERIFY2(launch.exitStatus() == QProcess::NormalExit && launch.exitCode() != 0 && launch.exitCode() != 124,
                 qPrintable(QStringLiteral("exit code %1, %2").arg(launch.exitCode()).arg(said)));
        QCOMPARE(started, QString());
        const QString message = QStringLiteral("the Kestrava demo site on 127.0.0.1:%1 belongs to another user").arg(server.port());
        QVERIFY2(errors.contains(QStringLiteral("kestrava: ") + message), qPrintable(said));
        QVERIFY2(errors.contains(QStringLiteral("once the other user has closed Kestrava")), qPrintable(said));
        QVERIFY2(notifications.contains(message), qPrintable(said));
        // The probe was refused like any other request of another user.
        static const QRegularExpression probe(QStringLiteral("^HEAD - 403 \\S+ refused: another user's connection$"));
        QVERIFY2(server.log().indexOf(probe) >= 0, qPrintable(server.log().join(QLatin1Char('\n'))));
        QCOMPARE(server.reports(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSiteOwner)
#include "tst_site_owner.moc"
