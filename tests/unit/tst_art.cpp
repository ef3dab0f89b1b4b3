#include "app_icon.h"
#include "kestrava_pictures.h"

#include <QImage>
#include <QtTest>

#include <cmath>

// The pictures reach the program only through the kestrava_art library, so
// this test links that library alone and reads them the way the windows do.
class TestArt : public QObject {
    Q_OBJECT

private slots:
    void pictureSizes_data();
    void pictureSizes();
    void windowPicturesAreOpaque_data();
    void windowPicturesAreOpaque();
    void stripColumnsAreAlike_data();
    void stripColumnsAreAlike();
    void titleStripRows_data();
    void titleStripRows();
    void bottomBarCarriesWhiteText_data();
    void bottomBarCarriesWhiteText();
    void titlePiecesBlendIntoStrip_data();
    void titlePiecesBlendIntoStrip();
    void splashStatusBandIsPlain_data();
    void splashStatusBandIsPlain();
    void applicationIconHasEverySize();
};

namespace {

struct PictureSize {
    QByteArray name;
    QSize size;
    bool windowPicture; // shown in a window, so it must be opaque
};

// The pictures and the icon at each size, as art/pictures.txt lists them.
QList<PictureSize> allPictures()
{
    QList<PictureSize> pictures;
    for (const kestrava::art::PictureEntry &entry : kestrava::art::kPictureList)
        pictures.append({entry.name, QSize(entry.width, entry.height), true});
    for (int size : kestrava::art::kIconSizes)
        pictures.append({"icon_" + QByteArray::number(size), QSize(size, size), false});
    return pictures;
}

QImage picture(const QString &name, int scale)
{
    const QString suffix = scale == 2 ? QStringLiteral("@2x") : QString();
    return QImage(QStringLiteral(":/art/%1%2.png").arg(name, suffix)).convertToFormat(QImage::Format_ARGB32);
}

// Rows: every picture at 1x and at 2x.
void addScaledRows(bool windowPicturesOnly)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale");
    for (const PictureSize &entry : allPictures()) {
        if (windowPicturesOnly && !entry.windowPicture)
            continue;
        for (int scale : {1, 2})
            QTest::addRow("%s@%dx", entry.name.constData(), scale) << QString::fromLatin1(entry.name) << scale;
    }
}

void addStripRows(std::initializer_list<const char *> names)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scale");
    for (const char *name : names) {
        for (int scale : {1, 2})
            QTest::addRow("%s@%dx", name, scale) << QString::fromLatin1(name) << scale;
    }
}

QString describe(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xffffffu, 6, 16, QLatin1Char('0'));
}

// Relative luminance and contrast as the accessibility guidelines define
// them; 3:1 is their floor for text of this size and weight.
double luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrastWithWhite(QRgb colour)
{
    return 1.05 / (luminance(colour) + 0.05);
}

bool isWhite(QRgb colour)
{
    return qRed(colour) == 255 && qGreen(colour) == 255 && qBlue(colour) == 255;
}

} // namespace

void TestArt::pictureSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const PictureSize &entry : allPictures())
        QTest::newRow(entry.name.constData()) << QString::fromLatin1(entry.name) << entry.size;
}

void TestArt::pictureSizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QImage single = picture(name, 1);
    QVERIFY2(!single.isNull(), qPrintable(name + QStringLiteral(".png is not among the resources")));
    QCOMPARE(single.size(), size);
    const QImage twice = picture(name, 2);
    QVERIFY2(!twice.isNull(), qPrintable(name + QStringLiteral("@2x.png is not among the resources")));
    QCOMPARE(twice.size(), size * 2);
}

void TestArt::windowPicturesAreOpaque_data()
{
    addScaledRows(true);
}

void TestArt::windowPicturesAreOpaque()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = picture(name, scale);
    QVERIFY(!image.isNull());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 255)
                QFAIL(qPrintable(QStringLiteral("see-through pixel at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestArt::stripColumnsAreAlike_data()
{
    addStripRows({"form2_image1", "form2_image3"});
}

// The window stretches these strips to thousands of pixels; any difference
// between columns would show as stripes.
void TestArt::stripColumnsAreAlike()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = picture(name, scale);
    QVERIFY(!image.isNull());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 1; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, y))
                QFAIL(qPrintable(QStringLiteral("column %1 differs from column 0 in row %2").arg(x).arg(y)));
        }
    }
}

