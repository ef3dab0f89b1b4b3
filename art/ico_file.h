#pragma once

#include <QByteArray>
#include <QImage>

#include <span>

namespace kestrava::art {

// One image of a Windows icon file: the picture (any format with alpha) and
// the depth it is stored at: 4 (16 colours), 8 (256 colours) or 32 bits.
struct IconImage {
    QImage picture;
    int bitsPerPixel;
};

// Builds a .ico file the way Windows has read them since its 3.x days: a
// directory, then per image a BITMAPINFOHEADER, a palette for the indexed
// depths, the colour (XOR) bitmap and the 1-bit transparency (AND) mask,
// both stored bottom row first. The paletted images get a palette fitted to
// the picture, with black kept at index 0 for the transparent pixels.
QByteArray encodeIcon(std::span<const IconImage> images);

} // namespace kestrava::art
