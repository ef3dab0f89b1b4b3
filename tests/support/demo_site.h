#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// The demo site's real server (kestrava-site), run for one test.
//
//     DemoSite site;
//     QVERIFY(site.start());                      // any free port
//     view.load(site.url("/tv/full.html"));
//     QVERIFY(site.waitForRequest("^/tv/full\\.html$"));
//
// start() serves the built site root (KESTRAVA_SITE_DIR) on 127.0.0.1, with the
// request log and the reports file in a temporary directory of its own, and
// returns once the server accepts connections.  The server stops when stop() is
// called or the DemoSite is destroyed.
//
// What the server was asked for is read from its request log, one line per
// answered request, "METHOD PATH STATUS MS": PATH exactly as requested (with
// its query), MS the time taken.  Lines appear in the order answers were
// finished, each as soon as its answer has been written.
class DemoSite
{
public:
    // One parsed line of the request log.
    struct Request
    {
        QString method;  // "GET", "HEAD", "POST", ...
        QString path;    // as sent, e.g. "/tv/playing?code=00005a"
        int status = 0;  // e.g. 200, 204, 404
        double ms = 0;   // handling time in milliseconds
    };

    DemoSite() = default;
    ~DemoSite();
    DemoSite(const DemoSite &) = delete;
    DemoSite &operator=(const DemoSite &) = delete;

    // Starts the server on `port` (0: a free one) serving `siteDir` (empty: the
    // built demo site).  False, with the reason printed as a warning, if it
    // did not come up within a few seconds.  Stops a server already running.
    bool start(quint16 port = 0, const QString &siteDir = QString());
    // Terminates the server (SIGTERM, then kill if it hangs) and waits for it.
    void stop();
    bool isRunning() const;

    quint16 port() const;                   // 0 when not running
    qint64 processId() const;               // the server's process, 0 when not running
    QString root() const;                   // "http://127.0.0.1:PORT", no trailing slash
    QUrl url(const QString &path) const;    // root() + path, path starting with "/"

    // The request log so far: raw lines, and the same lines parsed.
    QStringList requests() const;
    QList<Request> parsedRequests() const;
    // Spins the event loop (so web views and sockets keep working) until a logged
    // request's PATH matches `pathRegex` (QRegularExpression, unanchored), among
    // the log lines from index `fromLine` on.  Pass requests().size() taken before
    // an action to wait for a request made by that action only.
    bool waitForRequest(const QString &pathRegex, int timeoutMs = 15000, int fromLine = 0) const;

    // Fault reports stored so far, one JSON object per line as the server wrote them.
    QStringList reports() const;

    QString logFile() const;
    QString reportsFile() const;
    QString standardError() const;          // what the server wrote to stderr so far

    // Splits one log line; false if it is not "METHOD PATH STATUS MS".
    static bool parseRequestLine(const QString &line, Request &request);

private:
    QProcess m_process;
    QTemporaryDir m_files;
    quint16 m_port = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago, for a program that must be
// told its port in advance.  Prefer start(0) where the port can be read back.
quint16 freePort();

// The size of the first whole HTTP answer at the front of `raw`: its head and
// as much body as its Content-Length announces (none without one, none for
// the answer to a HEAD request: `headRequest`). -1 while it is not all there.
qsizetype firstHttpAnswerSize(const QByteArray &raw, bool headRequest = false);

// True once `raw` holds a whole HTTP answer.
bool wholeHttpAnswer(const QByteArray &raw);
