// The page follows the desktop's scale however the desktop sets it: Qt's own
// variable (QT_SCALE_FACTOR), the X resource GNOME, Xfce and MATE set on X11
// (Xft.dpi), or the XSETTINGS a settings daemon sends (xsettingsd here). The
// built program on a desktop of its own shows a page that holds a line of
// text and a square, both 40 CSS pixels; at every setting the square is 40
// pixels times the window's own scale, and the text keeps the same height
// beside it as at 1x (the desktop's dpi counted once, not twice).

#include "desktop.h"
#include "fault_site.h"
#include "pictures.h"
#include "viewer.h"

#include <QColor>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kestrava::e2e;

namespace {

// Red text and a blue square, on white, side by side at the top of the page.
const QByteArray kPage =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><title>scale</title></head>"
    "<body style='margin:0;background:#fff'>"
    "<div style='position:absolute;left:10px;top:10px;font:40px/1 sans-serif;color:#f00'>HHH</div>"
    "<div style='position:absolute;left:140px;top:10px;width:40px;height:40px;background:#00f'></div>"
    "</body></html>";

// How many rows of the shot hold a pixel of the colour.
int rowsWith(const QImage& shot, const std::function<bool(QColor)>& is)
{
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (is(QColor::fromRgb(shot.pixel(x, y)))) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

bool red(QColor c) { return c.red() > 200 && c.green() < 110 && c.blue() < 110; }
bool blue(QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }

struct Heights {
    int text = 0;
    int square = 0;
    // The window's own scale: its width in device pixels over its width
    // in logical pixels.
    double window = 0;
};

} // namespace

class TestDesktopScale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageFollowsTheDesktop_data();
    void pageFollowsTheDesktop();

private:
    // The text's and the square's heights in device pixels, with the
    // desktop set so; {} if the page never showed.
    Heights measure(const QString& xftDpi, const QString& qtScale, const QByteArray& xsettings, QString* error);

    quint16 m_port = 0;
    Heights m_plain;
};

void TestDesktopScale::initTestCase()
{
    QString whyNot;
    const auto port = compiledSitePort(&whyNot);
    if (!port)
        QSKIP(qPrintable(whyNot));
    m_port = *port;
    QString error;
    m_plain = measure({}, {}, {}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(std::abs(m_plain.square - 40) <= 1, qPrintable(QStringLiteral("the square is %1 pixels at 1x").arg(m_plain.square)));
}

Heights TestDesktopScale::measure(const QString& xftDpi, const QString& qtScale, const QByteArray& xsettings,
                                  QString* error)
{
    Desktop desktop;
    if (!desktop.start()) {
        *error = desktop.error();
        return {};
    }
    QTemporaryDir settingsFolder;
    if (!xsettings.isEmpty()) {
        QFile settings(settingsFolder.filePath(QStringLiteral("xsettingsd.conf")));
        if (!settings.open(QIODevice::WriteOnly) || settings.write(xsettings) != xsettings.size()) {
            *error = QStringLiteral("no settings file");
            return {};
        }
        settings.close();
        if (!desktop.startHelper(QStringLiteral("xsettingsd"), {QStringLiteral("-c"), settings.fileName()})) {
            *error = desktop.error();
            return {};
        }
        QTest::qWait(500); // the settings taken over
    }
    if (!xftDpi.isEmpty()) {
        QTemporaryDir folder;
        QFile resources(folder.filePath(QStringLiteral("resources")));
        if (!resources.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("no resources file");
            return {};
        }
        resources.write("Xft.dpi: " + xftDpi.toUtf8() + "\n");
        resources.close();
        bool ok = false;
        desktop.run(QStringLiteral("xrdb"), {QStringLiteral("-merge"), resources.fileName()}, &ok);
        if (!ok) {
            *error = QStringLiteral("xrdb could not set Xft.dpi");
            return {};
        }
    }
    if (!qtScale.isEmpty())
        desktop.setVariable(QStringLiteral("QT_SCALE_FACTOR"), qtScale);
    FaultSite site;
    if (!site.listen(m_port)) {
        *error = QStringLiteral("port %1 is taken").arg(m_port);
        return {};
    }
    site.setPage(QStringLiteral("/tv/full.html"), kPage);
    Program program(desktop);
    const WindowId main = startViewer(desktop, program, error);
    if (!main)
        return {};
    // The page view's part of the window, at whatever scale the window has.
    Heights heights;
    QImage shot;
    const bool shown = waitUntil([&] {
        shot = desktop.grab(main);
        const double ratio = double(shot.width()) / pixels(form2::window.width);
        const QRect page(int(form2::WebBrowser1.left / 15 * ratio), int(form2::WebBrowser1.top / 15 * ratio),
                         int(form2::WebBrowser1.width / 15 * ratio), int(form2::WebBrowser1.height / 15 * ratio));
        const QImage view = shot.copy(page);
        const Heights now{rowsWith(view, red), rowsWith(view, blue), ratio};
        const bool steady = now.square > 0 && now.text > 0 && now.square == heights.square && now.text == heights.text;
        heights = now;
        return steady;
    }, 15000, 300);
    if (!shown)
        *error = QStringLiteral("the page never showed (screenshot %1)").arg(keepScreenshot(shot, QStringLiteral("scale")));
    return heights;
}

void TestDesktopScale::pageFollowsTheDesktop_data()
{
    QTest::addColumn<QString>("xftDpi");
    QTest::addColumn<QString>("qtScale");
    QTest::addColumn<QByteArray>("xsettings");
    QTest::addColumn<double>("scale"); // the window's; 0 where the window is the judge
    QTest::newRow("Xft.dpi 96") << QStringLiteral("96") << QString() << QByteArray() << 1.0;
    QTest::newRow("Xft.dpi 120") << QStringLiteral("120") << QString() << QByteArray() << 1.25;
    QTest::newRow("Xft.dpi 144") << QStringLiteral("144") << QString() << QByteArray() << 1.5;
    QTest::newRow("Xft.dpi 192") << QStringLiteral("192") << QString() << QByteArray() << 2.0;
    QTest::newRow("QT_SCALE_FACTOR 1.5") << QString() << QStringLiteral("1.5") << QByteArray() << 1.5;
    QTest::newRow("QT_SCALE_FACTOR 2") << QString() << QStringLiteral("2") << QByteArray() << 2.0;
    // What GNOME's settings daemon sends for 2x on X11 (the dpi in 1024ths).
    QTest::newRow("XSETTINGS 2x") << QString() << QString()
                                  << QByteArray("Xft/DPI 196608\nGdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\n") << 0.0;
}

void TestDesktopScale::pageFollowsTheDesktop()
{
    QFETCH(QString, xftDpi);
    QFETCH(QString, qtScale);
    QFETCH(QByteArray, xsettings);
    QFETCH(double, scale);
    QString error;
    const Heights seen = measure(xftDpi, qtScale, xsettings, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString figures = QStringLiteral("text %1 and square %2 device pixels, window at %5x; at 1x %3 and %4")
                                .arg(seen.text).arg(seen.square).arg(m_plain.text).arg(m_plain.square).arg(seen.window);
    qInfo("%s", qPrintable(figures));
    if (scale > 0)
        QVERIFY2(std::abs(seen.window - scale) < 0.02, qPrintable(figures));
    scale = seen.window;
    QVERIFY2(std::abs(seen.square - 40 * scale) <= 2, qPrintable(figures));
    QVERIFY2(std::abs(seen.text - m_plain.text * scale) <= 3, qPrintable(figures));
}

QTEST_GUILESS_MAIN(TestDesktopScale)
#include "tst_desktop_scale.moc"
