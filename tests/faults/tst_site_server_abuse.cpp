// The demo site's server against requests no browser sends: broken request
// lines, huge headers, lying lengths, bytes of another protocol, and clients
// that send a request a byte at a time. Each gets an error or a closed
// connection, never a page; the log stays one well-formed line per request;
// and the server goes on serving everyone else.  Also what a client can ask
// of it that is legal but costly: many requests on one connection, pipelined
// requests, many byte ranges at once, hundreds of slow connections.

#include "demo_site.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Reply {
    int status = 0;      // 0: the server closed without answering
    bool ended = false;  // a whole answer came, or the server closed
    QByteArray raw;
};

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
    while (socket.state() == QAbstractSocket::ConnectedState && !wholeHttpAnswer(reply.raw) && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        reply.raw += socket.readAll();
    }
    reply.raw += socket.readAll();
    reply.ended = socket.state() != QAbstractSocket::ConnectedState || wholeHttpAnswer(reply.raw);
    const QList<QByteArray> statusLine = reply.raw.left(reply.raw.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/1."))
        reply.status = statusLine.at(1).toInt();
    return reply;
}

// Splits the first whole answer off the front of `raw`: its status and
// body.  `head`: the answer to a HEAD request, with no body whatever its
// length says.  False while no whole answer is there.
bool takeAnswer(QByteArray& raw, bool head, int& status, QByteArray& body)
{
    const qsizetype size = firstHttpAnswerSize(raw, head);
    if (size < 0)
        return false;
    const qsizetype bodyStart = raw.indexOf("\r\n\r\n") + 4;
    const QList<QByteArray> statusLine = raw.left(raw.indexOf("\r\n")).split(' ');
    status = statusLine.size() >= 2 ? statusLine.at(1).toInt() : 0;
    body = raw.mid(bodyStart, size - bodyStart);
    raw.remove(0, size);
    return true;
}

