/*
 * Writes icons with kestrava::art::encodeIcon and reads them back two ways: readDirectory parses
 * the raw directory bytes and each image's bitmap header, while decode hands the same bytes to
 * Qt's ICO reader. roundTrip sends a drawn fixture at 4, 8 and 32 bits through both paths. The
 * other two tests load the shipped kestrava.ico and check it against shippedLayout, the entry
 * order built from the library's size lists, and against the icon pictures in the resources.
 * shown, meanColourError and firstMaskDifference compare decoded images with their sources.
 */
#include "ico_file.h"
#include "kestrava_pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <QtTest>

// The .ico writer is checked against Qt's own ICO reader, and the icon file
// the program ships (art/kestrava.ico) against the icon pictures it was drawn
// from.
class TestIcoFile : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void directoryOfShippedIcon();
    void shippedIconMatchesItsPictures();
};

namespace {

// One directory entry. Width and height come from single bytes, where 0 stands for 256. The two
// header fields stay 0 when the 40-byte bitmap header would run past the end of the file.
struct Entry {
    int width;
    int height;
    int colourCount;
    int bitCount;
    quint32 bytes;
    quint32 offset;
    int headerBitCount;
    int headerHeight;
};

QList<Entry> readDirectory(const QByteArray &file)
{
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    QList<Entry> entries;
    // Offset 2 holds the resource type, which is 1 for icons. A file shorter than the six-byte
    // header, or of another type, gives an empty list, and the tests then fail on its size.
    if (file.size() < 6 || qFromLittleEndian<quint16>(data + 2) != 1)
        return entries;
    const int count = qFromLittleEndian<quint16>(data + 4);
    // Entries are 16 bytes each after the header. The loop stops rather than read a truncated
    // entry, so a file cut short gives fewer entries than its count claims.
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= file.size(); ++i) {
        const uchar *e = data + 6 + 16 * i;
        Entry entry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, e[2], qFromLittleEndian<quint16>(e + 6),
                    qFromLittleEndian<quint32>(e + 8), qFromLittleEndian<quint32>(e + 12), 0, 0};
        if (entry.offset + 40 <= quint32(file.size())) {
            // The bitmap header counts the colour rows plus the mask rows, so the tests expect
            // twice the entry's size here.
            entry.headerHeight = qFromLittleEndian<qint32>(data + entry.offset + 8);
            entry.headerBitCount = qFromLittleEndian<quint16>(data + entry.offset + 14);
        }
        entries << entry;
    }
    return entries;
}

QList<QImage> decode(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QList<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        reader.jumpToImage(i);
        images << reader.read().convertToFormat(QImage::Format_ARGB32);
    }
    return images;
}

// A small badge with a transparent margin and a handful of flat colours,
// few enough for even the 16-colour palette to hold them all.
QImage fixture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // At 16 px the blue square covers 2..13 and leaves a two-pixel transparent margin. The yellow
    // block is 4x4 at 4,4, the red block 4x4 at 8,8 and the white dot 3x3 at 8,4: four opaque
    // colours.
    p.fillRect(2, 2, size - 4, size - 4, QColor(0x20, 0x50, 0xc0));
    p.fillRect(4, 4, size / 2 - 4, size / 2 - 4, QColor(0xf0, 0xe0, 0x30));
    p.fillRect(size / 2, size / 2, size / 2 - 4, size / 2 - 4, QColor(0xd0, 0x20, 0x40));
    p.fillRect(size / 2, 4, 3, 3, Qt::white);
    p.end();
    return image;
}

bool shown(QRgb pixel)
{
    // The icon mask holds one bit per pixel, so half alpha is the line between a pixel drawn and
    // one left out.
    return qAlpha(pixel) >= 128;
}

// Mean difference per channel over the pixels both images show.
double meanColourError(const QImage &a, const QImage &b)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (!shown(p) || !shown(q))
                continue;
            // Each pixel adds three channel differences and three to the count, so a single shown
            // pixel that is off by 6 in red only gives 6 / 3 = 2. The result is 0 when no pixel is
            // shown in both images.
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    }
    return count ? sum / count : 0;
}

QString firstMaskDifference(const QImage &decoded, const QImage &source)
{
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            if (shown(decoded.pixel(x, y)) != shown(source.pixel(x, y)))
                return QStringLiteral("transparency differs at %1,%2").arg(x).arg(y);
        }
    }
    return {};
}

QByteArray shippedIcon()
{
    QFile file(QFINDTESTDATA("../../art/kestrava.ico"));
    // Returns an empty array when the file cannot be found or opened. directoryOfShippedIcon
    // reports this by name.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Expected {
    int size;
    int bits;
};

