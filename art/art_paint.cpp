/*
 * Paints the program's pictures from shared parts. makeFont sets size, hinting and antialiasing
 * for both typefaces, and fillBands lays the strips of the title and bottom-bar gradients.
 * trianglePolygon places each triangle about its centroid for drawTriangle and drawToolbarArrow,
 * and marbleAt, averaged over sub-pixel samples, supplies the fill of drawMarbledButton, which
 * captions itself through drawHaloText. Helpers that set the painter's pen, brush, font, clip or
 * render hints do so between save and restore, so the caller's state comes back unchanged.
 * requireFonts ends the program when a family does not resolve as asked.
 */
#include "art_paint.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kestrava::art {

namespace {

const QString kSansFamily = QStringLiteral("Noto Sans CJK SC");
const QString kLatinFamily = QStringLiteral("DejaVu Sans");

QFont makeFont(const QString &family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // Full hinting snaps the strokes of small Chinese text to the pixel grid,
    // which is what keeps 12-pixel captions readable at 1:1.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// With length 6 the tip sits at (4, 0) and the base corners at (-2, ±breadth/2), so the x values
// average to zero, the centroid.
QPolygonF trianglePolygon(QPointF centre, qreal length, qreal breadth, qreal angleDegrees)
{
    // Tip and base are placed around the centroid, so turning the triangle
    // keeps it where it was.
    const QPolygonF shape{QPointF(length * 2 / 3, 0), QPointF(-length / 3, breadth / 2),
                          QPointF(-length / 3, -breadth / 2)};
    // Translate is set before rotate, so QTransform turns the points about the origin first and
    // only then moves them to centre; at 180 degrees a tip at (4, 0) lands 4 to the left of
    // centre.
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(angleDegrees);
    return turn.map(shape);
}

// The marbling is a function of the logical position, so the 2x button shows
// the same veins as the 1x one, only finer.
QColor marbleAt(qreal x, qreal y, int seed)
{
    static const std::array<QColor, 6> inks{QColor(0xd9, 0x3f, 0x7a), QColor(0xf0, 0x8a, 0x24),
                                            QColor(0xe2, 0xc2, 0x1e), QColor(0x3f, 0xae, 0x4f),
                                            QColor(0x2f, 0x7f, 0xe0), QColor(0x84, 0x52, 0xd0)};
    const qreal s = seed * 1.7;
    const qreal phase = x * 0.075 + y * 0.04
                        + 1.7 * std::sin(y * 0.21 + s + 0.9 * std::sin(x * 0.11 + s))
                        + 0.8 * std::sin((x - y) * 0.13 + s * 0.5);
    qreal t = phase * 0.42;
    // Wraps t into [0, 6) even for a negative phase: phase -1 gives t = -0.42 and floor(-0.07) =
    // -1, so t becomes 5.58, blending ink 5 toward ink 0 by 0.58.
    t -= std::floor(t / inks.size()) * inks.size();
    const int i = static_cast<int>(t) % int(inks.size());
    const QColor ink = blend(inks[i], inks[(i + 1) % inks.size()], t - std::floor(t));
    // Thin pale veins where the swirl folds back on itself.
    const qreal vein = std::abs(std::sin(phase * 2.3));
    // Whiteness rises linearly from 0 at vein 0.16 to 0.55 at vein 0; vein 0.08 blends the ink
    // 0.275 of the way to white.
    return vein < 0.16 ? blend(ink, Qt::white, 0.55 * (1 - vein / 0.16)) : ink;
}

} // namespace

QFont sansFont(int pixelSize, bool bold) { return makeFont(kSansFamily, pixelSize, bold); }
QFont latinFont(int pixelSize, bool bold) { return makeFont(kLatinFamily, pixelSize, bold); }

// QFontInfo reports the family actually matched; any other name means a substitution, and the
// program exits with status 2 after naming the package to install.
void requireFonts()
{
    const std::array<std::pair<QFont, const char *>, 2> wanted{
        std::pair{sansFont(12), "fonts-noto-cjk"}, std::pair{latinFont(12), "fonts-dejavu-core"}};
    for (const auto &[font, package] : wanted) {
        const QString found = QFontInfo(font).family();
        if (found != font.family()) {
            std::fprintf(stderr, "kestrava-art: font \"%s\" not found (got \"%s\"); install %s\n",
                         qPrintable(font.family()), qPrintable(found), package);
            std::exit(2);
        }
    }
}

// Band rows are measured from rect's top, and each gradient spans exactly its band's rows across
// the full width. Bands are painted in order, so a later band covers any overlap, and rows that no
// band names are left untouched.
void fillBands(QPainter &p, const QRectF &rect, std::span<const Band> bands)
{
    for (const Band &band : bands) {
        const qreal top = rect.top() + band.top;
        const qreal bottom = rect.top() + band.bottom;
        QLinearGradient fade(0, top, 0, bottom);
        fade.setColorAt(0, band.from);
        fade.setColorAt(1, band.to);
        p.fillRect(QRectF(rect.left(), top, rect.width(), bottom - top), fade);
    }
}

void fillTitleGradient(QPainter &p, const QRectF &rect)
{
    static const std::array<Band, 3> bands{
        Band{0, 9, QColor(0x92, 0xe9, 0xfa), QColor(0x1f, 0xb6, 0xe4)},
        Band{9, 10, Qt::white, Qt::white},
        Band{10, kTitleHeight, QColor(0x2c, 0x6c, 0xdb), QColor(0xf0, 0xf6, 0xff)}};
    fillBands(p, rect, bands);
}

void fillBottomBarGradient(QPainter &p, const QRectF &rect)
{
    // Upside down, the strip's white row would cut straight through the two
    // white labels on the bar, so the blue runs on into the cyan instead.
    static const std::array<Band, 4> bands{
        Band{0, 1, Qt::white, Qt::white},
        Band{1, 6, QColor(0xdf, 0xeb, 0xff), QColor(0x35, 0x72, 0xda)},
        Band{6, 14, QColor(0x35, 0x72, 0xda), QColor(0x1b, 0x56, 0xc2)},
        Band{14, kBottomBarHeight, QColor(0x1b, 0x56, 0xc2), QColor(0x0b, 0x8a, 0xbf)}};
    fillBands(p, rect, bands);
}

// The pen is twice outlineWidth because a stroke straddles the glyph outline; the fill drawn
// afterwards covers its inner half, leaving a rim of outlineWidth outside the letters.
void drawOutlinedText(QPainter &p, QPointF baseline, const QFont &font, const QString &text,
                      const QColor &fill, const QColor &outline, qreal outlineWidth)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(path, QPen(outline, 2 * outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, fill);
    p.restore();
}

void drawHaloText(QPainter &p, QPointF baseline, const QFont &font, const QString &text,
                  const QColor &fill, const QColor &halo)
{
    p.save();
    p.setFont(font);
    p.setPen(halo);
    // Eight halo draws, skipping the centre, which the fill takes last so that the glyph itself
    // stays sharp on top.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx != 0 || dy != 0)
                p.drawText(baseline + QPointF(dx, dy), text);
        }
    }
    p.setPen(fill);
    p.drawText(baseline, text);
    p.restore();
}

