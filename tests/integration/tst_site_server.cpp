// The demo site's server, driven as a browser or a hostile client would: raw
// HTTP over loopback sockets to the real kestrava-site process, so that every
// byte of a request (a "%2e%2e", a NUL, a half-sent header) reaches the server
// exactly as written here.

#include "demo_site.h"
#include "http_exchange.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <filesystem>
#include <iterator>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

using kestrava::testing::HttpReply;
using kestrava::testing::parseReply;
using kestrava::testing::requestFor;

namespace {

// Sends one raw request on a fresh loopback connection and gathers every byte until the peer
// closes or 30 seconds pass. Reading ends only on close, so a reply on a connection the server
// keeps open takes the whole 30 seconds to return. If the connection is not made within 10
// seconds, a default reply comes back and the caller's status comparison fails instead of the test
// waiting.
HttpReply exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    // The result is not checked: a request that was not fully written shows up later as a wrong or
    // empty reply.
    socket.waitForBytesWritten(10000);
    QByteArray raw;
    QDeadlineTimer deadline(30000);
    // Polls in 200 ms slices, so a close by the server is noticed soon after its last bytes
    // arrive. The deadline caps the whole read even if the server keeps the connection open.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(200);
        raw += socket.readAll();
    }
    // Picks up bytes that came in together with the disconnect and were not read inside the loop.
    raw += socket.readAll();
    return parseReply(raw);
}

// `count` connections to the site, asked for at once; they are open once
// allInState(..., ConnectedState) holds.
std::vector<std::unique_ptr<QTcpSocket>> openConnections(quint16 port, int count)
{
    // Each socket is held through a unique_ptr because a QTcpSocket, being a QObject, can be
    // neither copied nor moved into a vector.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // connectToHost only starts the connection and does not wait, so all `count` connects are
        // in flight at the same time.
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    return sockets;
}

// True only when every socket is in `state`. std::all_of gives true for an empty vector.
bool allInState(const std::vector<std::unique_ptr<QTcpSocket>> &sockets, QAbstractSocket::SocketState state)
{
    return std::all_of(sockets.begin(), sockets.end(), [state](const auto &s) { return s->state() == state; });
}

// A GET that adds no header lines of its own to what requestFor builds.
HttpReply get(quint16 port, const QByteArray &target)
{
    return exchange(port, requestFor("GET", target));
}

// Includes its trailing CRLF so that it can go straight in as the extra-header argument of
// requestFor.
const QByteArray formType = "Content-Type: application/x-www-form-urlencoded\r\n";

// Every form goes to /feedback/. Passing an empty header sends no Content-Type line at all, which
// the "no content type" row relies on.
HttpReply postForm(quint16 port, const QByteArray &body, const QByteArray &contentTypeHeader = formType)
{
    return exchange(port, requestFor("POST", "/feedback/", contentTypeHeader, body));
}

// Only the value is percent-encoded, as UTF-8; the name is sent as given. toPercentEncoding writes
// a space as %20, not '+', so formField("channel", "Game TV") gives "channel=Game%20TV".
QByteArray formField(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + value.toUtf8().toPercentEncoding();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An empty array stands for a file that could not be opened, so callers that need content
    // check for emptiness first.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The channel catalogue as the viewer knows it: every code must have a page.
struct Channel
{
    // The text the channel's page must show inside its h1 heading.
    const char *name;
    // Names the page /tv/station/<code>.html and must appear in its data-code attribute.
    const char *code;
};
// Holds 26 entries. A name may appear twice ("All Music") with different codes, so data rows are
// keyed by code, not by name.
const Channel catalogue[] = {
    {"FOX News", "00001n"}, {"NBC", "00002n"}, {"CCTV", "86001i"}, {"FNN", "80001n"},
    {"ESPN", "00003s"}, {"Weather Now", "00004w"}, {"NASA TV", "00005a"}, {"All Music", "10001m"},
    {"C3TV", "80002n"}, {"MTV U", "00006m"}, {"RTC Tele Liege", "10003n"}, {"Bamboch TV", "10004e"},
    {"Game TV", "10005e"}, {"Shop Channel", "80002a"}, {"JC TV", "10006m"}, {"Kiss TV", "00007m"},
    {"Net TV Pop", "10007m"}, {"PG24", "40008n"}, {"Player for podcast", "00010t"}, {"Odoroku TV", "80003n"},
    {"Dance TV", "10008m"}, {"O2 TV", "10009m"}, {"NRJ Dance", "10010m"}, {"Hit Station", "80004m"},
    {"All Music", "40009m"}, {"Clipland", "10011m"},
};

// The parts of a file a ranged answer should carry: first and last byte of each.
using RangeParts = QList<QPair<int, int>>;

// Written into every decoy file outside the root. Replies are searched for its first 20 bytes to
// show that none of them leaked.
const QByteArray secret = "KESTRAVA-SECRET-7f3a9c: this file lies outside the site root";

// Waits for the server's "listening on" line; its port, or 0.
quint16 waitForListening(QProcess &server, int timeoutMs = 15000)
{
    // Anchored at both ends, so only a whole "listening on" line counts. The first capture group
    // is the port number.
    static const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (server.canReadLine()) {
            // trimmed() drops the newline that readLine keeps; without it the `$` anchor would not
            // match.
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(server.readLine()).trimmed());
            if (match.hasMatch())
                return match.captured(1).toUShort();
        }
        // Once the process has ended and no buffered line is left, no port can arrive, so 0 is
        // returned at once instead of waiting for the deadline.
        if (server.state() == QProcess::NotRunning && !server.canReadLine())
            return 0;
        // Blocks for at most 100 ms for more output; this paces the outer loop.
        server.waitForReadyRead(100);
    }
    return 0;
}

// A TCP socket on 127.0.0.1, bound to a free port and listening (or not), for
// handing to a server the way a service manager does.  Closed on destruction.
struct LoopbackSocket
{
    // Stays -1 until socket() succeeds.
    int fd = -1;
    // Left at 0 when any setup step fails; callers check it before going on.
    quint16 port = 0;

