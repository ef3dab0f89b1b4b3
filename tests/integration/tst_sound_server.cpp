// A channel's sound reaches the desktop's sound server: with a PulseAudio
// server of the test's own (a null sink, so nothing is heard), a page that
// plays a clip with sound on the real web engine shows up there as a stream
// of the program's while it plays. The server is started before the engine,
// as a desktop's is, in a runtime folder of the test's own.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;

class TestSoundServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;
    QTemporaryDir m_root;
    QProcess m_pulse;
    DemoSite m_site;
    std::optional<Forms> m_forms;

    QString socket() const { return m_runtime.path() + QStringLiteral("/pulse/native"); }

    // The streams playing into the server, as pactl lists them.
    QString sinkInputs() const
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        pactl.waitForFinished(5000);
        return QString::fromLocal8Bit(pactl.readAllStandardOutput());
    }

private slots:
    // The engine settles what it needs of the environment as it starts
    // (BrowserHost::prepareApplication), which here comes after the sound
    // server is up, as on a desktop.
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid() && m_root.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir(m_runtime.path()).mkpath(QStringLiteral("pulse")));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("HOME"), m_runtime.path());
        m_pulse.setProcessEnvironment(environment);
        m_pulse.setProcessChannelMode(QProcess::MergedChannels);
        m_pulse.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"),
                       QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket()),
                       QStringLiteral("--load=module-null-sink sink_name=kestrava_test")});
        QVERIFY2(m_pulse.waitForStarted(5000), "pulseaudio (scripts/test installs it) did not start");
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(socket()) && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(QFile::exists(socket()), qPrintable(QString::fromLocal8Bit(m_pulse.readAll())));
        // The program and its engine find the server as on a desktop.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + socket()));

        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
                      QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                      QStringLiteral("-c:a"), QStringLiteral("aac"), m_root.path() + QStringLiteral("/clip.mp4")});
        QVERIFY2(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
        QFile page(m_root.path() + QStringLiteral("/sound.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><meta charset=\"utf-8\"><title>sound</title>"
                   "<video id=\"v\" src=\"clip.mp4\" autoplay width=\"320\" height=\"240\"></video>");
        page.close();
        QVERIFY(m_site.start(0, m_root.path()));
    }

    void cleanupTestCase()
    {
        m_forms.reset();
        m_pulse.terminate();
        if (!m_pulse.waitForFinished(3000))
            m_pulse.kill();
    }

    void channelSoundReachesTheServer()
    {
        QVERIFY2(!sinkInputs().contains(QLatin1String("Sink Input #")), "the server has a stream before any page plays");
        m_forms.emplace([] {});
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(m_site.url(QStringLiteral("/sound.html")).toString());
        QString streams;
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            streams = sinkInputs();
            if (streams.contains(QLatin1String("Sink Input #")))
                break;
            QTest::qWait(250);
        }
        QVERIFY2(streams.contains(QLatin1String("Sink Input #")),
                 "no stream of the program's reached the sound server while the page played");
        // The stream is the program's own: one of its processes plays it.
        QVERIFY2(streams.contains(QString::number(QCoreApplication::applicationPid()))
                     || streams.contains(QLatin1String("WebKit")) || streams.contains(QLatin1String("QtWebEngine")),
                 qPrintable(streams));

        // And it goes with the page.
        m_forms.reset();
        const QDeadlineTimer gone(10000);
        while (sinkInputs().contains(QLatin1String("Sink Input #")) && !gone.hasExpired())
            QTest::qWait(100);
        QVERIFY2(!sinkInputs().contains(QLatin1String("Sink Input #")), "the page's sound outlived it");
    }
};

QTEST_MAIN(TestSoundServer)
#include "tst_sound_server.moc"
