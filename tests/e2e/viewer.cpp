/*
 * Gets a running viewer for an end-to-end test. It reads the port from the site address compiled
 * into the program and checks that the port is free. It then starts the demo site there, launches
 * the program and waits until its main window has taken over from the splash. startViewerSession
 * starts the desktop and then hands over to startViewerOn, and both set *skip when the compiled
 * address is not a local http one, so callers can tell "cannot run here" from "failed".
 * countRequests reads the demo site's parsed request log once the test has run.
 */
#include "viewer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace kestrava::e2e {

std::optional<quint16> compiledSitePort(QString* whyNot)
{
    // The address is fixed at build time, so a test can only serve the site the binary was built
    // to ask for.
    const QUrl root(QStringLiteral(KESTRAVA_COMPILED_SITE_ROOT));
    if (root.scheme() != QLatin1String("http") || root.host() != QLatin1String("127.0.0.1") || root.port() <= 0) {
        *whyNot = QStringLiteral("the program was built for the site %1; the desktop tests serve the demo site "
                                 "and need an address of the form http://127.0.0.1:PORT (CMake cache KESTRAVA_SITE_ROOT)")
                      .arg(root.toString());
        return std::nullopt;
    }
    // The port is positive and came from a QUrl, so it fits a quint16.
    return static_cast<quint16>(root.port());
}

bool nothingListensOn(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    // A refusal and a one-second timeout both count as nothing listening.
    const bool connected = probe.waitForConnected(1000);
    // abort drops the probe at once instead of waiting for an orderly close.
    probe.abort();
    return !connected;
}

bool startSiteForProgram(DemoSite& site, quint16 port, QString* error)
{
    // Binding a throwaway server first turns a busy port into its own message, with the system's
    // reason, apart from a demo site that fails for other reasons.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("port %1 on 127.0.0.1, where the program expects its site, is busy (%2); "
                                "end whatever listens there and run the test again")
                     .arg(port)
                     .arg(probe.errorString());
        return false;
    }
    // Closed again so the demo site can bind the same port.
    probe.close();
    if (!site.start(port)) {
        *error = QStringLiteral("the demo site did not start on port %1: %2").arg(port).arg(site.standardError());
        return false;
    }
    return true;
}

WindowId startViewer(const Desktop& desktop, Program& program, QString* error, int timeoutMs)
{
    if (!program.start()) {
        *error = program.error();
        return 0;
    }
    // The clock lets the steady-window wait use only what is left of the same budget.
    QElapsedTimer clock;
    clock.start();
    // Polls every 50 ms until a main window is viewable and no splash window exists, since the two
    // can be up together for a moment.
    const bool splashGone = waitUntil([&] {
        return !desktop.viewableWindows(caption::main).isEmpty() && desktop.windows(caption::splash).isEmpty();
    }, timeoutMs, 50);
    // The settle wait gets at least one second: with a 30000 ms budget of which 29700 ms are
    // spent, it still gets 1000 ms.
    const WindowId main = splashGone ? desktop.waitForSteadyWindow(caption::main, std::max<int>(1000, timeoutMs - clock.elapsed())) : 0;
    if (!main) {
        *error = QStringLiteral("the main window did not replace the splash window within %1 ms (main window %2, "
                                "program %3); the program said:\n%4")
                     .arg(timeoutMs)
                     .arg(splashGone ? QStringLiteral("shown but never steady") : QStringLiteral("never shown"))
                     .arg(program.isRunning() ? QStringLiteral("running") : QStringLiteral("ended"))
                     .arg(program.output());
        return 0;
    }
    return main;
}

int countRequests(const DemoSite& site, const QString& pathRegex, const QString& method)
{
    // An anchored pattern must match the whole path, so "/feedback/" does not also count
    // "/feedback/x".
    const QRegularExpression wanted(QRegularExpression::anchoredPattern(pathRegex));
    int count = 0;
    for (const DemoSite::Request& request : site.parsedRequests())
        if (request.method == method && wanted.match(request.path).hasMatch())
            ++count;
    return count;
}

QString startViewerSession(Desktop& desktop, DemoSite& site, std::unique_ptr<Program>& program, WindowId& main,
                           bool* skip)
{
    QString whyNot;
    *skip = !compiledSitePort(&whyNot);
    if (*skip)
        return whyNot;
    if (!desktop.start())
        return desktop.error();
    return startViewerOn(desktop, site, program, main, skip);
}

QString startViewerOn(const Desktop& desktop, DemoSite& site, std::unique_ptr<Program>& program, WindowId& main,
                      bool* skip)
{
    QString whyNot;
    const auto port = compiledSitePort(&whyNot);
    *skip = !port;
    if (!port)
        return whyNot;
    QString error;
    if (!startSiteForProgram(site, *port, &error))
        return error;
    // Assigning replaces and destroys any program the caller still held.
    program = std::make_unique<Program>(desktop);
    main = startViewer(desktop, *program, &error);
    // An empty string means everything is up.
    return main ? QString() : error;
}

} // namespace kestrava::e2e
