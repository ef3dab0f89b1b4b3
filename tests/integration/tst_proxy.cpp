// The pages' network follows the proxy the desktop sets, as the user's
// browser does. The test sets it the way every desktop passes it on
// (http_proxy, with no_proxy for the machine itself) before the engine
// starts: a page of a site on the other side of the proxy is asked of the
// proxy, and the demo site on 127.0.0.1 is reached directly.

#include "browser_host.h"
#include "browser_test_form.h"
#include "demo_site.h"
#include "form.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

using namespace kestrava;
using kestrava::testing::BrowserTestForm;

namespace {

// The proxy's port, chosen before the engine's processes start.
quint16& proxyPort()
{
    static quint16 port = 0;
    return port;
}

} // namespace

class TestProxy : public QObject {
    Q_OBJECT

    QTcpServer m_proxy;
    QStringList m_asked;
    std::optional<Forms> m_forms;

public:
    static void initMain()
    {
        proxyPort() = freePort();
        qputenv("http_proxy", "http://127.0.0.1:" + QByteArray::number(proxyPort()));
        qputenv("no_proxy", "127.0.0.1,localhost");
        BrowserHost::prepareApplication();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_proxy.listen(QHostAddress::LocalHost, proxyPort()));
        // A proxy that answers every request with a small page and notes
        // what it was asked.
        connect(&m_proxy, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_proxy.nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, client, [this, client] {
                    const QByteArray request = client->readAll();
                    m_asked << QString::fromLatin1(request.left(request.indexOf('\r')));
                    const QByteArray page = "<!DOCTYPE html><title>through the proxy</title><p>proxied</p>";
                    client->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                  + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                    client->disconnectFromHost();
                });
            }
        });
        m_forms.emplace([] {});
    }
    void cleanupTestCase() { m_forms.reset(); }

    void siteBehindTheProxy()
    {
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(QStringLiteral("http://channels.kestrava.invalid/tv/full.html"));
        QTRY_VERIFY_WITH_TIMEOUT(form.host()->title() == QLatin1String("through the proxy"), 20000);
        // The page came through the proxy; whatever else the engine asked the
        // site for meanwhile (its icon) went the same way.
        QCOMPARE(m_asked.first(), QStringLiteral("GET http://channels.kestrava.invalid/tv/full.html HTTP/1.1"));
        for (const QString& asked : std::as_const(m_asked))
            QVERIFY2(asked.startsWith(QLatin1String("GET http://channels.kestrava.invalid/")), qPrintable(asked));
    }

    void machineItselfReachedDirectly()
    {
        DemoSite site;
        QVERIFY(site.start());
        BrowserTestForm& form = Show<BrowserTestForm>();
        form.WebBrowser1.Navigate(site.root() + QStringLiteral("/tv/full.html"));
        QVERIFY(site.waitForRequest(QStringLiteral("^/tv/full\\.html$"), 20000));
        QVERIFY(site.waitForRequest(QStringLiteral("^/tv/css/site\\.css$"), 20000));
        // (The site behind the proxy may still be asked for what its page
        // left, such as its icon.)
        QCOMPARE(m_asked.filter(QStringLiteral("127.0.0.1")), QStringList());
    }
};

QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
