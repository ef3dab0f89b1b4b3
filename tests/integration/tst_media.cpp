// Media as channel sites send it, played by the page view on the real web
// engine from the demo site's real server: each clip, made with ffmpeg when
// the test starts, must play with picture and sound (the engine decodes
// both) from a plain <video> element; an HLS stream must play through
// hls.js, and named in the <video> element itself wherever the engine
// claims it can play HLS. No sound device is needed: a machine without one
// plays the picture all the same (tst_sound_server checks that the sound
// reaches a sound server where one runs).

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;

namespace {

// A few seconds of a test picture and a tone, encoded as asked.
bool makeClip(const QString& path, const QStringList& codecs, QString* error)
{
    QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000"),
                             QStringLiteral("-t"), QStringLiteral("6"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    arguments << codecs << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg %1: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
        return false;
    }
    return true;
}

// The page: a <video> playing `src` with its sound on, or, with `hls`, an
// HLS stream through hls.js. What it does is read back with a script.
QByteArray playerPage(bool hlsJs)
{
    QByteArray page = "<!doctype html><meta charset=\"utf-8\"><title>player</title>"
                      "<body style=\"margin:0;background:#000\"><video id=\"v\" width=\"320\" height=\"240\" autoplay></video>";
    if (hlsJs)
        page += "<script src=\"hls.min.js\"></script>"
                "<script>var v=document.getElementById('v');var src=location.hash.slice(1);"
                "if(Hls.isSupported()){var h=new Hls();h.on(Hls.Events.ERROR,function(e,d){"
                "window.playError=(window.playError||'')+d.type+'/'+d.details+(d.fatal?'!':'')+' ';});"
                "h.loadSource(src);h.attachMedia(v);}"
                "else{window.noHls=true;}v.play().catch(function(){});</script>";
    else
        page += "<script>var v=document.getElementById('v');v.src=location.hash.slice(1);"
                "v.play().catch(function(e){window.playError=String(e);});</script>";
    return page;
}

// What the page's video is doing: its time, its picture's width, whether it
// has sound (the bytes of sound it decoded where the engine counts them, an
// enabled sound track where it lists them), and its error code (0 for none).
const QString kState = QStringLiteral(
    "(function(){var v=document.getElementById('v');"
    "var sound=(v.webkitAudioDecodedByteCount||0)>0||(!!v.audioTracks&&v.audioTracks.length>0&&v.audioTracks[0].enabled);"
    "return [v.currentTime, v.videoWidth, sound?1:0, v.error?v.error.code:0, window.playError||'', window.noHls||false];})()");

} // namespace

class TestMedia : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    DemoSite m_site;
    std::optional<Forms> m_forms;
    QString m_clipError;

    // Plays the page at `address` and waits until it has played past a
    // second with a picture and sound, or failed; says what it saw.
    QString play(const QString& address)
    {
        m_forms.emplace([] {});
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(address);
        QVariantList state;
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            std::optional<QVariant> answer;
            if (form.host()->started())
                form.host()->runScript(kState, [&answer](const QVariant& value) { answer = value; });
            const QDeadlineTimer wait(2000);
            while (!answer && !wait.hasExpired())
                QTest::qWait(20);
            state = answer.value_or(QVariant()).toList();
            if (state.size() == 6 && (state[3].toInt() != 0 || state[5].toBool()))
                break;
            if (state.size() == 6 && state[0].toDouble() > 1.0 && state[1].toInt() > 0 && state[2].toLongLong() > 0)
                return {};
            QTest::qWait(200);
        }
        return QStringLiteral("time %1 s, picture width %2, sound %3, error %4 %5, hls.js %6")
            .arg(state.value(0).toDouble())
            .arg(state.value(1).toInt())
            .arg(state.value(2).toLongLong())
            .arg(state.value(3).toInt())
            .arg(state.value(4).toString())
            .arg(state.value(5).toBool() ? QStringLiteral("unsupported") : QStringLiteral("-"));
    }

    QString canPlay(const QString& type)
    {
        m_forms.emplace([] {});
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(m_site.url(QStringLiteral("/player.html")).toString());
        std::optional<QVariant> answer;
        const QDeadlineTimer deadline(30000);
        while (!answer && !deadline.hasExpired()) {
            if (form.host()->started() && !form.host()->loading())
                form.host()->runScript(QStringLiteral("document.createElement('video').canPlayType('%1')").arg(type),
                                       [&answer](const QVariant& value) { answer = value; });
            QTest::qWait(200);
        }
        return answer.value_or(QVariant()).toString();
    }

