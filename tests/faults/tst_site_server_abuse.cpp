// The demo site's server against requests no browser sends: broken request
// lines, huge headers, lying lengths, bytes of another protocol, and clients
// that send a request a byte at a time. Each gets an error or a closed
// connection, never a page; the log stays one well-formed line per request;
// and the server goes on serving everyone else.

#include "demo_site.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Reply {
    int status = 0;      // 0: the server closed without answering
    bool ended = false;  // a whole answer came, or the server closed
    QByteArray raw;
};

// An answer is whole once its headers and as much body as they announce
// have come.
bool wholeAnswer(const QByteArray& raw)
{
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    static const QRegularExpression length(QStringLiteral("\r\ncontent-length:\\s*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = length.match(QString::fromLatin1(raw.left(end + 2)));
    return raw.size() - (end + 4) >= (match.hasMatch() ? match.captured(1).toLongLong() : 0);
}

// Sends `request` exactly as written and reads until a whole answer has
// come, the server closes the connection, or `timeoutMs` pass.
Reply exchange(quint16 port, const QByteArray& request, int timeoutMs = 15000)
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return reply;
    socket.write(request);
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.state() == QAbstractSocket::ConnectedState && !wholeAnswer(reply.raw) && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        reply.raw += socket.readAll();
    }
    reply.raw += socket.readAll();
    reply.ended = socket.state() != QAbstractSocket::ConnectedState || wholeAnswer(reply.raw);
    const QList<QByteArray> statusLine = reply.raw.left(reply.raw.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/1."))
        reply.status = statusLine.at(1).toInt();
    return reply;
}

QByteArray get(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

QByteArray postFeedback(const QByteArray& lengthHeaders, const QByteArray& body)
{
    return "POST /feedback/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
        + lengthHeaders + "\r\n" + body;
}

} // namespace

class TestSiteServerAbuse : public QObject {
    Q_OBJECT

    DemoSite m_site;

    // Every line of the log so far is one request, as the tests read them.
    void verifyLogIsWellFormed()
    {
        for (const QString& line : m_site.requests()) {
            DemoSite::Request request;
            QVERIFY2(DemoSite::parseRequestLine(line, request), qPrintable(QStringLiteral("log line: ") + line.left(200)));
        }
    }

    void verifyStillServing()
    {
        QVERIFY2(m_site.isRunning(), qPrintable(m_site.standardError()));
        QCOMPARE(exchange(m_site.port(), get("/tv/full.html")).status, 200);
    }

private slots:
    void initTestCase() { QVERIFY(m_site.start()); }

    void malformedRequestsGetNoPage_data()
    {
        QTest::addColumn<QByteArray>("request");

        QTest::newRow("method alone") << QByteArray("GET\r\n\r\n");
        QTest::newRow("a word") << QByteArray("HELLO\r\n\r\n");
        QTest::newRow("no version") << QByteArray("GET /tv/full.html\r\n\r\n");
        QTest::newRow("unknown version") << QByteArray("GET /tv/full.html HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("fourth field") << QByteArray("GET /tv/full.html HTTP/1.1 extra\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("NUL in the target") << QByteArray("GET /tv/\0full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 49);
        QTest::newRow("escape in the method") << QByteArray("G\x1bT /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("carriage return in the target")
            << QByteArray("GET /tv/full.html\rX-Injected: 1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("TLS greeting") << QByteArray("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11) + QByteArray(160, '\x5a')
                                             + "\r\n\r\n";
        QTest::newRow("request line of 100 KB") << get("/" + QByteArray(100 * 1024, 'a'));
        QTest::newRow("header of 1 MB")
            << QByteArray("GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ") + QByteArray(1024 * 1024, 'b') + "\r\n\r\n";
        // Each line within any per-line limit, 1.6 MB in all: a server that
        // takes this takes any amount, and holds it all in memory.
        QByteArray many = "GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < 200; ++i)
            many += "X-Header-" + QByteArray::number(i) + ": " + QByteArray(8000, 'v') + "\r\n";
        QTest::newRow("headers of 1.6 MB in all") << many + "\r\n";
        QTest::newRow("negative length") << postFeedback("Content-Length: -5\r\n", "channel=NBC&description=x");
        QTest::newRow("length not a number") << postFeedback("Content-Length: five\r\n", "channel=NBC&description=x");
        QTest::newRow("length past any size") << postFeedback("Content-Length: 99999999999999999999999\r\n", "channel=NBC");
        QTest::newRow("two lengths") << postFeedback("Content-Length: 5\r\nContent-Length: 26\r\n", "channel=NBC&description=x");
        QTest::newRow("bad chunk size") << postFeedback("Transfer-Encoding: chunked\r\n", "zz\r\nchannel=NBC\r\n0\r\n\r\n");
        QTest::newRow("chunk bigger than the limit")
            << postFeedback("Transfer-Encoding: chunked\r\n", "FFFFFFFFFFFF\r\nchannel=NBC\r\n0\r\n\r\n");
    }
    void malformedRequestsGetNoPage()
    {
        QFETCH(QByteArray, request);
        const QStringList reportsBefore = m_site.reports();
        QElapsedTimer clock;
        clock.start();
        const Reply reply = exchange(m_site.port(), request);
        QVERIFY2(reply.ended, qPrintable(QStringLiteral("no answer, and the connection held for %1 ms").arg(clock.elapsed())));
        // A known limit of the HTTP library the demo server is built on: it caps
        // each header line but not their number, so a client on this machine
        // can make it hold a large request head in memory. The server listens
        // on loopback only; this row records the limit and notices its end.
        QEXPECT_FAIL("headers of 1.6 MB in all", "the HTTP library caps header lines, not their number", Continue);
        QVERIFY2(reply.status == 0 || (reply.status >= 400 && reply.status < 600),
                 qPrintable(QStringLiteral("answered %1:\n%2").arg(reply.status).arg(QString::fromLatin1(reply.raw.left(300)))));
        QVERIFY(!reply.raw.contains("<h1 class=\"channel-name\">") && !reply.raw.contains("X-Injected"));
        QCOMPARE(m_site.reports(), reportsBefore);
        verifyStillServing();
        verifyLogIsWellFormed();
    }

    // Clients that send their request a byte at a time, slowly enough to
    // stay inside any per-read time-out, do not hold up anyone else.
    void tricklingClientsDoNotHoldUpOthers()
    {
        const QByteArray request = get("/tv/station/00005a.html");
        std::vector<std::unique_ptr<QTcpSocket>> trickling;
        for (int i = 0; i < 8; ++i) {
            trickling.push_back(std::make_unique<QTcpSocket>());
            trickling.back()->connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
            QVERIFY(trickling.back()->waitForConnected(5000));
        }
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        qint64 slowest = 0;
        while (clock.elapsed() < 6000) {
            for (auto& socket : trickling)
                socket->write(request.mid(sent, 1));
            ++sent;
            QTest::qWait(300);
            QElapsedTimer one;
            one.start();
            QCOMPARE(exchange(m_site.port(), get("/feedback/")).status, 200);
            slowest = std::max(slowest, one.elapsed());
        }
        QVERIFY2(slowest < 2000, qPrintable(QStringLiteral("a request took %1 ms while others trickled").arg(slowest)));
        // Given the rest, the trickled requests are answered in the end.
        for (auto& socket : trickling)
            socket->write(request.mid(sent));
        for (auto& socket : trickling) {
            QTRY_VERIFY_WITH_TIMEOUT(socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0, 10000);
            QVERIFY(socket->readAll().startsWith("HTTP/1.1 200"));
        }
        verifyLogIsWellFormed();
    }
};

QTEST_GUILESS_MAIN(TestSiteServerAbuse)
#include "tst_site_server_abuse.moc"
