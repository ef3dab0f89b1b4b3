#pragma once

// A web site that misbehaves on purpose, served from the test process on
// 127.0.0.1. Each path can be given its own way of failing; every other path
// gets the default, which is a small, well-formed page.
//
//     FaultSite site;
//     QVERIFY(site.listen());                         // any free port
//     site.setBehaviour("/tv/station/00001n.html", FaultSite::ResetMidPage);
//     ... the program asks for it ...
//     QVERIFY(site.waitForRequest("/tv/station/00001n.html"));
//
// What the site was asked for is kept in order of arrival, one entry per
// request whose request line and headers have come in, whatever became of
// the answer. The site runs on the test's event loop: it accepts and answers
// only while the loop turns (QTest::qWait, the QTRY_ macros).

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

#include <memory>
#include <vector>

class QTcpSocket;

class FaultSite : public QObject {
public:
    enum Behaviour {
        Normal,       // 200, a small page titled after its path
        Hang,         // accepts and reads the request, never answers, never closes
        Slow,         // the normal page, after slowAnswerMs()
        ResetMidPage, // headers and part of the page, then a TCP reset
        ServerError,  // 500 with a short page
        Huge,         // a well-formed page of hugePageBytes()
        InvalidUtf8,  // a page declared UTF-8 that is full of invalid sequences
        ScriptLoop,   // a page whose script never returns
        PopUps,       // a page that opens windows every way a page can
        NotFound,     // 404
    };

    FaultSite();
    ~FaultSite() override;

    // Listens on 127.0.0.1:port (0: a free one). False if the port is taken.
    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    QString root() const; // "http://127.0.0.1:PORT"

    void setDefault(Behaviour behaviour) { m_default = behaviour; }
    // Serves `html` for `path` (instead of its behaviour), to the first
    // `times` requests for it, or to every one when `times` is negative.
    void setPage(const QString& path, const QByteArray& html, int times = -1);
    void setBehaviour(const QString& path, Behaviour behaviour) { m_rules.insert(path, behaviour); }
    // Answers `path` with a redirect (302) to `location`, whatever else it
    // was given.
    void setRedirect(const QString& path, const QByteArray& location) { m_redirects.insert(path, location); }
    void setSlowAnswerMs(int ms) { m_slowMs = ms; }
    int slowAnswerMs() const { return m_slowMs; }
    void setHugePageBytes(qint64 bytes) { m_hugeBytes = bytes; }
    qint64 hugePageBytes() const { return m_hugeBytes; }

    // Paths asked for, in order of arrival (the query stripped).
    QStringList requests() const { return m_requests; }
    int count(const QString& path) const { return int(m_requests.count(path)); }
    // Spins the event loop until exactly `path` (with its query, if any) has
    // been asked for at index `from` or later. (DemoSite's waitForRequest
    // reads its server's log and takes a pattern.)
    bool waitForRequest(const QString& path, int timeoutMs = 15000, int from = 0) const;
    // Connections the site holds open right now (a hanging answer keeps one).
    int openConnections() const;
    // How many bytes of huge pages have been handed to the network so far.
    qint64 hugeBytesSent() const { return m_hugeSent; }

    // The page the Normal behaviour serves for a path, its title, and the
    // colour it fills the view with ("#rrggbb"), different for each path.
    static QByteArray normalPage(const QString& path);
    static QString titleFor(const QString& path);
    static QString colourFor(const QString& path);

private:
    struct Connection;
    void accept();
    void readFrom(Connection& connection);
    void answer(Connection& connection, const QString& path);
    void sendHugeChunk(Connection& connection);
    void drop(QTcpSocket* socket);

    QTcpServer m_server;
    Behaviour m_default = Normal;
    QHash<QString, Behaviour> m_rules;
    struct Served {
        QByteArray html;
        int times;
    };
    QHash<QString, Served> m_pages;
    QHash<QString, QByteArray> m_redirects;
    int m_slowMs = 10000;
    qint64 m_hugeBytes = 50LL * 1024 * 1024;
    qint64 m_hugeSent = 0;
    QStringList m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
