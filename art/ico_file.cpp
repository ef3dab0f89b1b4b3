/*
 * Writes images into the ICO format. encodeIcon encodes every image first, since each directory
 * entry needs its data's size and offset, then emits the header, the entries and the data in the
 * same order. Each image is a 40-byte bitmap header, 32-bit BGRA pixels or a palette with packed
 * indices, and a 1-bit mask, rows bottom-up. Palettes come from fitPalette's median cut with entry
 * 0 kept black.
 */
#include "ico_file.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace kestrava::art {

namespace {

// Byte sizes of the icon directory header, one directory entry and the bitmap info header.
constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;

void put16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, int(value & 0xffff));
    put16(out, int(value >> 16));
}

// Rows are padded to a multiple of 4 bytes: a 16-pixel row takes 4 bytes at 1 bit and 8 at 4 bits,
// a 48-pixel mask row 8 bytes.
int rowBytes(int width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// The same test sets the mask bit and chooses which pixels shape the palette, so the two agree.
bool isShown(QRgb pixel)
{
    return qAlpha(pixel) >= 128;
}

int channel(QRgb colour, int which)
{
    return which == 0 ? qRed(colour) : which == 1 ? qGreen(colour) : qBlue(colour);
}

// Median cut: keep splitting the box of colours that spans the widest range
// of one channel at its median, then take each box's mean.
std::vector<QRgb> fitPalette(std::vector<QRgb> colours, int count)
{
    struct Box {
        std::vector<QRgb> colours;
        int widest = 0;
        int extent = 0;
    };
    // Records the channel with the largest max-minus-min and that range; a box of one repeated
    // colour gets extent 0. The box must be non-empty, which the splitting below preserves.
    const auto measure = [](Box &box) {
        box.extent = 0;
        for (int which = 0; which < 3; ++which) {
            const auto [low, high] = std::minmax_element(
                box.colours.begin(), box.colours.end(),
                [which](QRgb a, QRgb b) { return channel(a, which) < channel(b, which); });
            const int extent = channel(*high, which) - channel(*low, which);
            if (extent > box.extent) {
                box.extent = extent;
                box.widest = which;
            }
        }
    };

    std::vector<Box> boxes;
    if (!colours.empty()) {
        boxes.push_back(Box{std::move(colours)});
        measure(boxes.front());
    }
    // Stops at count boxes or when every box holds a single colour, so the palette can come out
    // shorter than count, and empty when there were no colours.
    while (int(boxes.size()) < count) {
        const auto split = std::max_element(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
            return a.extent < b.extent;
        });
        if (split == boxes.end() || split->extent == 0)
            break;
        const int which = split->widest;
        std::sort(split->colours.begin(), split->colours.end(),
                  [which](QRgb a, QRgb b) { return channel(a, which) < channel(b, which); });
        // Cut between two different values of the channel, so that no colour
        // ends up in both halves; a picture with fewer colours than the
        // palette then keeps every one of them exactly.
        const int median = channel(split->colours[split->colours.size() / 2], which);
        const auto byValue = [which](QRgb colour, int value) { return channel(colour, which) < value; };
        // The cut goes after the last colour equal to the median, or before the first when the
        // median is the top value: 10, 10, 20, 20, 30 splits into {10, 10, 20, 20} and {30}; 10,
        // 30, 30 into {10} and {30, 30}.
        auto middle = std::lower_bound(split->colours.begin(), split->colours.end(), median + 1, byValue);
        if (middle == split->colours.end())
            middle = std::lower_bound(split->colours.begin(), split->colours.end(), median, byValue);
        Box upper{std::vector<QRgb>(middle, split->colours.end())};
        // split is an iterator into boxes, so both boxes are finished before push_back, which may
        // reallocate the vector and invalidate it.
        split->colours.erase(middle, split->colours.end());
        measure(*split);
        measure(upper);
        boxes.push_back(std::move(upper));
    }

    std::vector<QRgb> palette;
    for (const Box &box : boxes) {
        qint64 sum[3] = {0, 0, 0};
        for (QRgb colour : box.colours) {
            for (int which = 0; which < 3; ++which)
                sum[which] += channel(colour, which);
        }
        const qint64 n = qint64(box.colours.size());
        // Adding half of n before dividing rounds the mean: a sum of 25 over 2 colours gives 13,
        // not 12.
        palette.push_back(qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n),
                               int((sum[2] + n / 2) / n)));
    }
    return palette;
}