    explicit LoopbackSocket(bool listening = true)
    {
        // SOCK_CLOEXEC keeps this descriptor out of other child processes. Only the copy that dup2
        // makes in startWithHandedSocket survives exec into the server.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Passed both in and out to getsockname, which writes the address's real length back into
        // it.
        socklen_t length = sizeof address;
        // The checks short-circuit in order. The first failure returns with port still 0, and an
        // fd that did open is closed by the destructor.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || (listening && ::listen(fd, SOMAXCONN) != 0)
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        // sin_port is in network byte order.
        port = ntohs(address.sin_port);
    }
    // Closes only the test's own descriptor. The server's copy at descriptor 3 is separate and
    // stays usable.
    ~LoopbackSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Starts the server with `socket` as descriptor 3 and LISTEN_FDS=1; LISTEN_PID
// names the server itself unless `otherPid`.  The shell sets LISTEN_PID to its
// own process id, which the server keeps when the shell execs it.
void startWithHandedSocket(QProcess &server, const LoopbackSocket &socket, const QStringList &arguments,
                           bool otherPid = false)
{
    // Copied into the lambda because the modifier runs in the child after fork, where the caller's
    // socket object is only a copy of memory.
    const int fd = socket.fd;
    // Runs in the child between fork and exec, so the handed socket sits at descriptor 3 when the
    // shell starts.
    server.setChildProcessModifier([fd] { ::dup2(fd, 3); }); // dup2 clears close-on-exec on the copy
    // `$$` is the shell's own process id, and exec replaces the shell with the server under that
    // same id, so LISTEN_PID names the server. "$0" is the server path (the first word after the
    // script) and "$@" the arguments. With otherPid, LISTEN_PID=1 names a process that is not the
    // server.
    server.start(QStringLiteral("/bin/sh"),
                 QStringList{"-c", otherPid ? "LISTEN_PID=1 LISTEN_FDS=1 exec \"$0\" \"$@\"" : "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"",
                             QStringLiteral(KESTRAVA_SITE_SERVER)}
                     + arguments);
}

// Holds a shared lock on a file, as a running viewer does, until destroyed.
struct ViewerLock
{
    // -1 when the file could not be opened or locked; callers check this before relying on the
    // lock.
    int fd = -1;
    explicit ViewerLock(const QString &path)
    {
        // Creates the file if needed, with mode 0600. O_CLOEXEC keeps the lock from being
        // inherited by the server processes the test starts.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_SH blocks while another holder has an exclusive lock. If locking fails, the
        // descriptor is closed so that a held fd always means a held lock.
        if (fd >= 0 && ::flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Closing the only descriptor releases the shared lock; staysWhileAViewerRuns relies on this
    // to play a viewer that has ended.
    ~ViewerLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Most tests share the one server that initTestCase starts through m_site. From
// stopsCleanlyOnSignal on, each test starts its own kestrava-site process with its own log and
// reports files, because those tests end or refuse the process.
class TestSiteServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void servesFilesWithTheirTypes_data();
    void servesFilesWithTheirTypes();
    void headAnswersWithoutBody();
    void videoIsServedInRanges();
    void rangesAreCutOrRefused_data();
    void rangesAreCutOrRefused();
    void largeFilesAreSentWholeAndInRanges_data();
    void largeFilesAreSentWholeAndInRanges();
    void directoryWithoutSlashRedirects_data();
    void directoryWithoutSlashRedirects();
    void missingPagesGetTheNotFoundPage_data();
    void missingPagesGetTheNotFoundPage();
    void everyChannelHasAPlayingPage_data();
    void everyChannelHasAPlayingPage();
    void playingPingIsAnsweredAndLogged_data();
    void playingPingIsAnsweredAndLogged();

    // Requests that try to reach files beside the root, and symlinks that point in and out of it.
    void nothingOutsideTheRootIsServed_data();
    void nothingOutsideTheRootIsServed();
    void linksInsideTheRootStillWork();

    void otherMethodsAreRefused_data();
    void otherMethodsAreRefused();

    void feedbackIsStoredBeforeTheAnswer_data();
    void feedbackIsStoredBeforeTheAnswer();
    void badFeedbackIsRefusedAndNotStored_data();
    void badFeedbackIsRefusedAndNotStored();

    // Checks on the request log that the shared server writes.
    void logHasOneLinePerRequest();
    void waitForRequestSeesOnlyNewLines();

    // Load and stalling clients against the shared server.
    void hundredConcurrentConnectionsAreAllAnswered();
    void hundredReportsAtOnceAreEachStoredWhole();
    void slowClientsDoNotBlockOthers();

    // Process-level behaviour: binding, signals, handed-over sockets, idle exit and argument
    // checks.
    void listensOnLoopbackOnly();
    void secondServerCannotTakeTheSamePort();
    void stopsCleanlyOnSignal_data();
    void stopsCleanlyOnSignal();
    void servesOnAHandedOverSocket_data();
    void servesOnAHandedOverSocket();
    void servesOnASocketFromTheServiceTool();
    void refusesAnUnfitHandOver_data();
    void refusesAnUnfitHandOver();
    void endsWhenIdle_data();
    void endsWhenIdle();
    void staysWhileAViewerRuns();
    void refusesBadCommandLines_data();
    void refusesBadCommandLines();

private:
    // m_root has no trailing slash and every path passed here starts with '/', so "/tv/full.html"
    // becomes <root>/tv/full.html.
    QString siteFile(const QString &path) const { return m_root + path; }

    QTemporaryDir m_dir;   // root/ (a copy of the built site) with secrets beside it
    // The absolute path of the copied site, which the server is told to serve.
    QString m_root;
    // The shared server that every test up to the process-level ones talks to.
    DemoSite m_site;
};

// Builds base/root as a copy of the built site, puts decoy files beside it plus symlinks inside
// it, adds a large media file, then starts the shared server on that root. Every test depends on
// this layout.
void TestSiteServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const fs::path base = m_dir.path().toStdString();
    const fs::path root = base / "root";
    // The std::filesystem calls throw on failure, so a broken setup aborts the test run instead of
    // leaving a partial root.
    fs::copy(KESTRAVA_SITE_DIR, root, fs::copy_options::recursive);
    m_root = QString::fromStdString(root.string());

    // Secrets next to the root: a plain file, a directory page, and a sibling
    // whose name starts with the root's name (a string prefix check passes it).
    fs::create_directories(base / "root-private");
    // Three decoys: base/secret.txt, base/index.html (the page a directory request for base would
    // return) and root-private/secret.txt, whose directory name begins with "root".
    for (const fs::path &file : {base / "secret.txt", base / "index.html", base / "root-private" / "secret.txt"}) {
        QFile out(QString::fromStdString(file.string()));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(secret);
    }
    // Links inside the root that lead out of it, and one that stays inside.
    fs::create_symlink(base / "secret.txt", root / "tv" / "escape.txt");
    // The relative target is resolved from root/tv: "../../" reaches base, and from there it leads
    // into root-private.
    fs::create_symlink("../../root-private/secret.txt", root / "tv" / "sneaky.txt");
    // Makes /tv/outside/ the whole base directory, decoy index.html included.
    fs::create_directory_symlink(base, root / "tv" / "outside");
    // A relative link that stays within root/tv; linksInsideTheRootStillWork expects it to be
    // followed.
    fs::create_symlink("full.html", root / "tv" / "alias.html");
    // A file larger than the site's own, which is sent from the disk rather
    // than from memory.
    QFile large(QString::fromStdString((root / "tv" / "media" / "large.webm").string()));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // 3 * 1024 * 1024 + 123 = 3145851 bytes, so the last byte index is 3145850, the value the
    // large-file rows use. The array starts uninitialized, so the loop below writes every byte.
    QByteArray content(3 * 1024 * 1024 + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919 + i / 4093) & 0xFF);
    large.write(content);
    large.close();

    // With port 0 the shared server chooses its port, which port() must then report as nonzero for
    // any request to be made.
    QVERIFY(m_site.start(0, m_root));
    QVERIFY(m_site.port() != 0);
}

// Each row gives the target sent, the file in the copied root whose bytes must come back, and the
// exact Content-Type. Doubled slashes, the encoded letter and the query must all still resolve to
// the plain file.
void TestSiteServer::servesFilesWithTheirTypes_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("landing page") << QByteArray("/tv/full.html") << "/tv/full.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("feedback index") << QByteArray("/feedback/") << "/feedback/index.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("feedback with query") << QByteArray("/feedback/?from=viewer") << "/feedback/index.html"
                                         << QByteArray("text/html; charset=utf-8");
    QTest::newRow("site index") << QByteArray("/") << "/index.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("station page") << QByteArray("/tv/station/00005a.html") << "/tv/station/00005a.html"
                                  << QByteArray("text/html; charset=utf-8");
    QTest::newRow("doubled slashes") << QByteArray("//tv//full.html") << "/tv/full.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("encoded letters") << QByteArray("/tv/%66ull.html") << "/tv/full.html" << QByteArray("text/html; charset=utf-8");
    QTest::newRow("stylesheet") << QByteArray("/tv/css/site.css") << "/tv/css/site.css" << QByteArray("text/css; charset=utf-8");
    QTest::newRow("script") << QByteArray("/tv/js/station.js") << "/tv/js/station.js"
                            << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("clip") << QByteArray("/tv/media/clip.webm") << "/tv/media/clip.webm" << QByteArray("video/webm");
    QTest::newRow("logo") << QByteArray("/tv/img/logo.svg") << "/tv/img/logo.svg" << QByteArray("image/svg+xml");
    QTest::newRow("favicon") << QByteArray("/favicon.ico") << "/favicon.ico" << QByteArray("image/x-icon");
}

// Compares the body byte for byte with the copied file, and Content-Length with its size, so both
// a wrong file and a truncated send fail.
void TestSiteServer::servesFilesWithTheirTypes()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, file);
    QFETCH(QByteArray, contentType);

    const QByteArray expected = readFile(siteFile(file));
    // Keeps the test from passing vacuously on an empty reply when the file itself is absent.
    QVERIFY2(!expected.isEmpty(), qPrintable(file + " missing from the built site"));
    const HttpReply reply = get(m_site.port(), target);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), contentType);
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(expected.size()));
    QVERIFY(reply.body == expected);
}

