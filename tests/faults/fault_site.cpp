/*
 * Serves a site that fails on purpose, from the test's event loop. accept() wraps each new socket
 * in a Connection, keeps it in m_connections and wires the socket's signals. readFrom() gathers
 * bytes until the headers end, logs the path once and passes it to answer(). answer() checks
 * redirects first, then pages set by setPage, then the per-path rule or the default. A huge page
 * is fed by sendHugeChunk() each time bytesWritten fires. listen() calls close() first, so each
 * listen starts with no connections.
 */
#include "fault_site.h"
#include "wait_until.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

namespace {

// Body chunk size for huge pages; four of them (1 MiB) is also the most that may wait unwritten in
// a socket.
constexpr qint64 kChunk = 256 * 1024;
// A request whose headers have not ended within 64 KiB is aborted rather than buffered further.
constexpr qint64 kMaxHeader = 64 * 1024;

// Each answer carries an exact Content-Length and Connection: close, so a connection serves one
// request.
QByteArray head(const QByteArray& status, qint64 length, const QByteArray& type = "text/html; charset=utf-8")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// The title is inserted as raw UTF-8, without escaping.
QByteArray page(const QString& title, const QByteArray& body)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title.toUtf8() + "</title></head><body>" + body
        + "</body></html>\n";
}

// A huge page is this prefix, repeated copies of kHugeLine, newline padding and the suffix, sized
// to hit the promised length exactly.
const QByteArray kHugePrefix = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Huge page</title></head><body>\n";
const QByteArray kHugeSuffix = "</body></html>\n";
const QByteArray kHugeLine = "<p>A line of a very long page that keeps going and going.......</p>\n";

// Every kind of broken UTF-8: stray continuation bytes, bytes that never
// occur, overlong forms, encoded surrogates, code points past U+10FFFF, and a
// sequence cut short at the very end.
const QByteArray kInvalidUtf8 = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bad \xff\xfe bytes \xc0\xaf</title>"
                                "</head><body><p>\x80\x81\xbf stray</p><p>\xc0\xae\xc0\xae overlong</p>"
                                "<p>\xed\xa0\x80\xed\xbf\xbf surrogates</p><p>\xf4\x90\x80\x80 too high</p>"
                                "<p>\xfe\xff\xfe\xff never</p><script>document.title += '\xe2\x82';</script>"
                                "<p>cut \xe6\x97";

const QByteArray kScriptLoop = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Script loop</title></head>"
                               "<body><p>This page never finishes its script.</p><script>while (true) {}</script></body></html>\n";

// Windows opened by script, with and without a size, by a link and by a form
// aimed at a new window, and again and again from a timer.
const QByteArray kPopUps = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pop-ups</title></head><body>"
                           "<a id=\"blank\" href=\"/popup/link.html\" target=\"_blank\">link</a>"
                           "<form id=\"form\" action=\"/popup/form.html\" target=\"_blank\"></form>"
                           "<script>"
                           "for (let i = 0; i < 20; ++i) window.open('/popup/open' + i + '.html');"
                           "window.open('/popup/sized.html', 'sized', 'width=300,height=200');"
                           "document.getElementById('blank').click();"
                           "document.getElementById('form').submit();"
                           "setInterval(function () { window.open('/popup/again.html', '_blank'); }, 50);"
                           "</script></body></html>\n";

} // namespace

// socket is a QPointer, so it reads null once drop()'s deleteLater has run, and readFrom and
// sendHugeChunk check for that; answered stops a second request on the same connection from being
// parsed; hugeLeft counts huge-page bytes still to write.
struct FaultSite::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray received;
    bool answered = false;
    qint64 hugeLeft = 0;
};

FaultSite::FaultSite()
{
    // One slot handles every pending connection.
    connect(&m_server, &QTcpServer::newConnection, this, &FaultSite::accept);
}

FaultSite::~FaultSite()
{
    // Sockets are aborted and deleted before the server they came from goes away.
    close();
}

