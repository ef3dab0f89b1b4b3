/*
 * Runs the demo site's server as a child process and learns its port from the line the server
 * prints once it listens. What it served is read back from a request log in a temporary directory
 * of the object's own, and readers take only complete lines. start must succeed before root and
 * url give a usable address. stop, which start and the destructor also run, resets the port to 0.
 * Free helpers pick a loopback port and measure one HTTP answer in raw bytes.
 */
#include "demo_site.h"
#include "wait_until.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// Each line of the file, without the last one if it is still being written.
QStringList completeLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    // Only text before the last newline counts, so a line still being written is skipped: for
    // "a\nb" end is 1 and only "a" is returned, and a file with no newline yields nothing.
    const qsizetype end = content.lastIndexOf('\n');
    if (end < 0)
        return {};
    QStringList lines;
    for (const QByteArray &line : content.left(end).split('\n'))
        lines << QString::fromUtf8(line);
    return lines;
}

} // namespace

DemoSite::~DemoSite()
{
    stop();
}

bool DemoSite::start(quint16 port, const QString &siteDir)
{
    // A server this object already runs is stopped first, so start also restarts.
    stop();
    if (!m_files.isValid()) {
        qWarning("DemoSite: no temporary directory: %s", qPrintable(m_files.errorString()));
        return false;
    }

    m_process.setProgram(QStringLiteral(KESTRAVA_SITE_SERVER));
    // The port given is only passed on; the port actually used is read back from the server's
    // "listening on" line below.
    m_process.setArguments({QStringLiteral("--root"), siteDir.isEmpty() ? QStringLiteral(KESTRAVA_SITE_DIR) : siteDir,
                            QStringLiteral("--port"), QString::number(port),
                            QStringLiteral("--log"), logFile(),
                            QStringLiteral("--reports"), reportsFile()});
    // Standard error is appended to a file so standardError can show it after a failed start; only
    // standard output is scanned for the ready line.
    m_process.setStandardErrorFile(m_files.filePath(QStringLiteral("stderr.txt")), QIODevice::Append);
    m_process.setReadChannel(QProcess::StandardOutput);
#ifdef Q_OS_LINUX
    // A test that crashes or is killed by CTest's timeout never runs stop();
    // the server must not outlive it and keep its port and files busy.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process.start();

    static const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"));
    const QDeadlineTimer deadline(10000);
    // Waits at most 10 s, reading only whole lines.
    while (!deadline.hasExpired()) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                // m_port is set only here; it stays 0 on failure, which isRunning and processId
                // rely on.
                m_port = match.captured(1).toUShort();
                return true;
            }
        }
        // A server that exited with nothing left to read ends the wait at once instead of using up
        // the deadline.
        if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
            break;
        m_process.waitForReadyRead(100);
    }
    qWarning("DemoSite: %s did not start listening: %s %s", KESTRAVA_SITE_SERVER,
             qPrintable(m_process.errorString()), qPrintable(standardError()));
    stop();
    return false;
}

void DemoSite::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // SIGTERM gets 10 s; after that the server is killed and given 5 s more.
        if (!m_process.waitForFinished(10000)) {
            qWarning("DemoSite: the server did not stop on SIGTERM; killing it");
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Reset even when nothing ran, so root() after stop ends in ":0".
    m_port = 0;
}

bool DemoSite::isRunning() const
{
    return m_port != 0 && m_process.state() == QProcess::Running;
}

quint16 DemoSite::port() const
{
    return m_port;
}

qint64 DemoSite::processId() const
{
    return isRunning() ? m_process.processId() : 0;
}

QString DemoSite::root() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl DemoSite::url(const QString &path) const
{
    return QUrl(root() + path);
}

QStringList DemoSite::requests() const
{
    return completeLines(logFile());
}

QList<DemoSite::Request> DemoSite::parsedRequests() const
{
    QList<Request> parsed;
    for (const QString &line : requests()) {
        Request request;
        // Lines not in the log format are dropped without notice.
        if (parseRequestLine(line, request))
            parsed << request;
    }
    return parsed;
}

bool DemoSite::waitForRequest(const QString &pathRegex, int timeoutMs, int fromLine) const
{
    const QRegularExpression wanted(pathRegex);
    if (!wanted.isValid()) {
        qWarning("DemoSite::waitForRequest: bad pattern %s", qPrintable(pathRegex));
        return false;
    }
    // Each poll rereads the whole log. fromLine counts raw lines, including unparsable ones, to
    // match requests().size() as callers pass it. It is true as soon as any line from there on
    // matches.
    return kestrava::testing::waitUntil([&] {
        const QStringList lines = requests();
        for (qsizetype i = fromLine; i < lines.size(); ++i) {
            Request request;
            if (parseRequestLine(lines.at(i), request) && wanted.match(request.path).hasMatch())
                return true;
        }
        return false;
    }, timeoutMs);
}

QStringList DemoSite::reports() const
{
    return completeLines(reportsFile());
}

QString DemoSite::logFile() const
{
    return m_files.filePath(QStringLiteral("requests.log"));
}

QString DemoSite::reportsFile() const
{
    return m_files.filePath(QStringLiteral("reports.jsonl"));
}

QString DemoSite::standardError() const
{
    QFile file(m_files.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool DemoSite::parseRequestLine(const QString &line, Request &request)
{
    // A line such as "GET /tv/full.html 200 1.5" gives method GET, that path, status 200 and 1.5
    // ms; the time must have exactly one decimal digit.
    static const QRegularExpression format(QStringLiteral("^(\\S+) (\\S+) (\\d{3}) (\\d+\\.\\d)$"));
    const QRegularExpressionMatch match = format.match(line);
    if (!match.hasMatch())
        return false;
    request.method = match.captured(1);
    request.path = match.captured(2);
    request.status = match.captured(3).toInt();
    request.ms = match.captured(4).toDouble();
    return true;
}

quint16 freePort()
{
    // Listening on port 0 lets the system choose; the probe closes on return. Returns 0 if it
    // could not listen.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

qsizetype firstHttpAnswerSize(const QByteArray &raw, bool headRequest)
{
    // Returns the byte count of the first whole answer, or -1 while it is incomplete. With the
    // blank line at index 40 and content-length 5, it needs at least 49 bytes and returns 49.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return -1;
    static const QRegularExpression length(QStringLiteral("\r\ncontent-length:\\s*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the header block is searched, so text in a body is never taken as the length; a HEAD
    // answer or one without the header counts as having no body.
    const QRegularExpressionMatch match = length.match(QString::fromLatin1(raw.left(end + 2)));
    const qsizetype bodySize = headRequest || !match.hasMatch() ? 0 : match.captured(1).toLongLong();
    return raw.size() - (end + 4) >= bodySize ? end + 4 + bodySize : -1;
}

bool wholeHttpAnswer(const QByteArray &raw)
{
    // True once the buffer holds at least one whole answer; bytes after it are allowed.
    return firstHttpAnswerSize(raw) >= 0;
}