void TestSiteServer::headAnswersWithoutBody()
{
    // Content-Length must still give the size a GET would send. Because exchange reads until
    // close, any body the server wrongly sent would appear in reply.body.
    const HttpReply reply = exchange(m_site.port(), requestFor("HEAD", "/tv/full.html"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(readFile(siteFile("/tv/full.html")).size()));
    QVERIFY(reply.body.isEmpty());
}

void TestSiteServer::videoIsServedInRanges()
{
    const QByteArray clip = readFile(siteFile("/tv/media/clip.webm"));
    QVERIFY(clip.startsWith("\x1A\x45\xDF\xA3")); // a WebM (EBML) file
    // The size bound is checked on the shipped clip itself, not on anything the server does.
    QVERIFY2(clip.size() < 300 * 1024, "the shipped clip should stay small");

    // An inclusive range: bytes 100 to 199 are 100 bytes, hence mid(100, 100) below. The total
    // after the slash is the clip's full size.
    const HttpReply reply = exchange(m_site.port(), requestFor("GET", "/tv/media/clip.webm", "Range: bytes=100-199\r\n"));
    QCOMPARE(reply.status, 206);
    QCOMPARE(reply.header("Content-Range"), "bytes 100-199/" + QByteArray::number(clip.size()));
    QVERIFY(reply.body == clip.mid(100, 100));
}

// Each row gives a Range value and the answer it must get. Suffix ranges count from the end: with
// a 100000-byte clip, "bytes=-100" is 99900 to 99999. Overlapping, repeated or six parts give 416,
// and an unknown unit or an unparsable range falls back to the whole file with 200.
void TestSiteServer::rangesAreCutOrRefused_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<RangeParts>("parts"); // 206: first and last byte of each part, in order

    using Parts = RangeParts;
    // Read at data time from the copied root; initTestCase has already run. The offset rows assume
    // the clip is longer than 81000 bytes.
    const int size = int(readFile(siteFile("/tv/media/clip.webm")).size());
    QTest::newRow("from an offset to the end") << QByteArray("bytes=80000-") << 206 << Parts{{80000, size - 1}};
    QTest::newRow("the last bytes") << QByteArray("bytes=-100") << 206 << Parts{{size - 100, size - 1}};
    QTest::newRow("past the end, cut") << QByteArray("bytes=81000-99999999") << 206 << Parts{{81000, size - 1}};
    QTest::newRow("spaces around") << QByteArray("bytes= 0-9 ") << 206 << Parts{{0, 9}};
    // The parts must come back in the order asked for, not sorted by offset.
    QTest::newRow("three apart, as asked") << QByteArray("bytes=500-599,0-9,-10") << 206
                                           << Parts{{500, 599}, {0, 9}, {size - 10, size - 1}};
    QTest::newRow("wholly past the end") << QByteArray("bytes=99999999-") << 416 << Parts{};
    QTest::newRow("overlapping") << QByteArray("bytes=0-99,50-149") << 416 << Parts{};
    QTest::newRow("the same twice") << QByteArray("bytes=0-0,0-0") << 416 << Parts{};
    QTest::newRow("six parts") << QByteArray("bytes=0-0,2-2,4-4,6-6,8-8,10-10") << 416 << Parts{};
    QTest::newRow("another unit") << QByteArray("items=0-9") << 200 << Parts{};
    QTest::newRow("malformed") << QByteArray("bytes=9-0") << 200 << Parts{};
    QTest::newRow("not a number") << QByteArray("bytes=a-b") << 200 << Parts{};
}

void TestSiteServer::rangesAreCutOrRefused()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(RangeParts, parts);

    const QByteArray clip = readFile(siteFile("/tv/media/clip.webm"));
    // The "/<size>" that ends every Content-Range in this test.
    const QByteArray total = "/" + QByteArray::number(clip.size());
    const HttpReply reply = exchange(m_site.port(), requestFor("GET", "/tv/media/clip.webm", "Range: " + range + "\r\n"));
    QCOMPARE(reply.status, status);
    // 200 means the Range header was ignored, so the whole clip must come back.
    if (status == 200) {
        QVERIFY(reply.body == clip);
    } else if (status == 416) {
        QCOMPARE(reply.header("Content-Range"), "bytes *" + total);
        // A refused range must not carry the clip; the 4 KiB bound allows only a short page.
        QVERIFY(reply.body.size() < 4096);
    } else if (parts.size() == 1) {
        const auto [first, last] = parts.first();
        QCOMPARE(reply.header("Content-Range"), "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + total);
        QVERIFY(reply.body == clip.mid(first, last - first + 1));
    } else {
        // multipart/byteranges: each part with its own head, in the order asked for.
        const QByteArray type = reply.header("Content-Type");
        QVERIFY2(type.startsWith("multipart/byteranges; boundary="), type.constData());
        // The delimiter is "--" followed by the boundary parameter. Everything after the first '='
        // is taken as the boundary, unquoted.
        const QByteArray boundary = "--" + type.mid(type.indexOf('=') + 1);
        qsizetype at = 0;
        for (const auto &[first, last] : parts) {
            // Each search starts where the previous part ended, so a part sent out of order is not
            // found and the check fails.
            at = reply.body.indexOf(boundary + "\r\n", at);
            QVERIFY(at >= 0);
            const qsizetype headEnd = reply.body.indexOf("\r\n\r\n", at);
            QVERIFY(headEnd > at);
            const QByteArray head = reply.body.mid(at, headEnd - at);
            QVERIFY2(head.contains("\r\nContent-Range: bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) + total),
                     head.constData());
            QVERIFY(head.contains("\r\nContent-Type: video/webm"));
            // Compares the part's data, which starts right after the blank line ending its header.
            QVERIFY(reply.body.mid(headEnd + 4, last - first + 1) == clip.mid(first, last - first + 1));
            // Moves past the data; for the 500-599 part that is headEnd + 4 + 100.
            at = headEnd + 4 + (last - first + 1);
            // Each part's data must be followed by CRLF before the next delimiter.
            QVERIFY(reply.body.mid(at, 2) == "\r\n");
        }
        // The closing delimiter "--<boundary>--\r\n" must follow the last part, and nothing may
        // come after it.
        QVERIFY(reply.body.mid(at + 2) == boundary + "--\r\n");
    }
}

// A first value of -1 means the whole file with 200. The bounds follow from the 3145851-byte file:
// "bytes=3000000-" ends at 3145850, and "bytes=-200000" starts at 3145851 - 200000 = 2945851.
void TestSiteServer::largeFilesAreSentWholeAndInRanges_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("first"); // -1: the whole file
    QTest::addColumn<int>("last");

    QTest::newRow("whole") << QByteArray("GET") << QByteArray() << -1 << -1;
    QTest::newRow("head") << QByteArray("HEAD") << QByteArray() << -1 << -1;
    // 2500000 - 1000001 + 1 = 1500000 bytes.
    QTest::newRow("a range inside") << QByteArray("GET") << QByteArray("bytes=1000001-2500000") << 1000001 << 2500000;
    QTest::newRow("to the end") << QByteArray("GET") << QByteArray("bytes=3000000-") << 3000000 << 3 * 1024 * 1024 + 122;
    QTest::newRow("the last bytes") << QByteArray("GET") << QByteArray("bytes=-200000") << 3 * 1024 * 1024 + 123 - 200000
                                    << 3 * 1024 * 1024 + 122;
}

void TestSiteServer::largeFilesAreSentWholeAndInRanges()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, range);
    QFETCH(int, first);
    QFETCH(int, last);

    const QByteArray file = readFile(siteFile("/tv/media/large.webm"));
    QVERIFY(file.size() > 3 * 1024 * 1024);
    // An empty range sends no Range line at all, instead of an empty header.
    const HttpReply reply = exchange(m_site.port(), requestFor(method, "/tv/media/large.webm",
                                                               range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n"));
    // The bytes a GET must carry. A HEAD still has to report this size in Content-Length.
    const QByteArray expected = first < 0 ? file : file.mid(first, last - first + 1);
    QCOMPARE(reply.status, first < 0 ? 200 : 206);
    QCOMPARE(reply.header("Content-Type"), QByteArray("video/webm"));
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(expected.size()));
    if (first >= 0)
        QCOMPARE(reply.header("Content-Range"), QByteArray("bytes %1-%2/%3").replace("%1", QByteArray::number(first))
                                                    .replace("%2", QByteArray::number(last))
                                                    .replace("%3", QByteArray::number(file.size())));
    // Only a GET carries the bytes; a HEAD must come back with an empty body.
    QVERIFY(method == "HEAD" ? reply.body.isEmpty() : reply.body == expected);
}

void TestSiteServer::directoryWithoutSlashRedirects_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("location");

    // Each row maps a directory target without its trailing slash to the Location it must be
    // redirected to. The query must survive the redirect.
    QTest::newRow("feedback") << QByteArray("/feedback") << "/feedback/";
    QTest::newRow("keeps the query") << QByteArray("/feedback?channel=1") << "/feedback/?channel=1";
    QTest::newRow("nested") << QByteArray("/tv/station") << "/tv/station/";
    // "//host" in a Location would send the browser to another site.
    QTest::newRow("no other host") << QByteArray("//feedback") << "/feedback/";
    QTest::newRow("no other host, deeper") << QByteArray("//tv//station") << "/tv/station/";
}

void TestSiteServer::directoryWithoutSlashRedirects()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, location);

    const HttpReply reply = get(m_site.port(), target);
    QCOMPARE(reply.status, 301);
    // Resolving against the site root treats a relative and an absolute Location alike. A Location
    // starting with "//" would resolve to another host and so fail the comparison.
    const QUrl resolved = m_site.url("/").resolved(QUrl(QString::fromUtf8(reply.header("Location"))));
    QCOMPARE(resolved, m_site.url(location));
}