bool FaultSite::listen(quint16 port)
{
    close();
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FaultSite::close()
{
    m_server.close();
    for (auto& connection : m_connections)
        if (connection->socket) {
            // Disconnecting first keeps the abort's disconnected signal from reaching drop(),
            // which would schedule deleteLater on a socket deleted two lines below.
            connection->socket->disconnect(this);
            connection->socket->abort();
            delete connection->socket.data();
        }
    // Clearing frees every Connection; their lambdas are already disconnected, so none is left
    // holding a dangling pointer.
    m_connections.clear();
}

quint16 FaultSite::port() const
{
    return m_server.serverPort();
}

QString FaultSite::root() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

bool FaultSite::waitForRequest(const QString& path, int timeoutMs, int from) const
{
    // indexOf compares whole strings, so the match is exact; it polls every 10 ms while waitUntil
    // turns the event loop.
    return kestrava::testing::waitUntil([&] { return m_requests.indexOf(path, from) >= 0; }, timeoutMs, 10);
}

int FaultSite::openConnections() const
{
    int open = 0;
    for (const auto& connection : m_connections)
        open += connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
    return open;
}

QString FaultSite::titleFor(const QString& path)
{
    return QStringLiteral("Page %1").arg(path);
}

QString FaultSite::colourFor(const QString& path)
{
    // The hash serves only to give each path a stable set of bytes.
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1);
    // Mid-range components, far from white, black and each other's grey.
    const auto component = [&](int i) { return 0x30 + (quint8(digest[i]) % 0xa0); };
    // Width 2, base 16 and a '0' fill give "#rrggbb".
    return QStringLiteral("#%1%2%3").arg(component(0), 2, 16, QLatin1Char('0')).arg(component(1), 2, 16, QLatin1Char('0'))
        .arg(component(2), 2, 16, QLatin1Char('0'));
}

QByteArray FaultSite::normalPage(const QString& path)
{
    return page(titleFor(path), "<style>html{background:" + colourFor(path).toLatin1() + "}</style><h1>" + path.toUtf8()
                    + "</h1><p>An ordinary page.</p>");
}

void FaultSite::setPage(const QString& path, const QByteArray& html, int times)
{
    m_pages.insert(path, {html, times});
}

void FaultSite::accept()
{
    // Drains every pending connection; nextPendingConnection returns null once none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // The raw pointer stays valid when the vector grows, because only the unique_ptr moves,
        // not the Connection.
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { readFrom(*raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { sendHugeChunk(*raw); });
        // drop() only deletes the socket; the Connection stays in m_connections with a null socket
        // until close().
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // Reads at once, since data may have arrived before readyRead was connected.
        readFrom(*raw);
    }
}

void FaultSite::drop(QTcpSocket* socket)
{
    socket->deleteLater();
}

void FaultSite::readFrom(Connection& connection)
{
    if (!connection.socket)
        return;
    // Bytes are read even after the answer, so the socket's buffer keeps draining; they are never
    // parsed.
    connection.received += connection.socket->readAll();
    if (connection.answered)
        return;
    // Only the blank line that ends the headers matters; any request body is ignored.
    const qsizetype end = connection.received.indexOf("\r\n\r\n");
    if (end < 0) {
        if (connection.received.size() > kMaxHeader)
            connection.socket->abort();
        return;
    }
    connection.answered = true;
    // "GET /a?b HTTP/1.1" split on spaces gives the path at index 1; value() yields an empty path
    // when the line has no second field.
    const QList<QByteArray> requestLine = connection.received.left(connection.received.indexOf("\r\n")).split(' ');
    QString path = QString::fromLatin1(requestLine.value(1));
    // Drops the query: "/a?b=1" becomes "/a".
    path.truncate(path.indexOf(QLatin1Char('?')) >= 0 ? path.indexOf(QLatin1Char('?')) : path.size());
    // Logged before answering, whatever becomes of the answer.
    m_requests << path;
    answer(connection, path);
}

