/*
 * Parses a raw HTTP answer into its status, headers and body, and builds hand-written requests
 * that ask the server to close the connection once it has answered.
 */
#include "http_exchange.h"

#include <QList>

namespace kestrava::testing {

HttpReply parseReply(const QByteArray &raw)
{
    HttpReply reply;
    reply.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Without the blank line that ends the head, only raw is filled in: status stays 0, with no
    // headers and no body.
    if (end < 0)
        return reply;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    // Splitting on '\n' leaves each '\r' behind, hence trimmed(); "HTTP/1.1 204 No Content" gives
    // status 204.
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() >= 2 && statusLine.first().startsWith("HTTP/1."))
        reply.status = statusLine.at(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // colon > 0 skips lines with no colon and lines that begin with one.
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    reply.body = raw.mid(end + 4);
    return reply;
}

QByteArray requestFor(const QByteArray &method, const QByteArray &target, const QByteArray &extraHeaders,
                      const QByteArray &body)
{
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders;
    // A POST always states its length, even "Content-Length: 0" for an empty body.
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

} // namespace kestrava::testing