void TestArt::titleStripRows_data()
{
    addStripRows({"form2_image1"});
}

// A cyan band, exactly one white row, then blue fading to nearly white.
void TestArt::titleStripRows()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = picture(name, scale);
    QVERIFY(!image.isNull());
    QList<int> whiteRows;
    for (int y = 0; y < image.height(); ++y) {
        if (isWhite(image.pixel(0, y)))
            whiteRows << y;
    }
    QCOMPARE(whiteRows.size(), scale);
    const int firstWhite = whiteRows.first();
    QVERIFY(firstWhite >= 4 * scale);
    for (int y = 0; y < firstWhite; ++y) {
        const QRgb c = image.pixel(0, y);
        QVERIFY2(qGreen(c) > qRed(c) + 40 && qBlue(c) > qRed(c) + 40, qPrintable(describe(c)));
    }
    const QRgb blue = image.pixel(0, firstWhite + scale);
    QVERIFY2(qBlue(blue) > qRed(blue) + 100 && qBlue(blue) > qGreen(blue) + 60, qPrintable(describe(blue)));
    const QRgb bottom = image.pixel(0, image.height() - 1);
    QVERIFY2(qRed(bottom) >= 225 && qGreen(bottom) >= 225 && qBlue(bottom) >= 240, qPrintable(describe(bottom)));
}

void TestArt::bottomBarCarriesWhiteText_data()
{
    addStripRows({"form2_image3"});
}

// White at the top, cyan at the bottom, and dark enough over its lower
// fifteen rows for the two white labels drawn there.
void TestArt::bottomBarCarriesWhiteText()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = picture(name, scale);
    QVERIFY(!image.isNull());
    QVERIFY(isWhite(image.pixel(0, 0)));
    const QRgb bottom = image.pixel(0, image.height() - 1);
    QVERIFY2(qGreen(bottom) > qRed(bottom) + 60 && qBlue(bottom) > qRed(bottom) + 60, qPrintable(describe(bottom)));
    for (int y = image.height() - 15 * scale; y < image.height(); ++y) {
        const QRgb c = image.pixel(0, y);
        QVERIFY2(contrastWithWhite(c) >= 3.0,
                 qPrintable(QStringLiteral("row %1 %2 contrast %3").arg(y).arg(describe(c)).arg(contrastWithWhite(c))));
    }
}

void TestArt::titlePiecesBlendIntoStrip_data()
{
    addStripRows({"form2_image2", "form2_image4", "form2_image5"});
}

// The logo and the two title buttons lie on the stretched strip; their outer
// columns must be the strip itself, or their edges would show.
void TestArt::titlePiecesBlendIntoStrip()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage piece = picture(name, scale);
    const QImage strip = picture(QStringLiteral("form2_image1"), scale);
    QVERIFY(!piece.isNull());
    QCOMPARE(piece.height(), strip.height());
    for (int x : {0, piece.width() - 1}) {
        for (int y = 0; y < piece.height(); ++y)
            QCOMPARE(describe(piece.pixel(x, y)), describe(strip.pixel(0, y)));
    }
}

void TestArt::splashStatusBandIsPlain_data()
{
    addStripRows({"splash"});
}

// The splash window writes its status text from x = 184, y = 128 onwards;
// behind it there must be nothing but the ground, which changes only from
// row to row.
void TestArt::splashStatusBandIsPlain()
{
    QFETCH(QString, name);
    QFETCH(int, scale);
    const QImage image = picture(name, scale);
    QVERIFY(!image.isNull());
    const QRect band(QPoint(170 * scale, 120 * scale), QPoint(319 * scale - 1, 151 * scale - 1));
    for (int y = band.top(); y <= band.bottom(); ++y) {
        const QRgb ground = image.pixel(band.left(), y);
        for (int x = band.left(); x <= band.right(); ++x) {
            if (image.pixel(x, y) != ground)
                QFAIL(qPrintable(QStringLiteral("something drawn at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestArt::applicationIconHasEverySize()
{
    const QList<QSize> sizes = kestrava::art::applicationIcon().availableSizes();
    for (int size : kestrava::art::kIconSizes)
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    QCOMPARE(kestrava::art::applicationIcon().pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
}

QTEST_MAIN(TestArt)
#include "tst_art.moc"