void drawBannerText(QPainter &p, QPointF baseline, const QFont &font, const QString &text,
                    const QColor &top, const QColor &bottom, const QColor &outline,
                    qreal outlineWidth, const QColor &shadow)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    const QFontMetricsF metrics(font);
    // The fade runs from the cap height above the baseline down to the baseline; descenders below
    // it keep the bottom colour, as a linear gradient pads beyond its ends.
    QLinearGradient fade(0, baseline.y() - metrics.capHeight(), 0, baseline.y());
    fade.setColorAt(0, top);
    fade.setColorAt(1, bottom);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPen rim(outline, 2 * outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The solid shadow is laid 2 pixels right and down first, so the rim and gradient, drawn after
    // translating back, cover all but its offset edge.
    p.translate(2, 2);
    p.strokePath(path, QPen(shadow, 2 * outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, shadow);
    p.translate(-2, -2);
    p.strokePath(path, rim);
    p.fillPath(path, fade);
    p.restore();
}

QColor blend(const QColor &a, const QColor &b, qreal t)
{
    // Linear interpolation per channel in floating point: t = 0.5 between black and white gives
    // 0.5 grey. The result is opaque; the inputs' alpha is not used.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

void drawTriangle(QPainter &p, QPointF centre, qreal length, qreal breadth, qreal angleDegrees,
                  const QColor &fill, const QColor &outline, qreal outlineWidth)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    // A width of zero or less leaves the triangle unoutlined; square caps and mitre joins keep its
    // corners pointed.
    if (outlineWidth > 0)
        p.setPen(QPen(outline, outlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    else
        p.setPen(Qt::NoPen);
    p.drawPolygon(trianglePolygon(centre, length, breadth, angleDegrees));
    p.restore();
}

void drawMarbledButton(QPainter &p, const QRectF &rect, const QString &caption, int seed,
                       int captionSize)
{
    // The 1-pixel inset lets the 2-pixel outer rim, stroked centred on body's edge, reach exactly
    // to rect's boundary.
    const qreal radius = rect.height() * 0.3;
    const QRectF body = rect.adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(body, radius, radius);

    // The marble is computed pixel by pixel at the device's own resolution.
    const qreal dpr = p.device()->devicePixelRatioF();
    // An 80 by 24 button at device pixel ratio 2 gets a 160 by 48 image; the opaque format does
    // not matter because the clip path cuts the rounded corners.
    QImage marble((rect.size() * dpr).toSize(), QImage::Format_RGB32);
    // Three by three samples a pixel keep the thin veins from breaking up
    // into dots.
    for (int y = 0; y < marble.height(); ++y) {
        for (int x = 0; x < marble.width(); ++x) {
            qreal r = 0, g = 0, b = 0;
            for (int sy = 0; sy < 3; ++sy) {
                for (int sx = 0; sx < 3; ++sx) {
                    // Samples sit at 1/6, 1/2 and 5/6 of each device pixel and are divided back by
                    // the ratio, so marbleAt sees logical coordinates measured from the button's
                    // top-left corner, not from the painter's origin.
                    const QColor c = marbleAt((x + (sx + 0.5) / 3) / dpr, (y + (sy + 0.5) / 3) / dpr, seed);
                    r += c.redF();
                    g += c.greenF();
                    b += c.blueF();
                }
            }
            marble.setPixelColor(x, y, QColor::fromRgbF(r / 9, g / 9, b / 9));
        }
    }
    // With the ratio set, drawImage paints the image at rect's logical size rather than at its
    // device pixel count.
    marble.setDevicePixelRatio(dpr);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(shape);
    p.drawImage(rect.topLeft(), marble);
    QLinearGradient gloss(0, body.top(), 0, body.center().y());
    gloss.setColorAt(0, QColor(255, 255, 255, 170));
    gloss.setColorAt(1, QColor(255, 255, 255, 40));
    QPainterPath upper;
    upper.addRoundedRect(body.adjusted(2, 1.5, -2, -body.height() / 2), radius - 2, radius - 2);
    p.fillPath(upper, gloss);
    // The clip is dropped before the rims, since the 2-pixel outer rim reaches 1 pixel outside the
    // rounded shape and would otherwise lose that half.
    p.setClipping(false);

    p.setPen(QPen(QColor(0x9f, 0xc8, 0xff), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    p.setPen(QPen(QColor(0x1a, 0x4c, 0xb4), 2));
    p.drawRoundedRect(body, radius, radius);
    p.restore();

    const QFont font = sansFont(captionSize, true);
    // The caption must not be empty, since its first character chooses the visible top height; the
    // caption is centred on half its advance and half that height, with the baseline rounded onto
    // a whole pixel row for the hinted glyphs.
    const qreal width = textWidth(font, caption);
    const QFontMetricsF metrics(font);
    const qreal capTop = caption.at(0).unicode() < 0x80 ? metrics.capHeight() : metrics.ascent() * 0.86;
    const QPointF baseline(rect.center().x() - width / 2,
                           std::round(rect.center().y() + capTop / 2));
    // Hinted glyphs with a one-pixel rim keep the strokes of a 15-pixel
    // caption apart; a path outline would fill in their counters.
    drawHaloText(p, baseline + QPointF(1, 1), font, caption, QColor(0, 0, 0, 60), QColor(0, 0, 0, 60));
    // The main caption goes over the translucent copy one pixel down and right, so that copy shows
    // only as a soft shadow along the lower right.
    drawHaloText(p, baseline, font, caption, Qt::white, QColor(0x0e, 0x2a, 0x70));
}

void drawListHandle(QPainter &p)
{
    const QRectF strip(QPointF(0, 0), kListHandleSize);
    QLinearGradient fade(0, 0, 0, strip.height());
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(0.5, QColor(0x3a, 0x7a, 0xdc));
    fade.setColorAt(1, Qt::white);
    p.fillRect(strip, fade);
    p.save();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(strip.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
    // Length 5 at 180 degrees points left: the tip lands near x = 2.2 and the base near x = 7.2,
    // vertically centred on the strip.
    drawTriangle(p, QPointF(5.5, strip.height() / 2), 5, 10, 180, QColor(0xc6, 0xee, 0x2c),
                 QColor(0x2c, 0x52, 0x00), 1);
}

void drawToolbarArrow(QPainter &p, const QSizeF &size, qreal turnDegrees)
{
    p.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    // Centre the turned triangle's bounding box, not its centroid, so that it
    // sits in the middle of its little picture whichever way it points.
    const QPolygonF shape = trianglePolygon(QPointF(0, 0), 8, 7, turnDegrees);
    // For a 10 by 12 picture at 0 degrees the polygon spans x -2.67 to 5.33 and y -3.5 to 3.5, so
    // its box centre is (1.33, 0) and the shift is (3.67, 6).
    const QPointF shift = QRectF(QPointF(0, 0), size).center() - shape.boundingRect().center();
    drawTriangle(p, shift, 8, 7, turnDegrees, QColor(0x2a, 0x6a, 0xdc), QColor(0x12, 0x3c, 0x92), 1);
}

qreal productLetteringWidth(int pixelSize)
{
    // Measures the whole string in the same font; drawProductLettering places its second part at
    // the first part's advance, so the widths agree unless kerning spans the join.
    return textWidth(latinFont(pixelSize), QStringLiteral("Kestrava 1.0.0 Full"));
}

void drawProductLettering(QPainter &p, QPointF baseline, int pixelSize)
{
    const QFont font = latinFont(pixelSize);
    const QString name = QStringLiteral("Kestrava 1.0.0 ");
    const QString edition = QStringLiteral("Full");
    const QColor green(0x0b, 0x5e, 0x1c);
    const QColor pale(0xf4, 0xff, 0xf2);

    QPainterPath nameShape;
    nameShape.addText(baseline, font, name);
    QPainterPath editionShape;
    editionShape.addText(baseline + QPointF(textWidth(font, name), 0), font, edition);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const auto pen = [](const QColor &colour, qreal width) {
        return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    };
    // A pale rim lifts the green off the blue half of the title gradient; a
    // thin green stroke over the glyphs makes the letters heavier still.
    p.strokePath(nameShape, pen(pale, 3.2));
    p.strokePath(nameShape, pen(green, 1.0));
    p.fillPath(nameShape, green);
    // Each stroke comes before its fill, so the fill covers the stroke's inner half: the edition
    // word ends up white with a green rim 1.7 pixels wide outside it.
    p.strokePath(editionShape, pen(green, 3.4));
    p.fillPath(editionShape, Qt::white);
    p.restore();
}

qreal drawStudioLogo(QPainter &p, QPointF topLeft, qreal size)
{
    const QRectF badge(topLeft, QSizeF(size, size));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient warm(badge.topLeft(), badge.bottomLeft());
    warm.setColorAt(0, QColor(0xff, 0xb0, 0x48));
    warm.setColorAt(1, QColor(0xe0, 0x58, 0x0c));
    p.setPen(QPen(QColor(0xa8, 0x3c, 0x00), 1));
    p.setBrush(warm);
    p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.22, size * 0.22);

    // A kestrel's swept wing, drawn in the badge's unit square.
    QPainterPath wing;
    wing.moveTo(0.12, 0.66);
    wing.cubicTo(0.30, 0.30, 0.62, 0.18, 0.90, 0.24);
    wing.cubicTo(0.68, 0.32, 0.56, 0.46, 0.50, 0.78);
    wing.cubicTo(0.42, 0.66, 0.30, 0.62, 0.12, 0.66);
    QTransform unit;
    unit.translate(badge.left(), badge.top());
    unit.scale(size, size);
    p.fillPath(unit.map(wing), Qt::white);
    p.restore();

    // For size 20 both fonts are 11 pixels (lround of 11.2), the baseline is 15 below the badge
    // top and the text starts 5 right of the badge.
    const QFont latin = latinFont(std::lround(size * 0.56));
    const QFont chinese = sansFont(std::lround(size * 0.56), true);
    const QString name = QStringLiteral("Kestrava ");
    const QString studio = QStringLiteral("工作室");
    const qreal baseline = std::round(badge.top() + size * 0.76);
    const qreal left = badge.right() + size * 0.25;
    p.save();
    p.setPen(QColor(0x33, 0x33, 0x3a));
    p.setFont(latin);
    p.drawText(QPointF(left, baseline), name);
    p.setFont(chinese);
    p.setPen(QColor(0xd0, 0x52, 0x08));
    p.drawText(QPointF(left + textWidth(latin, name), baseline), studio);
    p.restore();
    // The width runs from topLeft's x to the end of the Chinese word: with size 20 that is 25 plus
    // the two words' advances.
    return left + textWidth(latin, name) + textWidth(chinese, studio) - topLeft.x();
}

qreal Scatter::next()
{
    // Unsigned 32-bit arithmetic wraps modulo 2^32, so a seed yields the same sequence on every
    // machine; the top 24 bits over 2^24 never reach 1.
    m_state = m_state * 1664525u + 1013904223u;
    return (m_state >> 8) / 16777216.0;
}

} // namespace kestrava::art