void FaultSite::answer(Connection& connection, const QString& path)
{
    QTcpSocket* socket = connection.socket;
    // A redirect wins over pages and rules.
    if (auto redirect = m_redirects.find(path); redirect != m_redirects.end()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + *redirect
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // times 0 means used up and falls through to the behaviour; a negative count is never
    // decremented. With times 2, two requests get the html and the third gets the behaviour.
    if (auto served = m_pages.find(path); served != m_pages.end() && served->times != 0) {
        const QByteArray html = served->html;
        if (served->times > 0)
            --served->times;
        socket->write(head("200 OK", html.size()) + html);
        socket->disconnectFromHost();
        return;
    }
    // An unruled /favicon.ico gets NotFound while other unruled paths get m_default, so
    // setDefault(Hang) leaves the icon request answered.
    const Behaviour behaviour = m_rules.value(path, path == QLatin1String("/favicon.ico") ? NotFound : m_default);
    auto sendAndClose = [socket](const QByteArray& bytes) {
        socket->write(bytes);
        socket->disconnectFromHost();
    };
    switch (behaviour) {
    case Normal: {
        const QByteArray body = normalPage(path);
        sendAndClose(head("200 OK", body.size()) + body);
        return;
    }
    case Hang:
        // The socket stays open; readFrom keeps reading whatever else arrives on it.
        return;
    case Slow:
        // The timer's context is the socket, so the timer is dropped if the socket is deleted
        // first.
        QTimer::singleShot(m_slowMs, socket, [socket, path] {
            const QByteArray body = normalPage(path);
            socket->write(head("200 OK", body.size()) + body);
            socket->disconnectFromHost();
        });
        return;
    case ResetMidPage: {
        // Promise a long page, send the start of it, then reset: the close
        // with a zero linger time sends RST instead of FIN.
        QByteArray start = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Cut short</title></head><body>";
        // Builds at least 4000 bytes of markup.
        while (start.size() < 4000)
            start += "<p>The connection is reset in the middle of this page.</p>\n";
        // Promises 200000 bytes, far more than are sent.
        socket->write(head("200 OK", 200000) + start);
        // flush hands the start of the page to the system before the reset.
        socket->flush();
        QTimer::singleShot(100, socket, [socket] {
            // Linger on with a zero time makes closing the descriptor send RST.
            const linger reset{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            socket->abort();
        });
        return;
    }
    case ServerError: {
        const QByteArray body = page(QStringLiteral("500 Internal Server Error"), "<h1>Internal Server Error</h1>");
        sendAndClose(head("500 Internal Server Error", body.size()) + body);
        return;
    }
    case Huge:
        // The header promises m_hugeBytes, and the prefix already counts toward it and toward
        // m_hugeSent.
        socket->write(head("200 OK", m_hugeBytes) + kHugePrefix);
        connection.hugeLeft = m_hugeBytes - kHugePrefix.size();
        m_hugeSent += kHugePrefix.size();
        // The first batch goes out at once; bytesWritten drives the rest.
        sendHugeChunk(connection);
        return;
    case InvalidUtf8:
        sendAndClose(head("200 OK", kInvalidUtf8.size()) + kInvalidUtf8);
        return;
    case ScriptLoop:
        sendAndClose(head("200 OK", kScriptLoop.size()) + kScriptLoop);
        return;
    case PopUps:
        sendAndClose(head("200 OK", kPopUps.size()) + kPopUps);
        return;
    case NotFound: {
        const QByteArray body = page(QStringLiteral("404 Not Found"), "<h1>Not Found</h1>");
        sendAndClose(head("404 Not Found", body.size()) + body);
        return;
    }
    }
}

// The huge page goes out a chunk at a time as the client takes it, so that
// the test process never holds more than a few chunks of it.
void FaultSite::sendHugeChunk(Connection& connection)
{
    QTcpSocket* socket = connection.socket;
    // Returns when the socket is gone, nothing is left to send, or over four chunks are still
    // unwritten; the next bytesWritten calls it again.
    if (!socket || connection.hugeLeft <= 0 || socket->bytesToWrite() > 4 * kChunk)
        return;
    while (connection.hugeLeft > 0 && socket->bytesToWrite() <= 4 * kChunk) {
        QByteArray chunk;
        // On the last chunk, the filler is what remains less the suffix, made of whole lines and
        // then one newline per leftover byte, so the chunk is exactly hugeLeft bytes long.
        if (connection.hugeLeft <= kHugeSuffix.size() + kChunk) {
            const qint64 filler = connection.hugeLeft - kHugeSuffix.size();
            chunk = kHugeLine.repeated(int(filler / kHugeLine.size())) + QByteArray(int(filler % kHugeLine.size()), '\n')
                + kHugeSuffix;
        } else {
            // A regular chunk holds only whole lines, so it is slightly under kChunk.
            chunk = kHugeLine.repeated(int(kChunk / kHugeLine.size()));
        }
        socket->write(chunk);
        connection.hugeLeft -= chunk.size();
        m_hugeSent += chunk.size();
    }
    // disconnectFromHost closes only after the queued bytes have been written.
    if (connection.hugeLeft <= 0)
        socket->disconnectFromHost();
}