void TestSiteServer::missingPagesGetTheNotFoundPage_data()
{
    QTest::addColumn<QByteArray>("target");

    // Each row must get 404 with the site's not-found page: a missing file, an unknown code, a
    // directory with no index page, a file asked for as a directory, and a name starting with a
    // dot.
    QTest::newRow("missing page") << QByteArray("/tv/none.html");
    QTest::newRow("unknown channel") << QByteArray("/tv/station/99999z.html");
    QTest::newRow("directory without index") << QByteArray("/tv/");
    QTest::newRow("file with slash") << QByteArray("/tv/full.html/");
    QTest::newRow("hidden name") << QByteArray("/tv/.full.html");
}

void TestSiteServer::missingPagesGetTheNotFoundPage()
{
    QFETCH(QByteArray, target);

    const HttpReply reply = get(m_site.port(), target);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(reply.body);
    // Both the Chinese and the English wording must appear, which tells the site's page apart from
    // a bare status text.
    QVERIFY2(page.contains(u"找不到") && page.contains(u"Not Found"), qPrintable(page));
}

void TestSiteServer::everyChannelHasAPlayingPage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    // One row per catalogue entry, named by its code, so repeated names still give separate rows.
    for (const Channel &channel : catalogue)
        QTest::newRow(channel.code) << QString::fromLatin1(channel.name) << QString::fromLatin1(channel.code);
}

void TestSiteServer::everyChannelHasAPlayingPage()
{
    QFETCH(QString, name);
    QFETCH(QString, code);

    const QString pagePath = "/tv/station/" + code + ".html";
    const HttpReply reply = get(m_site.port(), pagePath.toLatin1());
    QCOMPARE(reply.status, 200);
    const QString page = QString::fromUtf8(reply.body);
    QVERIFY(page.contains("<h1 class=\"channel-name\">" + name + "</h1>"));
    QVERIFY(page.contains("data-code=\"" + code + "\""));

    // \b keeps longer tag names that start with "video" from matching. Only the first video tag is
    // checked.
    static const QRegularExpression videoTag(QStringLiteral("<video\\b[^>]*>"));
    const QString video = videoTag.match(page).captured();
    QVERIFY2(!video.isEmpty(), "the page has no video element");
    // Each of these must appear in the tag: playing starts by itself, repeats, stays inline, and
    // uses the shared clip.
    for (const char *attribute : {"autoplay", "loop", "playsinline", "src=\"/tv/media/clip.webm\""})
        QVERIFY2(video.contains(QLatin1String(attribute)), attribute);
    // The channel plays with its sound.
    QVERIFY2(!video.contains(QLatin1String("muted")), qPrintable(video));
    QVERIFY(page.contains("src=\"/tv/js/station.js\""));

    // The landing page links every channel page.
    const QString landing = QString::fromUtf8(readFile(siteFile("/tv/full.html")));
    QVERIFY(landing.contains("href=\"" + pagePath + "\""));
}

void TestSiteServer::playingPingIsAnsweredAndLogged_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");

    // Codes in the catalogue are six characters; the malformed row has five, and a ping without
    // any code is refused as well.
    QTest::newRow("channel code") << QByteArray("/tv/playing?code=00005a") << 204;
    QTest::newRow("other channel") << QByteArray("/tv/playing?code=80002a") << 204;
    QTest::newRow("no code") << QByteArray("/tv/playing") << 400;
    QTest::newRow("malformed code") << QByteArray("/tv/playing?code=0005a") << 400;
}

void TestSiteServer::playingPingIsAnsweredAndLogged()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);

    // The number of log lines so far. The ping's line is expected at this index, since tests run
    // one at a time against the shared server.
    const int before = int(m_site.requests().size());
    const HttpReply reply = get(m_site.port(), target);
    QCOMPARE(reply.status, status);
    if (status == 204)
        QVERIFY(reply.body.isEmpty());
    // The target is escaped, so the '?' in the query matches literally; the third argument limits
    // the search to lines logged after `before`.
    QVERIFY(m_site.waitForRequest("^" + QRegularExpression::escape(QString::fromLatin1(target)) + "$", 10000, before));
    const DemoSite::Request logged = m_site.parsedRequests().at(before);
    QCOMPARE(logged.method, QStringLiteral("GET"));
    QCOMPARE(logged.status, status);
}

void TestSiteServer::nothingOutsideTheRootIsServed_data()
{
    QTest::addColumn<QByteArray>("target");

    // Used only by the two absolute-path rows. Since the path is absolute, "/" + path starts with
    // a doubled slash.
    const QByteArray secretPath = QFile::encodeName(m_dir.filePath("secret.txt"));
    // Every row must get 404 from the shared server. The rows cover literal, encoded and
    // double-encoded dots and slashes, backslashes, NUL bytes, overlong encodings, absolute paths
    // and URIs, and the symlinks made in initTestCase.
    QTest::newRow("dot dot") << QByteArray("/../secret.txt");
    QTest::newRow("dot dot, deeper") << QByteArray("/tv/../../secret.txt");
    QTest::newRow("dot and dot dot") << QByteArray("/tv/./../.././secret.txt");
    QTest::newRow("encoded dots") << QByteArray("/%2e%2e/secret.txt");
    QTest::newRow("encoded dots and slash, upper case") << QByteArray("/%2E%2E%2Fsecret.txt");
    QTest::newRow("encoded, mixed case") << QByteArray("/tv/%2E%2e%2f%2e%2E%2fsecret.txt");
    QTest::newRow("dots with encoded slash") << QByteArray("/tv/..%2f..%2fsecret.txt");
    QTest::newRow("double encoded dots") << QByteArray("/%252e%252e/secret.txt");
    QTest::newRow("double encoded slash") << QByteArray("/tv/..%252f..%252fsecret.txt");
    QTest::newRow("backslashes") << QByteArray("/..\\secret.txt");
    QTest::newRow("encoded backslashes") << QByteArray("/tv/..%5c..%5csecret.txt");
    QTest::newRow("NUL after a real page") << QByteArray("/tv/full.html%00/../../secret.txt");
    QTest::newRow("NUL in a name") << QByteArray("/%00/../secret.txt");
    QTest::newRow("overlong dots") << QByteArray("/%c0%ae%c0%ae/secret.txt");
    QTest::newRow("overlong dots and slash") << QByteArray("/%c0%ae%c0%ae%c0%afsecret.txt");
    QTest::newRow("three-byte overlong dots") << QByteArray("/%e0%80%ae%e0%80%ae/secret.txt");
    QTest::newRow("absolute path") << "/" + secretPath;
    QTest::newRow("absolute path, encoded") << QByteArray("/") + secretPath.toPercentEncoding();
    QTest::newRow("absolute URI") << QByteArray("http://127.0.0.1/../secret.txt");
    QTest::newRow("link to a file outside") << QByteArray("/tv/escape.txt");
    QTest::newRow("link to a sibling with the root's name") << QByteArray("/tv/sneaky.txt");
    QTest::newRow("link to a directory outside") << QByteArray("/tv/outside/secret.txt");
    QTest::newRow("index of a directory outside") << QByteArray("/tv/outside/");
    QTest::newRow("sibling by name") << QByteArray("/../root-private/secret.txt");
}

void TestSiteServer::nothingOutsideTheRootIsServed()
{
    QFETCH(QByteArray, target);

    const int before = int(m_site.requests().size());
    const HttpReply reply = get(m_site.port(), target);
    QCOMPARE(reply.status, 404);
    // Searches the whole raw reply, head and body, so a secret leaked into any header also fails.
    QVERIFY2(!reply.raw.contains(secret.left(20)), reply.raw.constData());

    // Logged as what was asked for, with the status it got.
    QVERIFY(m_site.waitForRequest(QStringLiteral("."), 10000, before));
    const DemoSite::Request logged = m_site.parsedRequests().at(before);
    // The status written in the log must match the one the client received.
    QCOMPARE(logged.status, 404);
}

void TestSiteServer::linksInsideTheRootStillWork()
{
    // alias.html is a symlink to full.html within root/tv, so it must be served as that file.
    const HttpReply reply = get(m_site.port(), "/tv/alias.html");
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body == readFile(siteFile("/tv/full.html")));
}

