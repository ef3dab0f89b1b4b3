#pragma once

// A raw HTTP/1.1 exchange as the server tests make it: a request written by
// hand, and the answer read back whole.

#include <QByteArray>
#include <QMap>

namespace kestrava::testing {

struct HttpReply
{
    int status = 0;                       // 0: no answer
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray raw;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// The status line, headers and body of an answer read until the server
// closed the connection.
HttpReply parseReply(const QByteArray &raw);

// A request that closes its connection after the answer; a body (and any
// POST) gets its length.
QByteArray requestFor(const QByteArray &method, const QByteArray &target, const QByteArray &extraHeaders = {},
                      const QByteArray &body = {});

} // namespace kestrava::testing