int nearest(const std::vector<QRgb> &palette, QRgb colour)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < int(palette.size()); ++i) {
        const int dr = qRed(palette[i]) - qRed(colour);
        const int dg = qGreen(palette[i]) - qGreen(colour);
        const int db = qBlue(palette[i]) - qBlue(colour);
        // Squared distance weighted 2, 4 and 3 for red, green and blue; on a tie the lower index
        // wins, so padding copies of black never beat entry 0.
        const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

QByteArray transparencyMask(const QImage &picture)
{
    const int stride = rowBytes(picture.width(), 1);
    QByteArray mask;
    for (int y = picture.height() - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < picture.width(); ++x) {
            if (!isShown(picture.pixel(x, y)))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        mask.append(row);
    }
    return mask;
}

QByteArray trueColourBits(const QImage &picture)
{
    QByteArray bits;
    for (int y = picture.height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // BGRA order; at 4 bytes a pixel every row is already 4-byte aligned, so no padding is
            // added.
            bits.append(char(qBlue(pixel)));
            bits.append(char(qGreen(pixel)));
            bits.append(char(qRed(pixel)));
            bits.append(char(qAlpha(pixel)));
        }
    }
    return bits;
}

// Returns the palette (as RGBQUADs) followed by the indexed pixels.
QByteArray indexedBits(const QImage &picture, int bitsPerPixel)
{
    const int count = 1 << bitsPerPixel;
    std::vector<QRgb> shown;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (isShown(pixel))
                shown.push_back(pixel);
        }
    }
    // Where the mask lets the screen through, the colour bitmap must be black,
    // or Windows would XOR the colour into whatever lies behind the icon.
    std::vector<QRgb> palette{qRgb(0, 0, 0)};
    for (QRgb colour : fitPalette(std::move(shown), count - 1))
        palette.push_back(colour);
    // The palette always has exactly count entries: black first, up to count - 1 fitted colours,
    // then black for any remainder.
    palette.resize(count, qRgb(0, 0, 0));

    QByteArray bits;
    for (QRgb colour : palette) {
        bits.append(char(qBlue(colour)));
        bits.append(char(qGreen(colour)));
        bits.append(char(qRed(colour)));
        bits.append('\0');
    }
    const int stride = rowBytes(picture.width(), bitsPerPixel);
    // At 4 bits two pixels share a byte, the first in the high nibble: even x shifts the index by
    // 4, odd x by 0.
    const int perByte = 8 / bitsPerPixel;
    for (int y = picture.height() - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const int index = isShown(pixel) ? nearest(palette, pixel) : 0;
            const int shift = bitsPerPixel * (perByte - 1 - x % perByte);
            row[x / perByte] = char(row[x / perByte] | (index << shift));
        }
        bits.append(row);
    }
    return bits;
}

QByteArray encodeImage(const IconImage &image)
{
    // ARGB32 makes pixel() return straight, unpremultiplied alpha for both the mask test and the
    // 32-bit pixels.
    const QImage picture = image.picture.convertToFormat(QImage::Format_ARGB32);
    const int depth = image.bitsPerPixel;
    const QByteArray colourBits = depth == 32 ? trueColourBits(picture) : indexedBits(picture, depth);
    const QByteArray mask = transparencyMask(picture);
    const int paletteBytes = depth == 32 ? 0 : (1 << depth) * 4;

    QByteArray out;
    put32(out, kInfoHeaderSize);
    put32(out, quint32(picture.width()));
    put32(out, quint32(picture.height() * 2)); // colour bitmap and mask, stacked
    put16(out, 1);                             // planes
    put16(out, depth);
    put32(out, 0); // BI_RGB
    put32(out, quint32(colourBits.size() - paletteBytes + mask.size()));
    put32(out, 0);
    put32(out, 0);
    put32(out, depth == 32 ? 0 : quint32(1 << depth)); // colours used
    put32(out, 0);
    out.append(colourBits);
    out.append(mask);
    return out;
}

} // namespace

QByteArray encodeIcon(std::span<const IconImage> images)
{
    std::vector<QByteArray> encoded;
    for (const IconImage &image : images)
        encoded.push_back(encodeImage(image));

    QByteArray out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon, not a cursor
    put16(out, int(images.size()));
    // Image data starts after the header and all entries: with three images the first begins at 6
    // + 3 × 16 = 54, each next one at the previous offset plus its size.
    quint32 offset = kDirectorySize + kEntrySize * quint32(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const QImage &picture = images[i].picture;
        const int depth = images[i].bitsPerPixel;
        // A side of 256 or more is written as 0, which the format reads as 256.
        out.append(char(picture.width() >= 256 ? 0 : picture.width()));
        out.append(char(picture.height() >= 256 ? 0 : picture.height()));
        out.append(char(depth == 4 ? 16 : 0)); // palette size; 0 means 256 or none
        out.append('\0');
        put16(out, 1);
        put16(out, depth);
        put32(out, quint32(encoded[i].size()));
        put32(out, offset);
        offset += quint32(encoded[i].size());
    }
    for (const QByteArray &data : encoded)
        out.append(data);
    return out;
}

} // namespace kestrava::art