void TestSiteServer::otherMethodsAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("allow");

    // The Allow header differs by target: /feedback/ also accepts POST, while pages accept only
    // GET and HEAD.
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/tv/full.html") << QByteArray("GET, HEAD");
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/tv/full.html") << QByteArray("GET, HEAD");
    QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("/feedback/") << QByteArray("GET, HEAD, POST");
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << QByteArray("/") << QByteArray("GET, HEAD");
    QTest::newRow("TRACE") << QByteArray("TRACE") << QByteArray("/") << QByteArray("GET, HEAD");
    QTest::newRow("unknown method") << QByteArray("BREW") << QByteArray("/tv/full.html") << QByteArray("GET, HEAD");
    QTest::newRow("POST to a page") << QByteArray("POST") << QByteArray("/tv/full.html") << QByteArray("GET, HEAD");
}

void TestSiteServer::otherMethodsAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, allow);

    // Every method carries the same form body, so a refusal cannot come from a missing or
    // malformed body.
    const HttpReply reply = exchange(m_site.port(), requestFor(method, target, formType, "channel=x&description=y"));
    QCOMPARE(reply.status, 405);
    QCOMPARE(reply.header("Allow"), allow);
    QVERIFY(QString::fromUtf8(reply.body).contains(u"Method Not Allowed"));
}

// Columns give the raw body and the values that must be stored. Browser CRLFs are stored as LF,
// values are trimmed (ideographic spaces included), '+' reads as a space, and unknown fields are
// dropped. The limit row shows that 100, 4000 and 200 characters are still accepted.
void TestSiteServer::feedbackIsStoredBeforeTheAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QByteArray>("contentType");

    // Sent as a full Content-Type line by the test; only the "charset named" row uses a different
    // value.
    const QByteArray form = "application/x-www-form-urlencoded";
    QTest::newRow("Chinese, all fields")
        << formField("channel", u"CCTV 86001i"_qs) + '&' + formField("description", u"画面卡住，没有声音。"_qs) + '&'
            + formField("contact", u"张先生 zhang@example.com"_qs)
        << u"CCTV 86001i"_qs << u"画面卡住，没有声音。"_qs << u"张先生 zhang@example.com"_qs << form;
    QTest::newRow("line breaks as a browser sends them")
        << formField("channel", "00005a") + '&' + formField("description", u"第一行\r\n第二行\r\n\t缩进"_qs)
        << u"00005a"_qs << u"第一行\n第二行\n\t缩进"_qs << QString() << form;
    QTest::newRow("JSON specials")
        << formField("channel", u"\"quoted\" \\ back"_qs) + '&' + formField("description", u"</script> {\"a\":1} 😀"_qs)
            + '&' + formField("contact", "")
        << u"\"quoted\" \\ back"_qs << u"</script> {\"a\":1} 😀"_qs << QString() << form;
    QTest::newRow("trimmed, ideographic spaces too")
        << formField("channel", u"\u3000 NASA TV \t"_qs) + '&' + formField("description", u"\r\n  没有画面  \u3000"_qs)
        << u"NASA TV"_qs << u"没有画面"_qs << QString() << form;
    QTest::newRow("plus is a space, extra fields ignored")
        << QByteArray("channel=Game+TV&description=no+picture&submit=%E6%8F%90%E4%BA%A4") << u"Game TV"_qs
        << u"no picture"_qs << QString() << form;
    QTest::newRow("at the length limits")
        << formField("channel", QString(100, QChar(0x9891))) + '&' + formField("description", QString(4000, QChar(0x753B)))
            + '&' + formField("contact", QString(200, 'c'))
        << QString(100, QChar(0x9891)) << QString(4000, QChar(0x753B)) << QString(200, 'c') << form;
    QTest::newRow("charset named")
        << QByteArray("channel=ESPN&description=frozen") << u"ESPN"_qs << u"frozen"_qs << QString()
        << QByteArray("application/x-www-form-urlencoded; charset=UTF-8");
}

void TestSiteServer::feedbackIsStoredBeforeTheAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, channel);
    QFETCH(QString, description);
    QFETCH(QString, contact);
    QFETCH(QByteArray, contentType);

    const int before = int(m_site.reports().size());
    // Two seconds of slack on each side of the "received" check below absorb clock rounding
    // between the test and the server.
    const QDateTime sent = QDateTime::currentDateTimeUtc().addSecs(-2);
    const HttpReply reply = postForm(m_site.port(), body, "Content-Type: " + contentType + "\r\n");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(reply.body);
    QVERIFY(page.contains(u"谢谢"));
    // The thank-you page must link back to the form.
    QVERIFY(page.contains("href=\"/feedback/\""));

    // Read at once, without waiting: the report is in the file before the answer.
    const QStringList reports = m_site.reports();
    QCOMPARE(reports.size(), before + 1);
    QJsonParseError error;
    const QJsonDocument stored = QJsonDocument::fromJson(reports.last().toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + reports.last()));
    const QJsonObject report = stored.object();
    // QJsonObject::keys() returns its keys sorted, so this checks for exactly these four with none
    // extra. "contact" must be present even when the form has none; it is then an empty string,
    // which compares equal to QString().
    QCOMPARE(report.keys(), QStringList({"channel", "contact", "description", "received"}));
    QCOMPARE(report.value("channel").toString(), channel);
    QCOMPARE(report.value("description").toString(), description);
    QCOMPARE(report.value("contact").toString(), contact);

    const QString receivedText = report.value("received").toString();
    // A trailing 'Z' means the time is written in UTC.
    QVERIFY2(receivedText.endsWith('Z'), qPrintable(receivedText));
    const QDateTime received = QDateTime::fromString(receivedText, Qt::ISODateWithMs);
    QVERIFY(received.isValid());
    // The stored time must fall between two seconds before sending and two seconds after the
    // answer.
    QVERIFY(received >= sent && received <= QDateTime::currentDateTimeUtc().addSecs(2));
}

// Each row gives the Content-Type line, the body, the status, and for 400 the fields the error
// page must name. The limits are one more than those accepted above, for example 101 channel
// characters against 100.
void TestSiteServer::badFeedbackIsRefusedAndNotStored_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("fields"); // named on the 400 page

    const QByteArray form = formType;
    const QByteArray good = "channel=NBC&description=no+sound";
    QTest::newRow("channel missing") << form << QByteArray("description=no+sound&contact=x") << 400 << QStringList{"channel"};
    QTest::newRow("description missing") << form << QByteArray("channel=NBC") << 400 << QStringList{"description"};
    // With an empty body both required fields are named, and contact is not, since it may be
    // absent.
    QTest::newRow("empty body") << form << QByteArray() << 400 << QStringList{"channel", "description"};
    QTest::newRow("channel blank") << form << QByteArray("channel=+%20%09&description=x") << 400 << QStringList{"channel"};
    QTest::newRow("description only line breaks and ideographic spaces")
        << form << QByteArray("channel=NBC&description=%0D%0A%E3%80%80%0A") << 400 << QStringList{"description"};
    QTest::newRow("channel too long") << form << formField("channel", QString(101, 'x')) + "&description=x" << 400 << QStringList{"channel"};
    QTest::newRow("description too long")
        << form << "channel=NBC&" + formField("description", QString(4001, QChar(0x753B))) << 400 << QStringList{"description"};
    QTest::newRow("contact too long") << form << good + '&' + formField("contact", QString(201, 'x')) << 400 << QStringList{"contact"};
    QTest::newRow("invalid UTF-8") << form << QByteArray("channel=NBC&description=%FF%FE") << 400 << QStringList{"description"};
    QTest::newRow("overlong UTF-8") << form << QByteArray("channel=%C0%AE%C0%AE&description=x") << 400 << QStringList{"channel"};
    QTest::newRow("encoded surrogate") << form << good + "&contact=%ED%A0%80" << 400 << QStringList{"contact"};
    QTest::newRow("line break in channel") << form << QByteArray("channel=NBC%0Aevil&description=x") << 400 << QStringList{"channel"};
    QTest::newRow("escape in description") << form << QByteArray("channel=NBC&description=a%1B%5B2Jb") << 400 << QStringList{"description"};
    QTest::newRow("NUL in description") << form << QByteArray("channel=NBC&description=a%00b") << 400 << QStringList{"description"};
    QTest::newRow("C1 control in description") << form << QByteArray("channel=NBC&description=a%C2%85b") << 400 << QStringList{"description"};
    QTest::newRow("tab in contact") << form << good + "&contact=a%09b" << 400 << QStringList{"contact"};
    QTest::newRow("broken percent sign") << form << QByteArray("channel=NBC&description=100%") << 400 << QStringList{"description"};
    // A field given twice is refused, not resolved to either value.
    QTest::newRow("field twice") << form << good + "&channel=ESPN" << 400 << QStringList{"channel"};

    // Bodies that are not url-encoded UTF-8 forms, or have no Content-Type at all, get 415 before
    // any field is read.
    QTest::newRow("plain text") << QByteArray("Content-Type: text/plain\r\n") << good << 415 << QStringList();
    QTest::newRow("multipart")
        << QByteArray("Content-Type: multipart/form-data; boundary=x\r\n") << good << 415 << QStringList();
    QTest::newRow("JSON") << QByteArray("Content-Type: application/json\r\n")
                          << QByteArray("{\"channel\":\"NBC\",\"description\":\"x\"}") << 415 << QStringList();
    QTest::newRow("no content type") << QByteArray() << good << 415 << QStringList();
    QTest::newRow("other charset")
        << QByteArray("Content-Type: application/x-www-form-urlencoded; charset=GBK\r\n") << good << 415 << QStringList();
    // A body of over 70 KiB gets 413, and nothing of it is stored.
    QTest::newRow("oversized body")
        << form << good + "&contact=" + QByteArray(70 * 1024, 'x') << 413 << QStringList();
}