// The server's resident memory in KiB, from /proc.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s*(\\d+) kB"));
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QByteArray siteFile(const QString& path)
{
    QFile file(QStringLiteral(KESTRAVA_SITE_DIR) + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        QByteArray countless = "GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; i < 100000; ++i)
            countless += "X: y\r\n";
        QTest::newRow("100,000 short header lines") << countless + "\r\n";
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
            QTest::qWait(300); // a trickling client's pace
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

    // A browser sends one request after another on the same connection.  Each
    // answer must go out whole at once: one written in two pieces waits for
    // the client's delayed acknowledgement, some 40 ms, every time.
    void keptAliveConnectionAnswersWithoutStalling()
    {
        QTcpSocket socket;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray page = siteFile(QStringLiteral("/tv/full.html"));
        const int rounds = 50;
        QElapsedTimer clock;
        clock.start();
        QByteArray raw;
        for (int i = 0; i < rounds; ++i) {
            socket.write("GET /tv/full.html?round=" + QByteArray::number(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            int status = 0;
            QByteArray body;
            const QDeadlineTimer deadline(10000);
            while (!takeAnswer(raw, false, status, body) && !deadline.hasExpired()) {
                QVERIFY2(socket.state() == QAbstractSocket::ConnectedState, "the server closed the connection");
                socket.waitForReadyRead(100);
                raw += socket.readAll();
            }
            QCOMPARE(status, 200);
            QVERIFY(body == page);
        }
        // Stalled, these would take two seconds at least; a generous bound.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QStringLiteral("%1 requests took %2 ms").arg(rounds).arg(clock.elapsed())));
        // Each logged once its answer is out.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_site.requests().filter(QRegularExpression(QStringLiteral("^GET /tv/full\\.html\\?round=\\d+ 200 "))).size(), rounds,
            10000);
    }

    // Requests sent back to back, before any answer: each is answered, in the
    // order sent, and logged as sent.
    void pipelinedRequestsAreAnsweredInOrder()
    {
        struct Asked {
            QByteArray method;
            QByteArray target;
            int status;
            QString file; // the body expected, empty: none to compare
        };
        const QList<Asked> asked = {
            {"GET", "/tv/full.html?pipelined", 200, "/tv/full.html"},
            {"GET", "/tv/station/00005a.html?pipelined", 200, "/tv/station/00005a.html"},
            {"HEAD", "/tv/css/site.css?pipelined", 200, QString()},
            {"GET", "/tv/none.html?pipelined", 404, QString()},
            {"GET", "/tv/playing?code=00005a&pipelined", 204, QString()},
            {"GET", "/feedback/?pipelined", 200, "/feedback/index.html"},
            {"GET", "/tv/js/station.js?pipelined", 200, "/tv/js/station.js"},
            {"GET", "/tv/media/clip.webm?pipelined", 200, "/tv/media/clip.webm"},
            {"GET", "/tv/img/logo.svg?pipelined", 200, "/tv/img/logo.svg"},
            {"GET", "/favicon.ico?pipelined", 200, "/favicon.ico"},
        };
        QByteArray requests;
        for (qsizetype i = 0; i < asked.size(); ++i) {
            requests += asked[i].method + " " + asked[i].target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                + (i + 1 == asked.size() ? "Connection: close\r\n" : "") + "\r\n";
        }
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(requests); // all in one piece
        QByteArray raw;
        const QDeadlineTimer deadline(15000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(100);
            raw += socket.readAll();
        }
        raw += socket.readAll();

        for (const Asked& one : asked) {
            int status = 0;
            QByteArray body;
            QVERIFY2(takeAnswer(raw, one.method == "HEAD", status, body), qPrintable("no answer for " + one.target));
            QCOMPARE(status, one.status);
            if (!one.file.isEmpty())
                QVERIFY2(body == siteFile(one.file), qPrintable(one.target));
        }
        QVERIFY2(raw.isEmpty(), raw.left(200).constData());

        const auto pipelined = [this] {
            QList<DemoSite::Request> found;
            for (const DemoSite::Request& request : m_site.parsedRequests()) {
                if (request.path.contains(QStringLiteral("pipelined")))
                    found << request;
            }
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(pipelined().size(), asked.size(), 10000);
        const QList<DemoSite::Request> logged = pipelined();
        for (qsizetype i = 0; i < asked.size(); ++i) {
            QCOMPARE(logged[i].method, QString::fromLatin1(asked[i].method));
            QCOMPARE(logged[i].path, QString::fromLatin1(asked[i].target));
            QCOMPARE(logged[i].status, asked[i].status);
        }
    }

    // A request naming many ranges, or overlapping ones, must not make the
    // server build an answer many times the file's size: twenty such at once
    // leave its memory where it was.
    void manyRangesCostNoMemory()
    {
        // 2,501 times the whole file, in 7.5 KB.
        QByteArray ranges = "bytes=0-";
        for (int i = 1; i <= 2500; ++i)
            ranges += ",0-";
        const QByteArray request = "GET /tv/media/clip.webm HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nRange: "
            + ranges + "\r\n\r\n";
        QVERIFY(request.size() < 8 * 1024);
        const qint64 fileSize = siteFile(QStringLiteral("/tv/media/clip.webm")).size();
        const qint64 pid = m_site.processId();
        QVERIFY(pid > 0);
        QCOMPARE(exchange(m_site.port(), get("/tv/full.html")).status, 200);
        const qint64 before = residentKiB(pid);
        QVERIFY(before > 0);

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
            QVERIFY(clients.back()->waitForConnected(5000));
        }
        for (auto& client : clients)
            client->write(request);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                             [](const auto& c) { return c->state() == QAbstractSocket::UnconnectedState; }),
                                 30000);
        for (auto& client : clients) {
            const QByteArray answer = client->readAll();
            const int status = answer.mid(9, 3).toInt();
            QVERIFY2(status == 416 || status == 200 || status == 206, answer.left(100).constData());
            // Bounded: no more than the file and a little around it.
            QVERIFY2(answer.size() < fileSize + 16 * 1024, qPrintable(QString::number(answer.size())));
        }
        const qint64 after = residentKiB(pid);
        QVERIFY2(after - before < 8 * 1024, qPrintable(QStringLiteral("resident %1 KiB before, %2 KiB after").arg(before).arg(after)));
        verifyStillServing();
    }

    // Hundreds of clients that send their heads or their bodies a byte at a
    // time, keeping every connection just alive: everyone else is still
    // answered promptly all the while.
    void hundredsOfSlowClientsHoldUpNoOne()
    {
        const int perKind = 100;
        const QByteArray head = get("/tv/station/00005a.html");
        const QByteArray body = "channel=NBC&description=" + QByteArray(400, 'x');
        const QByteArray post = postFeedback("Content-Length: " + QByteArray::number(body.size()) + "\r\n", QByteArray());
        std::vector<std::unique_ptr<QTcpSocket>> slowHeads;
        std::vector<std::unique_ptr<QTcpSocket>> slowBodies;
        for (int i = 0; i < perKind; ++i) {
            for (auto* group : {&slowHeads, &slowBodies}) {
                group->push_back(std::make_unique<QTcpSocket>());
                group->back()->connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
            }
        }
        for (auto* group : {&slowHeads, &slowBodies}) {
            for (auto& socket : *group)
                QVERIFY(socket->state() == QAbstractSocket::ConnectedState || socket->waitForConnected(5000));
        }
        for (auto& socket : slowBodies)
            socket->write(post); // the whole head, then the body a byte at a time

        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        int probes = 0;
        qint64 slowest = 0;
        while (clock.elapsed() < 10000) {
            for (auto& socket : slowHeads)
                socket->write(head.mid(sent, 1));
            for (auto& socket : slowBodies)
                socket->write(body.mid(sent, 1));
            ++sent;
            QTest::qWait(500); // a trickling client's pace
            QElapsedTimer one;
            one.start();
            QCOMPARE(exchange(m_site.port(), get("/tv/full.html")).status, 200);
            slowest = std::max(slowest, one.elapsed());
            ++probes;
        }
        QVERIFY2(slowest < 2000, qPrintable(QStringLiteral("a request took %1 ms among %2 slow clients").arg(slowest).arg(2 * perKind)));
        QVERIFY(probes >= 5);
        // The slow ones were held, not dropped: each was still connected, and
        // with the rest of its request it is answered.
        const int reportsBefore = int(m_site.reports().size());
        for (auto& socket : slowHeads)
            socket->write(head.mid(sent));
        for (auto& socket : slowBodies)
            socket->write(body.mid(sent));
        for (auto* group : {&slowHeads, &slowBodies}) {
            for (auto& socket : *group) {
                QTRY_VERIFY_WITH_TIMEOUT(socket->state() != QAbstractSocket::ConnectedState || wholeHttpAnswer(socket->peek(1 << 20)),
                                         15000);
                QVERIFY(socket->readAll().startsWith("HTTP/1.1 200"));
            }
        }
        QCOMPARE(m_site.reports().size(), reportsBefore + perKind);
        verifyLogIsWellFormed();
    }

    // More header lines than any browser sends are refused, however short.
    void headerLinesAreLimited_data()
    {
        QTest::addColumn<int>("lines"); // besides Host and Connection
        QTest::addColumn<bool>("refused");

        QTest::newRow("40") << 40 << false;
        QTest::newRow("98") << 98 << false;
        QTest::newRow("99") << 99 << true;
        QTest::newRow("300") << 300 << true;
        QTest::newRow("3,000") << 3000 << true;
    }
    void headerLinesAreLimited()
    {
        QFETCH(int, lines);
        QFETCH(bool, refused);

        QByteArray request = "GET /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        for (int i = 0; i < lines; ++i)
            request += "X-Line-" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
        const Reply reply = exchange(m_site.port(), request + "\r\n");
        QVERIFY(reply.ended);
        if (refused)
            QVERIFY2(reply.status == 431 || reply.status == 400, qPrintable(QString::number(reply.status)));
        else
            QCOMPARE(reply.status, 200);
        verifyStillServing();
    }

    // A report sent in chunks has no length to refuse in advance: once past
    // the limit it gets 413 all the same, nothing is stored, and a request
    // sent after it on the same connection is answered.
    void oversizedChunkedReportIsRefused()
    {
        const QByteArray body = "channel=NBC&description=" + QByteArray(100 * 1024, 'x');
        QByteArray chunked;
        for (qsizetype at = 0; at < body.size(); at += 8192) {
            const QByteArray chunk = body.mid(at, 8192);
            chunked += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        chunked += "0\r\n\r\n";
        const QStringList reportsBefore = m_site.reports();
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_site.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /feedback/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Transfer-Encoding: chunked\r\n\r\n"
                     + chunked + get("/feedback/"));
        QByteArray raw;
        const QDeadlineTimer deadline(15000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(100);
            raw += socket.readAll();
        }
        raw += socket.readAll();
        int status = 0;
        QByteArray page;
        QVERIFY2(takeAnswer(raw, false, status, page), raw.left(200).constData());
        QCOMPARE(status, 413);
        QVERIFY(takeAnswer(raw, false, status, page));
        QCOMPARE(status, 200);
        QCOMPARE(m_site.reports(), reportsBefore);
    }

    // A method this site does not offer is refused as soon as its head has
    // come, with or without a body to follow, on a connection kept alive.
    void methodsWithoutBodyAreRefusedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("request");

        QTest::newRow("PUT") << QByteArray("PUT /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("PATCH") << QByteArray("PATCH /feedback/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("DELETE") << QByteArray("DELETE /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("PUT, body promised") << QByteArray("PUT /tv/full.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n");
    }
    void methodsWithoutBodyAreRefusedAtOnce()
    {
        QFETCH(QByteArray, request);
        QElapsedTimer clock;
        clock.start();
        const Reply reply = exchange(m_site.port(), request, 10000);
        QCOMPARE(reply.status, 405);
        // Held for the read time-out, this would take five seconds; a generous bound.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QStringLiteral("answered after %1 ms").arg(clock.elapsed())));
        verifyStillServing();
    }
};

QTEST_GUILESS_MAIN(TestSiteServerAbuse)
#include "tst_site_server_abuse.moc"