public:
    static void initMain() { BrowserHost::prepareApplication(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString root = m_root.path();
        struct Clip {
            const char* file;
            QStringList codecs;
        };
        const Clip clips[] = {
            {"h264-aac.mp4", {"-c:v", "libx264", "-c:a", "aac"}},
            {"hevc-aac.mp4", {"-c:v", "libx265", "-tag:v", "hvc1", "-c:a", "aac"}},
            {"h264-ac3.mp4", {"-c:v", "libx264", "-c:a", "ac3"}},
            {"h264-eac3.mp4", {"-c:v", "libx264", "-c:a", "eac3"}},
            {"vp9-opus.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"}},
            {"av1-opus.webm", {"-c:v", "libaom-av1", "-cpu-used", "8", "-c:a", "libopus"}},
        };
        for (const Clip& clip : clips)
            QVERIFY2(makeClip(root + u'/' + QLatin1String(clip.file), clip.codecs, &m_clipError), qPrintable(m_clipError));
        QVERIFY2(makeClip(root + QStringLiteral("/stream.m3u8"),
                          {"-c:v", "libx264", "-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod"},
                          &m_clipError),
                 qPrintable(m_clipError));
        const QString hlsJs = QStringLiteral(KESTRAVA_HLSJS);
        QVERIFY2(QFile::copy(hlsJs, root + QStringLiteral("/hls.min.js")),
                 qPrintable(QStringLiteral("hls.js is not at %1 (scripts/test installs it)").arg(hlsJs)));
        for (const auto& [name, hls] : {std::pair{"player.html", false}, std::pair{"hls-player.html", true}}) {
            QFile page(root + u'/' + QLatin1String(name));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(playerPage(hls));
        }
        QVERIFY(m_site.start(0, root));
    }
    void cleanup() { m_forms.reset(); }

    void playsWithPictureAndSound_data()
    {
        QTest::addColumn<QString>("clip");
        // What Debian 12's Qt WebEngine (Chromium 102) is known to get wrong,
        // with no error to the page: the reason the program's default engine
        // is WebKitGTK. Should it ever play these, the test says so.
        QTest::addColumn<QString>("qtWebEngineFault");
        QTest::newRow("H.264/AAC") << QStringLiteral("h264-aac.mp4") << QString();
        QTest::newRow("HEVC/AAC") << QStringLiteral("hevc-aac.mp4") << QStringLiteral("HEVC plays its sound and no picture");
        QTest::newRow("H.264/AC-3") << QStringLiteral("h264-ac3.mp4") << QStringLiteral("AC-3 plays no sound");
        QTest::newRow("H.264/E-AC-3") << QStringLiteral("h264-eac3.mp4") << QStringLiteral("E-AC-3 plays no sound");
        QTest::newRow("VP9/Opus") << QStringLiteral("vp9-opus.webm") << QString();
        QTest::newRow("AV1/Opus") << QStringLiteral("av1-opus.webm") << QString();
    }
    void playsWithPictureAndSound()
    {
        QFETCH(QString, clip);
        QFETCH(QString, qtWebEngineFault);
        const QString failed = play(m_site.url(QStringLiteral("/player.html")).toString() + u'#' + clip);
        if (QStringLiteral(KESTRAVA_ENGINE) == QLatin1String("qtwebengine") && !qtWebEngineFault.isEmpty())
            QEXPECT_FAIL("", qPrintable(QStringLiteral("Qt WebEngine 6.4: ") + qtWebEngineFault), Continue);
        QVERIFY2(failed.isEmpty(), qPrintable(clip + QStringLiteral(": ") + failed));
    }

    void hlsThroughHlsJs()
    {
        const QString failed = play(m_site.url(QStringLiteral("/hls-player.html")).toString()
                                    + QStringLiteral("#stream.m3u8"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // Players pick the <video> element's own HLS wherever the engine claims
    // it: what it claims must play.
    void hlsNamedInTheVideoElementWhereClaimed()
    {
        const QString claim = canPlay(QStringLiteral("application/vnd.apple.mpegurl"));
        if (claim.isEmpty())
            QSKIP("this engine does not claim to play HLS itself (players use hls.js on it)");
        const QString failed = play(m_site.url(QStringLiteral("/player.html")).toString() + QStringLiteral("#stream.m3u8"));
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("the engine claims \"%1\" for HLS: %2").arg(claim, failed)));
    }
};

QTEST_MAIN(TestMedia)
#include "tst_media.moc"