void TestSiteServer::badFeedbackIsRefusedAndNotStored()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, fields);

    // The whole list of stored reports, so the check at the end catches an appended report as well
    // as a changed one.
    const QStringList before = m_site.reports();
    const HttpReply reply = postForm(m_site.port(), body, contentType);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
    const QString page = QString::fromUtf8(reply.body);

    if (status == 400) {
        // The page names each wrong field, by its label and by its name, and no other.
        static const QMap<QString, QString> labels{
            {"channel", u"电视频道号"_qs}, {"description", u"故障描述"_qs}, {"contact", u"联系方式"_qs}};
        QVERIFY(page.contains(u"未能提交"));
        for (auto field = labels.begin(); field != labels.end(); ++field) {
            // A field counts as named only when both its label and "(name)" appear. Comparing in
            // both directions fails a page that names too many fields as well as one that names
            // too few.
            const bool named = page.contains(field.value()) && page.contains("(" + field.key() + ")");
            QVERIFY2(named == fields.contains(field.key()), qPrintable(field.key() + ": " + page));
        }
    }
    QCOMPARE(m_site.reports(), before);
}

// Sends five requests of different kinds, then checks that exactly five log lines were added, in
// order. Each line starts with the method, the target as sent and the status, and ends in a number
// with one decimal.
void TestSiteServer::logHasOneLinePerRequest()
{
    const int before = int(m_site.requests().size());
    QCOMPARE(get(m_site.port(), "/tv/full.html?from=log-test").status, 200);
    QCOMPARE(exchange(m_site.port(), requestFor("HEAD", "/feedback/")).status, 200);
    QCOMPARE(get(m_site.port(), "/tv/missing.html").status, 404);
    QCOMPARE(postForm(m_site.port(), "channel=FNN&description=log+test").status, 200);
    // The target is logged as sent: the encoded dots stay encoded in the log line.
    QCOMPARE(get(m_site.port(), "/tv/%2e%2e/x").status, 404);

    // Waits for the last of the five; the size check below then catches any line missing or extra.
    QVERIFY(m_site.waitForRequest("^/tv/%2e%2e/x$", 10000, before));
    const QStringList lines = m_site.requests().mid(before);
    const QStringList expected = {
        "GET /tv/full.html?from=log-test 200 ",
        "HEAD /feedback/ 200 ",
        "GET /tv/missing.html 404 ",
        "POST /feedback/ 200 ",
        "GET /tv/%2e%2e/x 404 ",
    };
    QCOMPARE(lines.size(), expected.size());
    // A space, digits, a dot and one digit at the end of the line; for example " 12.3".
    static const QRegularExpression milliseconds(QStringLiteral(" \\d+\\.\\d$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(lines.at(i).startsWith(expected.at(i)), qPrintable(lines.at(i)));
        QVERIFY2(milliseconds.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    }
}

// With no start index the earlier line is found at once. From `mark` on, the page has not been
// requested again, so 300 ms pass with no match; after a second request the same search succeeds.
void TestSiteServer::waitForRequestSeesOnlyNewLines()
{
    QCOMPARE(get(m_site.port(), "/tv/station/00001n.html").status, 200);
    const int mark = int(m_site.requests().size());
    QVERIFY(m_site.waitForRequest("^/tv/station/00001n\\.html$", 5000));
    QVERIFY(!m_site.waitForRequest("^/tv/station/00001n\\.html$", 300, mark));
    QCOMPARE(get(m_site.port(), "/tv/station/00001n.html").status, 200);
    QVERIFY(m_site.waitForRequest("^/tv/station/00001n\\.html$", 5000, mark));
}

// Opens 100 connections and waits until all are connected, then sends a request on each and waits
// until the server has closed every one. Each reply must be the right station page, and the log
// must gain 100 matching lines.
void TestSiteServer::hundredConcurrentConnectionsAreAllAnswered()
{
    constexpr int count = 100;
    std::vector<std::unique_ptr<QTcpSocket>> sockets = openConnections(m_site.port(), count);
    QTRY_VERIFY_WITH_TIMEOUT(allInState(sockets, QAbstractSocket::ConnectedState), 30000);

    // All hundred are open before any asks for anything.
    const int before = int(m_site.requests().size());
    for (int i = 0; i < count; ++i) {
        // i % 26 cycles through the catalogue, so 22 codes are asked for four times and 4 codes
        // three times. The ?n=i query gives each request its own log line.
        const Channel &channel = catalogue[i % std::size(catalogue)];
        sockets[i]->write(requestFor("GET", QByteArray("/tv/station/") + channel.code + ".html?n=" + QByteArray::number(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(allInState(sockets, QAbstractSocket::UnconnectedState), 60000);

    for (int i = 0; i < count; ++i) {
        const Channel &channel = catalogue[i % std::size(catalogue)];
        // The socket is already closed; readAll still returns the data buffered before the close.
        const HttpReply reply = parseReply(sockets[i]->readAll());
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body == readFile(siteFile(QString("/tv/station/%1.html").arg(channel.code))));
    }
    const QStringList lines = m_site.requests().mid(before);
    // Counts only the 200 station-page lines with a numbered query, so unrelated log lines do not
    // affect the count.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^GET /tv/station/\\w+\\.html\\?n=\\d+ 200 "))).size(), count);
}

void TestSiteServer::hundredReportsAtOnceAreEachStoredWhole()
{
    // A hundred reports sent together, each long enough (a few KB of Chinese)
    // that lines written carelessly would interleave.
    constexpr int count = 100;
    std::vector<std::unique_ptr<QTcpSocket>> sockets = openConnections(m_site.port(), count);
    QTRY_VERIFY_WITH_TIMEOUT(allInState(sockets, QAbstractSocket::ConnectedState), 30000);
    const int reportsBefore = int(m_site.reports().size());
    // Every field is derived from i, so a report built from parts of two requests fails the
    // comparisons below.
    const auto description = [](int i) { return QStringLiteral("第%1号报告：").arg(i) + QString(1000, QChar(0x753B)); };
    for (int i = 0; i < count; ++i) {
        const QByteArray body = formField("channel", QStringLiteral("Parallel %1").arg(i)) + '&'
            + formField("description", description(i)) + '&' + formField("contact", QStringLiteral("p%1@example.org").arg(i));
        sockets[i]->write(requestFor("POST", "/feedback/", formType, body));
    }
    QTRY_VERIFY_WITH_TIMEOUT(allInState(sockets, QAbstractSocket::UnconnectedState), 60000);
    for (auto &socket : sockets)
        QCOMPARE(parseReply(socket->readAll()).status, 200);

    // All 100 lines must be new, parse as JSON, and match one sender each.
    const QStringList stored = m_site.reports().mid(reportsBefore);
    QCOMPARE(stored.size(), count);
    QSet<QString> channels;
    for (const QString &line : stored) {
        QJsonParseError error;
        const QJsonObject report = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QString channel = report.value("channel").toString();
        // i is read back from the channel, and the channel is then rebuilt from i and compared, so
        // text that is not a number cannot pass as report 0.
        const int i = channel.mid(QStringLiteral("Parallel ").size()).toInt();
        QCOMPARE(channel, QStringLiteral("Parallel %1").arg(i));
        QCOMPARE(report.value("description").toString(), description(i));
        QCOMPARE(report.value("contact").toString(), QStringLiteral("p%1@example.org").arg(i));
        channels.insert(channel);
    }
    // 100 distinct channels means each report was stored exactly once.
    QCOMPARE(channels.size(), count);
}

void TestSiteServer::slowClientsDoNotBlockOthers()
{
    // Clients that connect and then stall: one sends nothing, some stop in the
    // middle of their headers, one promises a body it never sends.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    // Three rounds of these four make 12 stalled connections, all open before any other client is
    // served.
    const QList<QByteArray> stalls = {
        QByteArray(),
        QByteArray("GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
        QByteArray("GET /tv/full.ht"),
        "POST /feedback/ HTTP/1.1\r\nHost: 127.0.0.1\r\n" + formType + "Content-Length: 1000\r\n\r\nchannel=NBC&descr",
    };
    for (int round = 0; round < 3; ++round) {
        for (const QByteArray &stall : stalls) {
            slow.push_back(std::make_unique<QTcpSocket>());
            slow.back()->connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
            QVERIFY(slow.back()->waitForConnected(10000));
            slow.back()->write(stall);
            // With nothing to write, waitForBytesWritten would return false, so the empty stall
            // skips it.
            QVERIFY(stall.isEmpty() || slow.back()->waitForBytesWritten(10000));
        }
    }
    // Counted after the stalls, so the half-sent POST must not add a report.
    const int reportsBefore = int(m_site.reports().size());

    // Others are served all the while.
    for (const char *target : {"/tv/full.html", "/feedback/", "/tv/station/10011m.html"})
        QCOMPARE(get(m_site.port(), target).status, 200);
    // The one report expected to be stored while the others stall.
    QCOMPARE(postForm(m_site.port(), "channel=Clipland&description=served+while+others+stall").status, 200);

    // And the stalled ones are let go in the end, rather than held for ever.
    QTRY_VERIFY_WITH_TIMEOUT(allInState(slow, QAbstractSocket::UnconnectedState), 60000);
    QCOMPARE(m_site.reports().size(), reportsBefore + 1);
    // The truncated body of the stalled POST must not have been stored as the latest report.
    QVERIFY(!m_site.reports().last().contains("descr\""));
}

void TestSiteServer::listensOnLoopbackOnly()
{
    // In /proc/net/tcp a listening socket's local address shows as hex
    // "ADDRESS:PORT" with state 0A; 127.0.0.1 is 0100007F.
    QFile table(QStringLiteral("/proc/net/tcp"));
    QVERIFY(table.open(QIODevice::ReadOnly));
    // The port as four upper-case hex digits, as the table shows it; for example 8080 becomes
    // ":1F90".
    const QString port = QString::asprintf(":%04X", m_site.port());
    QStringList listening;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QStringList columns = QString::fromLatin1(line).simplified().split(' ');
        // Column 1 is the local address and column 3 the state, so only sockets listening on this
        // port are collected.
        if (columns.size() > 3 && columns.at(1).endsWith(port) && columns.at(3) == "0A")
            listening << columns.at(1);
    }
    // Exactly one listening socket on this port, on 127.0.0.1.
    QCOMPARE(listening, QStringList{"0100007F" + port});

    QFile table6(QStringLiteral("/proc/net/tcp6"));
    // The IPv6 table may be absent; when it can be read, no line in it may listen on this port.
    if (table6.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : table6.readAll().split('\n')) {
            const QStringList columns = QString::fromLatin1(line).simplified().split(' ');
            QVERIFY2(!(columns.size() > 3 && columns.at(1).endsWith(port) && columns.at(3) == "0A"), qPrintable(line));
        }
    }
}

void TestSiteServer::secondServerCannotTakeTheSamePort()
{
    // A separate DemoSite on the port the shared server already holds; it must fail to start and
    // leave the shared server serving.
    DemoSite second;
    // Expects the warning that this failed start produces, so it is not reported as unexpected
    // output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("DemoSite: .* did not start listening"));
    QVERIFY(!second.start(m_site.port()));
    QVERIFY(second.standardError().contains("cannot listen"));
    QCOMPARE(get(m_site.port(), "/tv/full.html").status, 200);
}

void TestSiteServer::stopsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Starts its own server, leaves an HTTP/1.1 connection open after one answered request, and sends
// the signal. The server must exit normally with code 0 within 15 seconds, and its log must hold
// that one request.
void TestSiteServer::stopsCleanlyOnSignal()
{
    QFETCH(int, signal);

    QTemporaryDir files;
    QProcess server;
    server.start(QStringLiteral(KESTRAVA_SITE_SERVER),
                 {"--root", m_root, "--port", "0", "--log", files.filePath("log"), "--reports", files.filePath("reports")});
    QVERIFY(server.waitForReadyRead(10000));
    // The server's first line on standard output must announce its address and port.
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    static const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const QRegularExpressionMatch match = listening.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));

    // An idle keep-alive connection must not hold the server up.
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), match.captured(1).toUShort());
    QVERIFY(idle.waitForConnected(10000));
    // No "Connection: close", so after this answer the connection stays open and idle.
    idle.write("GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(idle.bytesAvailable() > 0, 10000);

    ::kill(pid_t(server.processId()), signal);
    QVERIFY(server.waitForFinished(15000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    QCOMPARE(readFile(files.filePath("log")).count('\n'), 1);
}

void TestSiteServer::servesOnAHandedOverSocket_data()
{
    QTest::addColumn<QString>("port"); // the --port given, or none

    // The handed socket must be served whether --port is absent, 0, or equal to the socket's own
    // port.
    QTest::newRow("no port given") << QString();
    QTest::newRow("port 0") << QStringLiteral("0");
    QTest::newRow("the socket's port") << QStringLiteral("socket");
}

void TestSiteServer::servesOnAHandedOverSocket()
{
    QFETCH(QString, port);

    const LoopbackSocket socket;
    QVERIFY(socket.port);
    QTemporaryDir files;
    QStringList arguments{"--root", m_root, "--log", files.filePath("log"), "--reports", files.filePath("reports")};
    if (!port.isEmpty())
        arguments << "--port" << (port == "socket" ? QString::number(socket.port) : port);
    QProcess server;
    startWithHandedSocket(server, socket, arguments);
    // The server's "listening on" line must report the handed socket's port, which shows it uses
    // that socket and binds none of its own.
    QCOMPARE(waitForListening(server), socket.port);

    QCOMPARE(get(socket.port, "/tv/full.html").status, 200);
    QCOMPARE(postForm(socket.port, "channel=NBC&description=served+on+a+handed+socket").status, 200);
    // The POST stores one report line, and the first log line is the GET that preceded it.
    QCOMPARE(readFile(files.filePath("reports")).count('\n'), 1);
    QVERIFY(readFile(files.filePath("log")).startsWith("GET /tv/full.html 200 "));

    ::kill(pid_t(server.processId()), SIGTERM);
    QVERIFY(server.waitForFinished(15000));
    QCOMPARE(server.exitCode(), 0);
}

void TestSiteServer::servesOnASocketFromTheServiceTool()
{
    // The service manager's own tool listens, and starts the server with the
    // socket on the first connection, which the server then answers; once
    // idle, the server ends.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemd-socket-activate"));
    QVERIFY2(!tool.isEmpty(), "systemd-socket-activate (package systemd) is not installed");
    QTemporaryDir files;
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // PR_SET_PDEATHSIG makes the child receive SIGTERM if the test process dies first, so no tool
    // or server is left running.
    server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    quint16 port = 0;
    QTcpSocket first;
    // Up to five ports from freePort() are tried. A failed attempt kills the tool, and the next
    // attempt starts it on another port.
    for (int attempt = 0; attempt < 5 && first.state() != QAbstractSocket::ConnectedState; ++attempt) {
        port = freePort();
        server.start(tool, {"-l", "127.0.0.1:" + QString::number(port), QStringLiteral(KESTRAVA_SITE_SERVER), "--root",
                            m_root, "--log", files.filePath("log"), "--reports", files.filePath("reports"),
                            "--idle-exit", "2"});
        QVERIFY(server.waitForStarted(10000));
        // The tool listens at once (or ends, if the port was taken meanwhile).
        const QDeadlineTimer deadline(10000);
        while (server.state() == QProcess::Running && first.state() != QAbstractSocket::ConnectedState
               && !deadline.hasExpired()) {
            // Resets the socket before each new connect, since a failed attempt leaves it in an
            // unusable state.
            first.abort();
            first.connectToHost(QStringLiteral("127.0.0.1"), port);
            // A refused connect may return at once, so the short wait paces the retries.
            if (!first.waitForConnected(1000))
                QTest::qWait(100);
        }
        if (first.state() != QAbstractSocket::ConnectedState) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    QCOMPARE(first.state(), QAbstractSocket::ConnectedState);
    // "Connection: close" makes the server close after answering, which the next line waits for.
    first.write("GET /tv/station/00005a.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(first.state() == QAbstractSocket::UnconnectedState, 30000);
    QCOMPARE(parseReply(first.readAll()).status, 200);
    // The server's line appears on the same standard output the tool had, since the tool started
    // it in its place, and it must name the tool's port.
    QCOMPARE(waitForListening(server), port);
    QCOMPARE(get(port, "/feedback/").status, 200);
    // Two log lines: the first request, which started the server, and the GET after it.
    QCOMPARE(readFile(files.filePath("log")).count('\n'), 2);

    // Left idle, it ends by itself (the tool has become the server).
    QVERIFY(server.waitForFinished(60000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

void TestSiteServer::refusesAnUnfitHandOver_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("otherPid");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Each row makes one kind of socket hand-over that must be refused, and gives the exit code
    // and the message expected on standard error. A port other than the socket's, or no port with
    // a socket meant for another process, ends with 2; a socket that is not listening ends with 1.
    QTest::newRow("another port asked for") << true << false << "1" << 2 << "listens on port";
    QTest::newRow("socket not listening") << false << false << "0" << 1 << "not a listening IPv4 TCP socket";
    // Meant for another process: the server binds its own socket, and so needs a port.
    QTest::newRow("for another process") << true << true << "" << 2 << "missing --port";
}

void TestSiteServer::refusesAnUnfitHandOver()
{
    QFETCH(bool, listening);
    QFETCH(bool, otherPid);
    QFETCH(QString, port);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    // A socket that is not listening still gets its port from getsockname, so the check on the
    // next line holds for every row.
    const LoopbackSocket socket(listening);
    QVERIFY(socket.port);
    QTemporaryDir files;
    QStringList arguments{"--root", m_root, "--log", files.filePath("log"), "--reports", files.filePath("reports")};
    if (!port.isEmpty())
        arguments << "--port" << port;
    QProcess server;
    startWithHandedSocket(server, socket, arguments, otherPid);
    QVERIFY(server.waitForFinished(15000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), exitCode);
    const QString error = QString::fromUtf8(server.readAllStandardError());
    // The error comes with the program's prefix, and nothing goes to standard output, so no
    // "listening on" line was printed.
    QVERIFY2(error.startsWith("kestrava-site: ") && error.contains(message), qPrintable(error));
    QVERIFY(server.readAllStandardOutput().isEmpty());
}

void TestSiteServer::endsWhenIdle_data()
{
    QTest::addColumn<bool>("withLockFile"); // a lock file that no viewer holds, or none at all

    // Rows for a lock file that exists but is not held, and for no lock file at all; in both the
    // server must end once idle.
    QTest::newRow("lock file free") << true;
    QTest::newRow("no lock file") << false;
}

void TestSiteServer::endsWhenIdle()
{
    QFETCH(bool, withLockFile);

    QTemporaryDir files;
    const QString lockFile = files.filePath("viewer.lock");
    // Creates the empty file. The temporary QFile is closed at the end of the statement, so no
    // lock is held.
    if (withLockFile)
        QVERIFY(QFile(lockFile).open(QIODevice::WriteOnly));
    QProcess server;
    server.start(QStringLiteral(KESTRAVA_SITE_SERVER),
                 {"--root", m_root, "--port", "0", "--log", files.filePath("log"), "--reports", files.filePath("reports"),
                  "--idle-exit", "1", "--viewer-lock", lockFile});
    const quint16 port = waitForListening(server);
    QVERIFY(port);

    // An open connection keeps it serving, even one that has asked for nothing
    // for longer than the idle time.
    QTcpSocket open;
    open.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(open.waitForConnected(10000));
    open.write("GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // peek leaves the bytes in the socket's buffer. The answer must be complete before the idle
    // wait starts, so the server is not still busy sending it.
    QTRY_VERIFY_WITH_TIMEOUT(wholeHttpAnswer(open.peek(open.bytesAvailable())), 10000);
    QTest::qWait(3000);
    QCOMPARE(server.state(), QProcess::Running);
    // Same connection; "Connection: close" makes the server close it after this answer.
    open.write("GET /feedback/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(open.state() == QAbstractSocket::UnconnectedState, 10000);

    // Once it is closed and nothing more comes, the server ends by itself.
    QVERIFY(server.waitForFinished(60000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    // Both requests came over the one connection, giving two log lines.
    QCOMPARE(readFile(files.filePath("log")).count('\n'), 2);
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), port);
    // After the server has exited nothing listens on its port, so the connect must fail.
    QVERIFY(!late.waitForConnected(5000));
}

void TestSiteServer::staysWhileAViewerRuns()
{
    QTemporaryDir files;
    const QString lockFile = files.filePath("viewer.lock");
    // Held through a unique_ptr so that reset() below can end the lock while the test goes on.
    auto viewer = std::make_unique<ViewerLock>(lockFile);
    QVERIFY(viewer->fd >= 0);
    QProcess server;
    server.start(QStringLiteral(KESTRAVA_SITE_SERVER),
                 {"--root", m_root, "--port", "0", "--log", files.filePath("log"), "--reports", files.filePath("reports"),
                  "--idle-exit", "1", "--viewer-lock", lockFile});
    const quint16 port = waitForListening(server);
    QVERIFY(port);

    // Idle for several times the idle time, but a viewer holds the lock.
    QTest::qWait(4000);
    QCOMPARE(server.state(), QProcess::Running);
    QCOMPARE(get(port, "/tv/full.html").status, 200);
    // A request in between must not end the server once it has been served.
    QTest::qWait(3000);
    QCOMPARE(server.state(), QProcess::Running);

    // The viewer has ended: so does the server, soon after.
    viewer.reset();
    QVERIFY(server.waitForFinished(60000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
    // One log line: the single GET made while the lock was held.
    QCOMPARE(readFile(files.filePath("log")).count('\n'), 1);
}

void TestSiteServer::refusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // A file path for the rows that need a value for --log or --reports.
    const QString log = QDir::temp().filePath("kestrava-unused.log");
    // Every row must end with exit code 2, the given message and the usage line.
    QTest::newRow("nothing") << QStringList() << "missing --root";
    QTest::newRow("no reports file") << QStringList{"--root", ".", "--port", "0", "--log", log} << "missing --reports";
    QTest::newRow("port not a number") << QStringList{"--root", ".", "--port", "http", "--log", log, "--reports", log}
                                       << "--port must be a number";
    QTest::newRow("port too large") << QStringList{"--root", ".", "--port", "65536", "--log", log, "--reports", log}
                                    << "--port must be a number";
    QTest::newRow("unknown option") << QStringList{"--root", ".", "--port", "0", "--log", log, "--reports", log, "--public"}
                                    << "unknown argument: --public";
    QTest::newRow("value missing") << QStringList{"--root", ".", "--port", "0", "--log", log, "--reports"}
                                   << "--reports needs a value";
    QTest::newRow("no port, no socket handed over") << QStringList{"--root", ".", "--log", log, "--reports", log}
                                                    << "missing --port";
    // A complete valid line, so each row below fails only because of what it adds.
    const QStringList base{"--root", ".", "--port", "0", "--log", log, "--reports", log};
    // The accepted range is 1 to 86400 whole seconds. "86401" is one past it, "99999999999" does
    // not fit in 32 bits, and the empty string leaves the option without a value.
    for (const char *seconds : {"0", "-5", "1.5", "ten", "86401", "99999999999", ""}) {
        QTest::addRow("idle time '%s'", seconds)
            << base + QStringList{"--idle-exit", seconds}
            << (*seconds ? "--idle-exit must be a whole number of seconds from 1 to 86400" : "--idle-exit needs a value");
    }
    QTest::newRow("idle time twice") << base + QStringList{"--idle-exit", "5", "--idle-exit", "6"} << "--idle-exit given twice";
    // --viewer-lock has meaning only with --idle-exit and is refused alone.
    QTest::newRow("viewer lock alone") << base + QStringList{"--viewer-lock", log} << "--viewer-lock is only used with --idle-exit";
    QTest::newRow("viewer lock without a file") << base + QStringList{"--idle-exit", "5", "--viewer-lock"}
                                                << "--viewer-lock needs a value";
}

void TestSiteServer::refusesBadCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    QProcess server;
    server.start(QStringLiteral(KESTRAVA_SITE_SERVER), arguments);
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    // The same exit code for every bad command line; the failed hand-overs above use it too.
    QCOMPARE(server.exitCode(), 2);
    const QString error = QString::fromUtf8(server.readAllStandardError());
    QVERIFY2(error.contains(message) && error.contains("usage: kestrava-site"), qPrintable(error));
    QVERIFY(server.readAllStandardOutput().isEmpty());
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which gives the event loop that
// QTRY_VERIFY_WITH_TIMEOUT and qWait drive without any GUI.
QTEST_GUILESS_MAIN(TestSiteServer)
#include "tst_site_server.moc"
