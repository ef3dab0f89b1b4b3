// The main window on a screen of the density QT_SCALE_FACTOR gives (the test
// runs at 1 and at 2): every control stays where its twips put it, and each
// picture is the one drawn for that density, copied pixel for pixel, not an
// enlarged and blurred 1x picture.

#include "main_window.h"
#include "site_root_for_tests.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

using namespace kestrava;

namespace {

constexpr int kWindowWidthPx = 589; // 8835 twips
constexpr int kWindowHeightPx = 371; // 5565 twips

QImage opaque(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The picture as the art program drew it for the given density.
QImage pictureFor(const QString& name, int ratio)
{
    QString path = QStringLiteral(":/art/%1.png").arg(name);
    if (ratio > 1)
        path.insert(path.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(ratio));
    return opaque(QImage(path));
}

// Empty when the two are alike, else where and how they differ.
QString difference(const QImage& seen, const QImage& expected)
{
    if (seen.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(seen.width()).arg(seen.height()).arg(expected.width()).arg(expected.height());
    int count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if (seen.pixel(x, y) != expected.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ, the first at (%2, %3): #%4, expected #%5")
        .arg(count).arg(first.x()).arg(first.y())
        .arg(seen.pixel(first) & 0xffffff, 6, 16, QLatin1Char('0'))
        .arg(expected.pixel(first) & 0xffffff, 6, 16, QLatin1Char('0'));
}

using ImageOf = std::function<Image&(Form2&)>;

} // namespace

Q_DECLARE_METATYPE(ImageOf)

class TestHighDensity : public QObject {
    Q_OBJECT

    std::unique_ptr<Form2> m_form;
    QImage m_shot;
    int m_ratio = 1;

    // A control's rectangle in the screenshot's device pixels.
    QRect devicePlace(const Image& image, QSize pictureSize) const
    {
        return {toPixels(image.Left) * m_ratio, toPixels(image.Top) * m_ratio, pictureSize.width(),
                pictureSize.height()};
    }

private slots:
    void initTestCase()
    {
        setSiteRootForTesting(QStringLiteral("http://127.0.0.1:9"));
        m_form = std::make_unique<Form2>();
        m_form->onLoad();
        const QPixmap shot = m_form->window()->grab();
        m_ratio = qRound(shot.devicePixelRatio());
        m_shot = opaque(shot.toImage());
    }
    void cleanupTestCase() { m_form.reset(); }

    // Guards against a run that silently drew at 1x when 2x was asked for.
    void windowHasTheScreensDensity()
    {
        const double asked = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
            ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
            : 1.0;
        QCOMPARE(double(m_ratio), asked);
        QCOMPARE(m_shot.size(), QSize(kWindowWidthPx, kWindowHeightPx) * m_ratio);
    }

    void picturesAreDrawnForTheDensity_data()
    {
        QTest::addColumn<ImageOf>("control");
        QTest::addColumn<QString>("picture");
        QTest::newRow("logo") << ImageOf([](Form2& f) -> Image& { return f.Image2; }) << "form2_image2";
        QTest::newRow("exit") << ImageOf([](Form2& f) -> Image& { return f.Image4; }) << "form2_image4";
        QTest::newRow("minimise") << ImageOf([](Form2& f) -> Image& { return f.Image5; }) << "form2_image5";
        QTest::newRow("About") << ImageOf([](Form2& f) -> Image& { return f.Image7; }) << "form2_image7";
        QTest::newRow("Help") << ImageOf([](Form2& f) -> Image& { return f.Image8; }) << "form2_image8";
        QTest::newRow("feedback") << ImageOf([](Form2& f) -> Image& { return f.Image9; }) << "form2_image9";
        QTest::newRow("list handle") << ImageOf([](Form2& f) -> Image& { return f.Image10; }) << "form2_image10";
        QTest::newRow("hide toolbar") << ImageOf([](Form2& f) -> Image& { return f.Image11; }) << "form2_image11";
    }
    void picturesAreDrawnForTheDensity()
    {
        QFETCH(ImageOf, control);
        QFETCH(QString, picture);
        const QImage expected = pictureFor(picture, m_ratio);
        QVERIFY2(!expected.isNull(), qPrintable(picture));
        const QRect place = devicePlace(control(*m_form), expected.size());
        const QString differs = difference(m_shot.copy(place), expected);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }

    // The title strip and the bottom bar stretch a picture whose columns are
    // all alike: every column of the bar on the screen is that column, at the
    // bar's own place and full height.
    void stretchedBarsRepeatTheirColumn_data()
    {
        QTest::addColumn<ImageOf>("control");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("fromX"); // logical pixels clear of the side lines,
        QTest::addColumn<int>("toX");   // the logo and the bottom bar's labels
        QTest::newRow("title strip") << ImageOf([](Form2& f) -> Image& { return f.Image1; }) << "form2_image1" << 4 << 160;
        QTest::newRow("title strip, right") << ImageOf([](Form2& f) -> Image& { return f.Image1; }) << "form2_image1" << 405 << 545;
        QTest::newRow("bottom bar") << ImageOf([](Form2& f) -> Image& { return f.Image3; }) << "form2_image3" << 4 << 170;
    }
    void stretchedBarsRepeatTheirColumn()
    {
        QFETCH(ImageOf, control);
        QFETCH(QString, picture);
        QFETCH(int, fromX);
        QFETCH(int, toX);
        const QImage drawn = pictureFor(picture, m_ratio);
        QVERIFY2(!drawn.isNull(), qPrintable(picture));
        const QImage column = drawn.copy(0, 0, 1, drawn.height());
        const QRect bar = devicePlace(control(*m_form), drawn.size());
        for (int x = fromX * m_ratio; x < toX * m_ratio; ++x) {
            const QString differs = difference(m_shot.copy(x, bar.top(), 1, bar.height()), column);
            QVERIFY2(differs.isEmpty(), qPrintable(QStringLiteral("column %1: %2").arg(x).arg(differs)));
        }
    }
};

QTEST_MAIN(TestHighDensity)
#include "tst_high_density.moc"
