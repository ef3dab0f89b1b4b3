#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <span>

class QPainter;

// Drawing helpers shared by every picture of the program. All of them work in
// logical pixels; a painter on a 2x image draws the same shapes at twice the
// resolution, so the @2x renditions are drawn, not scaled up.
namespace kestrava::art {

// The typefaces come from Debian packages: Noto Sans CJK SC (fonts-noto-cjk)
// for Chinese and small Latin text, DejaVu Sans (fonts-dejavu-core) for the
// heavy Latin lettering of the logos.
QFont sansFont(int pixelSize, bool bold = false);
QFont latinFont(int pixelSize, bool bold = true);

// Stops the program when a typeface above is missing, naming the package,
// because a silently substituted font would change every picture.
void requireFonts();

// A vertical gradient as a list of bands, each fading from one colour to
// another between two rows. Every column of a filled rectangle is alike.
struct Band {
    qreal top;
    qreal bottom;
    QColor from;
    QColor to;
};
void fillBands(QPainter &p, const QRectF &rect, std::span<const Band> bands);

// The title strip's 27 rows: a cyan band, one white row, then blue fading to
// nearly white. The logo and the two title buttons sit on the same rows.
inline constexpr int kTitleHeight = 27;
void fillTitleGradient(QPainter &p, const QRectF &rect);

// The bottom bar's 22 rows: the title gradient turned upside down, kept deep
// enough below the top rows for white text to read on it.
inline constexpr int kBottomBarHeight = 22;
void fillBottomBarGradient(QPainter &p, const QRectF &rect);

// Text lifted off a busy background by an outline. drawOutlinedText strokes
// the glyph outlines (for large text, where an outline of any width looks
// clean); drawHaloText draws the hinted glyphs once in each of the eight
// neighbouring pixels and then on top, which keeps small text crisp.
void drawOutlinedText(QPainter &p, QPointF baseline, const QFont &font, const QString &text,
                      const QColor &fill, const QColor &outline, qreal outlineWidth);
void drawHaloText(QPainter &p, QPointF baseline, const QFont &font, const QString &text,
                  const QColor &fill, const QColor &halo);
// Large lettering filled with a vertical gradient, outlined and dropped on a
// soft shadow.
void drawBannerText(QPainter &p, QPointF baseline, const QFont &font, const QString &text,
                    const QColor &top, const QColor &bottom, const QColor &outline,
                    qreal outlineWidth, const QColor &shadow);
qreal textWidth(const QFont &font, const QString &text);

// The colour t of the way from a to b.
QColor blend(const QColor &a, const QColor &b, qreal t);

// A triangle whose tip points along angleDegrees (0 = right, clockwise
// positive, as on screen), centred on its centroid.
void drawTriangle(QPainter &p, QPointF centre, qreal length, qreal breadth, qreal angleDegrees,
                  const QColor &fill, const QColor &outline, qreal outlineWidth);

// The toolbar's rounded button: blue rim, marbled multicoloured fill, glossy
// top half, and a white caption outlined in dark blue. The seed shifts the
// marbling so that neighbouring buttons do not look stamped.
void drawMarbledButton(QPainter &p, const QRectF &rect, const QString &caption, int seed,
                       int captionSize);

// The two handles the user slides the panels with, at their own pixel sizes
// and with their top left corner at the painter's origin. The Help picture
// draws them through the same functions.
inline constexpr QSizeF kListHandleSize{10, 62};
inline constexpr QSizeF kToolbarArrowSize{10, 12};
inline constexpr QSizeF kTurnedArrowSize{10, 11};
void drawListHandle(QPainter &p);
void drawToolbarArrow(QPainter &p, const QSizeF &size, qreal turnDegrees);

// The product's logo lettering, "Kestrava 1.0.0 Full", without its ground:
// heavy dark green letters with the edition word in outlined white.
void drawProductLettering(QPainter &p, QPointF baseline, int pixelSize);
qreal productLetteringWidth(int pixelSize);

// The studio's mark (a kestrel's wing in an orange badge) followed by its
// name; size is the badge's height. Returns the width it took.
qreal drawStudioLogo(QPainter &p, QPointF topLeft, qreal size);

// A small pseudo-random sequence, the same on every machine, for the
// scattered decorations.
class Scatter {
public:
    explicit Scatter(quint32 seed) : m_state(seed) {}
    qreal next(); // in [0, 1)
    qreal between(qreal low, qreal high) { return low + (high - low) * next(); }

private:
    quint32 m_state;
};

} // namespace kestrava::art