// Sixteen and 256 colours for the old small sizes, true colour for all, as
// art/pictures.txt lists them.
QList<Expected> shippedLayout()
{
    QList<Expected> layout;
    // The directory must list entries in this order: every palette size at 4 bits, then every
    // palette size at 8 bits, then every icon size at 32 bits.
    for (int bits : {4, 8}) {
        for (int size : kestrava::art::kPaletteIconSizes)
            layout.append({size, bits});
    }
    for (int size : kestrava::art::kIconSizes)
        layout.append({size, 32});
    return layout;
}

} // namespace

void TestIcoFile::roundTrip_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("size");
    for (int bits : {4, 8, 32}) {
        // 20 pixels: rows of an odd number of bytes, padded to four.
        for (int size : {16, 20, 48})
            QTest::addRow("%d-bit %dpx", bits, size) << bits << size;
    }
}

void TestIcoFile::roundTrip()
{
    QFETCH(int, bits);
    QFETCH(int, size);
    const QImage source = fixture(size);
    // A second image follows the one under test, so the first entry's offset and length can be
    // checked against where the next one begins.
    const kestrava::art::IconImage images[] = {{source, bits}, {fixture(32), 32}};
    const QByteArray file = kestrava::art::encodeIcon(images);

    const QList<Entry> entries = readDirectory(file);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].width, size);
    QCOMPARE(entries[0].bitCount, bits);
    QCOMPARE(entries[0].headerBitCount, bits);
    QCOMPARE(entries[0].headerHeight, 2 * size);
    // A byte cannot hold 256, so the directory records 16 for the 4-bit palette and 0 for both 256
    // colours and true colour.
    QCOMPARE(entries[0].colourCount, bits == 4 ? 16 : 0);
    QCOMPARE(entries[1].offset, entries[0].offset + entries[0].bytes);
    // The last image must end exactly at the end of the file.
    QCOMPARE(qint64(entries[1].offset + entries[1].bytes), qint64(file.size()));

    const QList<QImage> decoded = decode(file);
    QCOMPARE(decoded.size(), 2);
    QCOMPARE(decoded[0].size(), source.size());
    const QString maskError = firstMaskDifference(decoded[0], source);
    QVERIFY2(maskError.isEmpty(), qPrintable(maskError));
    // The fixture has fewer colours than any palette, so every depth must
    // give them back exactly.
    QCOMPARE(meanColourError(decoded[0], source), 0.0);
}

void TestIcoFile::directoryOfShippedIcon()
{
    const QByteArray file = shippedIcon();
    QVERIFY2(!file.isEmpty(), "art/kestrava.ico not found");
    const QList<Entry> entries = readDirectory(file);
    const QList<Expected> layout = shippedLayout();
    QCOMPARE(entries.size(), int(layout.size()));
    // Image data starts right after the directory, at 6 + 16 × count bytes; three entries would
    // put the first image at 54. Each later image starts where the previous one ended.
    quint32 end = 6 + 16 * quint32(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        QCOMPARE(entry.width, layout[i].size);
        QCOMPARE(entry.height, layout[i].size);
        QCOMPARE(entry.bitCount, layout[i].bits);
        QCOMPARE(entry.headerBitCount, layout[i].bits);
        QCOMPARE(entry.headerHeight, 2 * layout[i].size);
        QCOMPARE(entry.offset, end);
        end += entry.bytes;
    }
    QCOMPARE(qint64(end), qint64(file.size()));
}

void TestIcoFile::shippedIconMatchesItsPictures()
{
    const QList<QImage> decoded = decode(shippedIcon());
    const QList<Expected> layout = shippedLayout();
    QCOMPARE(decoded.size(), int(layout.size()));
    for (int i = 0; i < decoded.size(); ++i) {
        const auto [size, bits] = layout[i];
        const QImage source =
            QImage(QStringLiteral(":/art/icon_%1.png").arg(size)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!source.isNull());
        QCOMPARE(decoded[i].size(), source.size());
        const QString where = QStringLiteral("%1px %2-bit: ").arg(size).arg(bits);
        // True-colour entries must match their pictures pixel for pixel. Palette entries need only
        // the same mask and a mean error under 3 at 8 bits or under 12 at 4 bits.
        if (bits == 32) {
            QVERIFY2(decoded[i] == source, qPrintable(where + QStringLiteral("differs from its picture")));
            continue;
        }
        const QString maskError = firstMaskDifference(decoded[i], source);
        QVERIFY2(maskError.isEmpty(), qPrintable(where + maskError));
        const double error = meanColourError(decoded[i], source);
        QVERIFY2(error < (bits == 8 ? 3.0 : 12.0), qPrintable(where + QString::number(error)));
    }
}

QTEST_GUILESS_MAIN(TestIcoFile)
#include "tst_ico_file.moc"
