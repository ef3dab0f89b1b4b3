// kestrava-art draws every picture of the program and its icon:
//
//     kestrava-art <outdir>
//
// writes each picture of the table below as <name>.png and <name>@2x.png,
// the application icon as icon_<size>.png (and @2x), and kestrava.ico with
// its twelve images. The pictures are committed under art/png/ and compiled
// into the program; `art/draw` rebuilds this tool and redraws them there.

#include "art_paint.h"
#include "ico_file.h"
#include "kestrava_pictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

using namespace kestrava::art;

namespace {

// Shown on the splash window and in the About title line; the About text's own version line at the
// lines array is a separate literal and does not follow this constant.
const QString kVersion = QStringLiteral("1.0.0");
const QString kAddress = QStringLiteral("www.kestrava.example");
// Text colour of the numbered Help lines and of the line that introduces the web address.
const QColor kInk(0x1a, 0x1a, 0x1a);

// --- the splash window ----------------------------------------------------

void drawSplash(QPainter &p)
{
    // Three stacked ranges meeting at 62 and 118; each pair of neighbours shares the colour at
    // their join (ffe04a, then ffdc3c), so no seam shows between them.
    const QRectF area(0, 0, 319, 179);
    const std::array<Band, 3> ground{Band{0, 62, QColor(0xff, 0xfa, 0xd6), QColor(0xff, 0xe0, 0x4a)},
                                     Band{62, 118, QColor(0xff, 0xe0, 0x4a), QColor(0xff, 0xdc, 0x3c)},
                                     Band{118, 179, QColor(0xff, 0xdc, 0x3c), QColor(0xff, 0xf6, 0xc4)}};
    fillBands(p, area, ground);

    const QFont nameFont = latinFont(46);
    const QString name = QStringLiteral("KESTRAVA");
    // Centred across the width: x = round((319 - text width) / 2), so a 219-pixel-wide name starts
    // at x 50; 56 is the baseline.
    drawBannerText(p, QPointF(std::round((area.width() - textWidth(nameFont, name)) / 2), 56), nameFont,
                   name, QColor(0x6c, 0xb8, 0xff), QColor(0x0a, 0x3c, 0xb0), Qt::white, 2,
                   QColor(0x9a, 0x74, 0x00, 110));

    // The version sits on the left so that the band the status text is
    // written into, right of x = 170 and below y = 120, stays bare ground.
    const QFont versionFont = latinFont(42);
    const QPointF versionAt(34, 108);
    // The shadow goes first, offset by (2, 2) in a translucent brown, so the version drawn next
    // covers all of it but a lower-right fringe.
    drawOutlinedText(p, versionAt + QPointF(2, 2), versionFont, kVersion, QColor(0x9a, 0x74, 0x00, 90),
                     QColor(0x9a, 0x74, 0x00, 90), 2);
    drawOutlinedText(p, versionAt, versionFont, kVersion, QColor(0xf4, 0xf9, 0xff), QColor(0x12, 0x44, 0xb8),
                     2.2);
    const QFont editionFont = latinFont(15);
    // The edition tag follows the version's measured end with a 10-pixel gap, on the same
    // baseline.
    drawHaloText(p, versionAt + QPointF(textWidth(versionFont, kVersion) + 10, 0), editionFont,
                 QStringLiteral("FULL"), QColor(0xd4, 0x14, 0x14), QColor(0xff, 0xf6, 0xd0));

    // A one-pixel rule from x 12 to 307, leaving 12 pixels at each side, above the notice line.
    p.fillRect(QRectF(12, 156, area.width() - 24, 1), QColor(0xd8, 0xa8, 0x10));
    const QFont noticeFont = sansFont(11);
    const QString notice = QStringLiteral("© 2026 Kestrava 工作室 版权所有    ") + kAddress;
    p.setFont(noticeFont);
    p.setPen(QColor(0x4a, 0x3a, 0x00));
    // Centred the same way as the name, on baseline 172, which is below the rule at 156.
    p.drawText(QPointF(std::round((area.width() - textWidth(noticeFont, notice)) / 2), 172), notice);
}

// --- the main window's chrome ---------------------------------------------

void drawTitleStrip(QPainter &p)
{
    fillTitleGradient(p, QRectF(0, 0, 5, kTitleHeight));
}

void drawTitleLogo(QPainter &p)
{
    fillTitleGradient(p, QRectF(0, 0, 240, kTitleHeight));
    const int size = 17;
    // The lettering is centred in the 240-pixel strip: x = round((240 - width) / 2), with its
    // baseline at 20.
    drawProductLettering(p, QPointF(std::round((240 - productLetteringWidth(size)) / 2), 20), size);
}

void drawBottomBar(QPainter &p)
{
    fillBottomBarGradient(p, QRectF(0, 0, 4, kBottomBarHeight));
}

// The two title buttons: a navy glyph on the title gradient, with a pale rim
// so that it still reads where it crosses the darker blue rows.
void drawTitleGlyph(QPainter &p, const QPainterPath &glyph)
{
    fillTitleGradient(p, QRectF(0, 0, 17, kTitleHeight));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The wide pale round-capped stroke goes down first and the 2.2-wide navy one on top of it,
    // leaving a rim of (4 - 2.2) / 2 = 0.9 pixel on each side of the glyph.
    p.strokePath(glyph, QPen(QColor(255, 255, 255, 110), 4, Qt::SolidLine, Qt::RoundCap));
    p.strokePath(glyph, QPen(QColor(0x0c, 0x1c, 0x58), 2.2, Qt::SolidLine, Qt::FlatCap));
    p.restore();
}

void drawExitButton(QPainter &p)
{
    QPainterPath cross;
    // The two diagonals cross at (8.5, 13.5), which is the middle of the 17-pixel-wide button.
    cross.moveTo(4.5, 9.5);
    cross.lineTo(12.5, 17.5);
    cross.moveTo(12.5, 9.5);
    cross.lineTo(4.5, 17.5);
    drawTitleGlyph(p, cross);
}

void drawMinimiseButton(QPainter &p)
{
    QPainterPath bar;
    // Spans x 4 to 13, centred on 8.5 like the cross.
    bar.moveTo(4, 16);
    bar.lineTo(13, 16);
    drawTitleGlyph(p, bar);
}

void drawAboutButton(QPainter &p)
{
    // The three buttons share the 68 by 32 size and the font size 15; they differ only in their
    // label and the third argument.
    drawMarbledButton(p, QRectF(0, 0, 68, 32), QStringLiteral("关于"), 1, 15);
}

void drawHelpButton(QPainter &p)
{
    drawMarbledButton(p, QRectF(0, 0, 68, 32), QStringLiteral("帮助"), 2, 15);
}

void drawBugButton(QPainter &p)
{
    drawMarbledButton(p, QRectF(0, 0, 68, 32), QStringLiteral("BUG"), 3, 15);
}

void drawHideToolbarArrow(QPainter &p)
{
    drawToolbarArrow(p, kToolbarArrowSize, 0);
}

void drawShowToolbarArrow(QPainter &p)
{
    drawToolbarArrow(p, kTurnedArrowSize, 20);
}

// --- the About window -----------------------------------------------------

// A small round brand mark of the studio's other products.
void drawBrandMark(QPainter &p, QPointF topLeft, const QColor &colour, const QString &name,
                   const QString &caption, bool waves)
{
    const QRectF disc(topLeft, QSizeF(26, 26));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre sits 4 pixels left of and 5 above the disc's centre, with a radius of
    // 18, so the lighter colour at that centre reads as a highlight at the upper left.
    QRadialGradient shine(disc.center() - QPointF(4, 5), 18);
    shine.setColorAt(0, colour.lighter(150));
    shine.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(shine);
    // The half-pixel inset keeps the 1-pixel pen inside the 26 by 26 square.
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (waves) {
        // The mast rises 7 pixels from a point 3 left of and 4 below the centre; both arcs are
        // centred on its top.
        const QPointF mast = disc.center() + QPointF(-3, 4);
        p.drawLine(mast, mast + QPointF(0, -7));
        for (int ring = 1; ring <= 2; ++ring) {
            const qreal r = 3.5 * ring + 1;
            // Qt measures these angles in sixteenths of a degree: the arcs start at 37 degrees and
            // sweep -74, so they run from 37 down to -37 around the rightward horizontal, at radii
            // 4.5 and 8.
            p.drawArc(QRectF(mast.x() - r, mast.y() - 7 - r, 2 * r, 2 * r), 45 * 16 - 8 * 16, -90 * 16 + 16 * 16);
        }
    } else {
        p.setPen(QPen(Qt::white, 1.5));
        // The other mark is a framed picture: a 13 by 10 rounded frame with a hill line inside it.
        p.drawRoundedRect(QRectF(disc.left() + 6.5, disc.top() + 8.5, 13, 10), 1.5, 1.5);
        QPainterPath hill;
        hill.moveTo(disc.left() + 8, disc.top() + 17);
        hill.lineTo(disc.left() + 12, disc.top() + 12.5);
        hill.lineTo(disc.left() + 15, disc.top() + 15);
        hill.lineTo(disc.left() + 18, disc.top() + 17);
        p.drawPath(hill);
    }
    p.restore();

    p.save();
    p.setFont(latinFont(13));
    p.setPen(colour.darker(130));
    // Name and caption start 6 pixels right of the disc, with baselines 12 and 27 below its top,
    // so the caption's baseline lies just below the 26-pixel disc.
    p.drawText(QPointF(disc.right() + 6, disc.top() + 12), name);
    p.setFont(sansFont(12));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QPointF(disc.right() + 6, disc.top() + 27), caption);
    p.restore();
}

void drawAbout(QPainter &p)
{
    p.fillRect(QRectF(0, 0, 510, 285), Qt::white);

    // Faint marks in the corners, the About box's usual watermark.
    const QColor pink(0xf9, 0xdc, 0xe6);
    p.setPen(pink);
    p.setFont(latinFont(64, false));
    p.drawText(QPointF(2, 52), QStringLiteral("™"));
    p.setFont(latinFont(40, false));
    p.drawText(QPointF(456, 40), QStringLiteral("©"));
    p.drawText(QPointF(2, 206), QStringLiteral("®"));
    p.drawText(QPointF(456, 206), QStringLiteral("©"));

    const QFont nameFont = latinFont(40);
    const QString name = QStringLiteral("KESTRAVA");
    const QPointF nameAt(44, 52);
    drawBannerText(p, nameAt, nameFont, name, QColor(0x6c, 0xb8, 0xff), QColor(0x0a, 0x3c, 0xb0),
                   Qt::white, 1.5, QColor(0, 0, 0, 40));
    const QFont versionFont = latinFont(15);
    const QColor orange(0xf0, 0x78, 0x10);
    p.setFont(versionFont);
    p.setPen(orange);
    // The version follows the name's measured width plus 12 pixels, on the name's baseline.
    p.drawText(nameAt + QPointF(textWidth(nameFont, name) + 12, 0), kVersion + QStringLiteral(" FULL"));

    // Opaque at x 40 and fully transparent at x 480, so the rule fades out towards the right.
    QLinearGradient rule(40, 0, 480, 0);
    rule.setColorAt(0, QColor(0x3a, 0x7a, 0xdc));
    rule.setColorAt(1, QColor(0x3a, 0x7a, 0xdc, 0));
    p.fillRect(QRectF(40, 62, 440, 1), rule);

    const std::array<QString, 7> lines{
        QStringLiteral("本软件只是网络电视频道的浏览工具，自身不存储任何视频或录像。"),
        QStringLiteral("本软件对所连接的各项服务不作任何保证或承诺。"),
        QStringLiteral("用户使用本软件的一切行为，均由用户自行负责，本软件概不承担。"),
        QStringLiteral("所有录像及视频均归其所有者所有，并受其所有者保护。"),
        QStringLiteral("版本：1.0.0 FULL　正式版"),
        QStringLiteral("版权所有 © 2026 Kestrava 工作室　") + kAddress,
        QStringLiteral("Copyright © 2026 Kestrava Studio.  ") + kAddress,
    };
    p.setFont(sansFont(13));
    p.setPen(QColor(0x16, 0x4a, 0xa8));
    // Baselines 84, 103, … up to 84 + 19 × 6 = 198, all above the separator at y 216.
    for (size_t i = 0; i < lines.size(); ++i)
        p.drawText(QPointF(44, 84 + 19 * qreal(i)), lines[i]);

    p.fillRect(QRectF(14, 216, 476, 1), QColor(0xc8, 0xd8, 0xf0));

    drawBrandMark(p, QPointF(14, 232), QColor(0x2c, 0xa0, 0x3c), QStringLiteral("K·Radio"),
                  QStringLiteral("网络电台"), true);
    drawBrandMark(p, QPointF(112, 232), QColor(0x8a, 0x4c, 0xc8), QStringLiteral("K·Album"),
                  QStringLiteral("电子相册"), false);

    // The product's own logo, on the yellow of the splash window.
    const QRectF box(212, 226, 150, 44);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient yellow(box.topLeft(), box.bottomLeft());
    yellow.setColorAt(0, QColor(0xff, 0xf6, 0x9a));
    yellow.setColorAt(1, QColor(0xff, 0xd0, 0x1c));
    p.setPen(QPen(QColor(0xd0, 0x9c, 0x00), 1));
    p.setBrush(yellow);
    // Inset by half a pixel so the 1-pixel border falls inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.restore();
    const int letteringSize = 12;
    // The box's centre is at x 212 + 150 / 2 = 287; the lettering starts at round(287 - width /
    // 2), with its baseline 20 below the box top.
    drawProductLettering(p, QPointF(std::round(box.center().x() - productLetteringWidth(letteringSize) / 2),
                                    box.top() + 20),
                         letteringSize);
    p.setFont(sansFont(12));
    p.setPen(QColor(0x7a, 0x50, 0x00));
    const QString tagline = QStringLiteral("网络电视 · 一点就看");
    // Centred on the same x, with its baseline at 226 + 37 = 263, below the lettering.
    p.drawText(QPointF(std::round(box.center().x() - textWidth(sansFont(12), tagline) / 2), box.top() + 37),
               tagline);

    drawStudioLogo(p, QPointF(374, 228), 20);
    p.setFont(sansFont(12));
    p.setPen(QColor(0x66, 0x66, 0x66));
    p.drawText(QPointF(376, 266), QStringLiteral("看世界，从这里开始"));
}

// --- the Help window ------------------------------------------------------

void drawNumberBadge(QPainter &p, QPointF centre, int number)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x6a, 0xdc));
    // A 7.5 radius gives a 15-pixel disc; the number is centred in the 15 by 15 square around the
    // same centre.
    p.drawEllipse(centre, 7.5, 7.5);
    p.setPen(Qt::white);
    p.setFont(latinFont(11));
    p.drawText(QRectF(centre - QPointF(7.5, 7.5), QSizeF(15, 15)), Qt::AlignCenter, QString::number(number));
    p.restore();
}

void drawHelpLine(QPainter &p, qreal baseline, int number, const QString &text)
{
    // The badge's centre sits 5 pixels above the text baseline at x 30, so its right edge at 37.5
    // leaves a gap before the text, which starts at x 44.
    drawNumberBadge(p, QPointF(30, baseline - 5), number);
    p.setFont(sansFont(13));
    p.setPen(kInk);
    p.drawText(QPointF(44, baseline), text);
}

// A large block arrow whose tip lies on the given point, its body trailing
// off along the given direction (degrees, clockwise from straight right).
void drawPointer(QPainter &p, QPointF tip, qreal length, qreal thickness, qreal trailDegrees)
{
    // The arrow is built pointing left from the tip at the origin, with its body along +x: the
    // head spans the full thickness up to x = 1.1 × thickness, and the shaft is 0.44 × thickness
    // wide. For thickness 30 the head ends at 33, its width is ±15, and the shaft is ±6.6 up to
    // the length.
    const qreal head = thickness * 1.1;
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(head, -thickness / 2);
    arrow.lineTo(head, -thickness * 0.22);
    arrow.lineTo(length, -thickness * 0.22);
    arrow.lineTo(length, thickness * 0.22);
    arrow.lineTo(head, thickness * 0.22);
    arrow.lineTo(head, thickness / 2);
    arrow.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(tip);
    // Rotating after the translate turns the body about the tip; in Qt's downward y axis positive
    // angles turn clockwise, which matches the angle convention stated above.
    p.rotate(trailDegrees);
    p.save();
    // This offset is applied in the rotated frame, so the shadow shifts with the arrow's
    // orientation, not straight down and right.
    p.translate(1.5, 2);
    p.fillPath(arrow, QColor(0, 0, 0, 40));
    p.restore();
    // The gradient runs across the arrow's thickness in its own frame, so after rotation it still
    // shades from one long side to the other.
    QLinearGradient grey(0, -thickness / 2, 0, thickness / 2);
    grey.setColorAt(0, QColor(0xcc, 0xcc, 0xcc));
    grey.setColorAt(1, QColor(0x8c, 0x8c, 0x8c));
    p.setPen(QPen(QColor(0x6c, 0x6c, 0x6c), 1));
    p.setBrush(grey);
    p.drawPath(arrow);
    p.restore();
}

void drawRing(QPainter &p, const QRectF &around)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xe0, 0x28, 0x28), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(around);
    p.restore();
}

// The channel panel's edge with its handle, and the toolbar's hide arrow
// beside its buttons, both drawn by the functions that draw the real ones,
// with a big arrow and a caption pointing them out.
void drawHandlesFigure(QPainter &p, QPointF origin)
{
    const QRectF list(origin, QSizeF(76, 86));
    p.fillRect(list, Qt::white);
    p.save();
    p.setPen(QColor(0x7f, 0x9d, 0xb9));
    p.drawRect(list.adjusted(0.5, 0.5, -0.5, -0.5));
    p.fillRect(QRectF(list.left() + 3, list.top() + 4, 68, 11), QColor(0x31, 0x6a, 0xc5));
    for (int row = 1; row < 6; ++row)
        p.fillRect(QRectF(list.left() + 6, list.top() + 7 + 14 * row, 30 + (row * 17) % 28, 5),
                   QColor(0xc8, 0xcc, 0xd4));
    p.restore();

    // The handle and the toolbar arrow below it are drawn at the origin by their own functions, so
    // the painter is translated to each spot and restored afterwards.
    const QPointF handleAt(list.right() + 2, list.top() + 12);
    p.save();
    p.translate(handleAt);
    drawListHandle(p);
    p.restore();
    drawRing(p, QRectF(handleAt + QPointF(-8, -6), QSizeF(26, 74)));

    const QPointF arrowAt(origin + QPointF(122, 58));
    p.save();
    p.translate(arrowAt);
    drawToolbarArrow(p, kToolbarArrowSize, 0);
    p.restore();
    drawRing(p, QRectF(arrowAt + QPointF(-7, -7), QSizeF(24, 26)));
    p.save();
    p.translate(arrowAt + QPointF(22, -6));
    // After the scale, each translate(74, 0) moves 74 × 0.75 = 55.5 real pixels, so the shrunken
    // buttons keep their 6-pixel gap, scaled as well.
    p.scale(0.75, 0.75);
    drawMarbledButton(p, QRectF(0, 0, 68, 32), QStringLiteral("关于"), 1, 15);
    p.translate(74, 0);
    drawMarbledButton(p, QRectF(0, 0, 68, 32), QStringLiteral("帮助"), 2, 15);
    p.translate(74, 0);
    drawMarbledButton(p, QRectF(0, 0, 68, 32), QStringLiteral("BUG"), 3, 15);
    p.restore();

    // The tip stops just right of and above the ringed arrow; the -24 degree angle tilts the body
    // up and to the right, counter-clockwise from straight right.
    drawPointer(p, arrowAt + QPointF(14, -9), 96, 30, -24);
    p.setFont(sansFont(13, true));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(origin + QPointF(236, 12), QStringLiteral("就是这两个箭头"));
}

void drawHelpTitle(QPainter &p)
{
    // The product's logo on a piece of the title strip, tilted like a label
    // stuck on the page, with its release tag.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The translate and then the rotate tilt everything up to the restore by 7 degrees
    // counter-clockwise around (20, 28), including the tag drawn later.
    p.translate(20, 28);
    p.rotate(-7);
    QPainterPath plate;
    const QRectF ground(0, 0, 176, kTitleHeight);
    plate.addRoundedRect(ground, 5, 5);
    // The clip keeps the gradient inside the rounded plate.
    p.setClipPath(plate);
    fillTitleGradient(p, ground);
    // Clipping is turned off before the outline is drawn, because the clip would cut away the
    // outer half of the 1-pixel pen.
    p.setClipping(false);
    p.setPen(QPen(QColor(0x1a, 0x4c, 0xb4), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate);
    drawProductLettering(p, QPointF(std::round((ground.width() - productLetteringWidth(14)) / 2), 19), 14);
    // The tag's rectangle is in the plate's own coordinates, so it sits near the plate's lower
    // right and tilts with it.
    const QRectF tag(118, 28, 46, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd8, 0x24, 0x24));
    p.drawRoundedRect(tag, 3, 3);
    p.setPen(Qt::white);
    p.setFont(sansFont(11, true));
    p.drawText(tag, Qt::AlignCenter, QStringLiteral("正式版"));
    p.restore();

    // Drawn after the restore, so the studio logo is upright.
    drawStudioLogo(p, QPointF(22, 70), 20);

    const QFont helpFont = latinFont(38);
    const std::array<QColor, 4> colours{QColor(0xe8, 0x30, 0x30), QColor(0xf4, 0x9a, 0x10),
                                        QColor(0x2c, 0xa8, 0x3c), QColor(0x2a, 0x6a, 0xdc)};
    const QString help = QStringLiteral("HELP");
    qreal x = 202;
    // Each letter gets its own pair of colours from the four; x advances by the letter's width
    // plus 1. After the loop x marks the word's end, and the caption starts 5 pixels beyond it.
    for (int i = 0; i < help.size(); ++i) {
        const QString letter = help.mid(i, 1);
        drawBannerText(p, QPointF(x, 66), helpFont, letter, colours[i].lighter(135), colours[i], Qt::white,
                       1.5, QColor(0, 0, 0, 50));
        x += textWidth(helpFont, letter) + 1;
    }
    p.setFont(sansFont(17, true));
    p.setPen(QColor(0x33, 0x33, 0x33));
    p.drawText(QPointF(x + 5, 64), QStringLiteral("使用说明"));
}

void drawHelp(QPainter &p)
{
    const QRectF page(0, 0, 413, 447);
    p.fillRect(page, Qt::white);

    // The Scatter is constructed with a fixed seed value.
    Scatter scatter(20260101);
    const std::array<QColor, 4> pastel{QColor(0xfd, 0xe0, 0xea), QColor(0xdc, 0xee, 0xfd),
                                       QColor(0xe2, 0xf6, 0xdc), QColor(0xff, 0xf2, 0xc8)};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Seventy dots, each with a radius of 2 to 6 and anywhere on the page; their colours cycle
    // through the four pastels by i mod 4.
    for (int i = 0; i < 70; ++i) {
        p.setBrush(pastel[i % pastel.size()]);
        const qreal r = scatter.between(2, 6);
        p.drawEllipse(QPointF(scatter.between(0, page.width()), scatter.between(0, page.height())), r, r);
    }
    p.restore();

    p.save();
    p.setFont(latinFont(36));
    p.setPen(QColor(0xf0, 0xf0, 0xf0));
    // A pale wordmark tilted 18 degrees counter-clockwise around (230, 200), drawn before the
    // title and the text so that they paint over it.
    p.translate(230, 200);
    p.rotate(-18);
    p.drawText(QPointF(0, 0), QStringLiteral("Kestrava"));
    p.restore();
    p.save();
    p.setFont(latinFont(64));
    p.setPen(QColor(0xfc, 0xe8, 0xee));
    p.drawText(QPointF(212, 396), QStringLiteral("HELP"));
    p.restore();

    drawHelpTitle(p);
    p.fillRect(QRectF(16, 104, 380, 1), QColor(0xc8, 0xd8, 0xf0));

    drawHelpLine(p, 132, 1, QStringLiteral("双击左侧列表中的频道名称即可播放。"));
    drawHelpLine(p, 158, 2, QStringLiteral("点击面板上的箭头可以滑开面板、扩大画面。"));
    drawHandlesFigure(p, QPointF(44, 174));
    drawHelpLine(p, 294, 3, QStringLiteral("点击按钮可查看 关于、帮助 和 Bug 报告。"));
    drawHelpLine(p, 320, 4, QStringLiteral("双击正在播放的画面可全屏播放。"));

    p.setFont(sansFont(15, true));
    p.setPen(kInk);
    p.drawText(QPointF(24, 370), QStringLiteral("更多说明请访问我们的网站："));

    const QFont addressFont = latinFont(20);
    // The address is centred across the first 404 pixels, on baseline 424.
    drawHaloText(p, QPointF(std::round((404 - textWidth(addressFont, kAddress)) / 2), 424), addressFont,
                 kAddress, QColor(0x4c, 0xae, 0xf2), Qt::white);
}

// --- the application icon -------------------------------------------------

// At 16 pixels the icon is drawn pixel by pixel: a smoothed-down copy of the
// large design turns to mush at that size. F frame, B tile, D the dark half
// of the face, P the pale half, e and d the eyes, '.' transparent.
void drawSmallIcon(QPainter &p)
{
    // Sixteen rows of sixteen characters, one per pixel.
    static const std::array<const char *, 16> rows{
        ".FFFFFFFFFFFFFF.", "FBBBBBBBBBBBBBBF", "FBBBBDDPPPPBBBBF", "FBBBDDDPPPPPBBBF",
        "FBBDDDDPPPPPPBBF", "FBBDDDDPPPPPPBBF", "FBBDeDDPPPPdPBBF", "FBBDDDPPPPPPPBBF",
        "FBBDDDDDPPPPPBBF", "FBBDDDDDDPPPPBBF", "FBBDDDDPPPPPPBBF", "FBBBDDDDPPPPBBBF",
        "FBBBBDDPPPPBBBBF", "FBBBBBDDPPBBBBBF", "FBBBBBBBBBBBBBBF", ".FFFFFFFFFFFFFF."};
    const QColor top(0x6c, 0xaa, 0xf4);
    const QColor bottom(0x2a, 0x5e, 0xc8);
    for (int y = 0; y < 16; ++y) {
        // y / 15 runs from 0 on the top row to 1 on the bottom row.
        const QColor tile = blend(top, bottom, y / 15.0);
        for (int x = 0; x < 16; ++x) {
            QColor colour;
            switch (rows[y][x]) {
            case 'F': colour = QColor(0x0a, 0x1c, 0x4c); break;
            case 'B': colour = tile; break;
            case 'D': case 'd': colour = QColor(0x12, 0x36, 0x8a); break;
            case 'P': case 'e': colour = QColor(0xea, 0xf3, 0xff); break;
            // '.' and any other character leave the pixel as it is. In the images rendered here
            // that is transparent, because render fills alpha images that way.
            default: continue;
            }
            p.fillRect(QRectF(x, y, 1, 1), colour);
        }
    }
}

// A blue tile with a dark frame holding a face split by the zig-zag of a
// profile: a dark head facing right into a pale one, with an eye each.
void drawIcon(QPainter &p, int size)
{
    // The render function below sets the pixel ratio to the scale, so only the 1× 16-pixel images
    // take the hand-drawn path; icon_16@2x, which is 32 real pixels, uses the smooth drawing.
    if (size == 16 && p.device()->devicePixelRatioF() == 1) {
        drawSmallIcon(p);
        return;
    }
    const qreal s = size;
    // Frame width: 1 up to 16, 1.5 up to 48, and s / 32 above that, so 64 gives 2 and 256 gives 8.
    const qreal frame = size <= 16 ? 1 : size <= 48 ? 1.5 : s / 32;
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath tile;
    // The tile is inset by half the frame width, so the frame stroked at the end stays inside the
    // image.
    const QRectF outer(frame / 2, frame / 2, s - frame, s - frame);
    tile.addRoundedRect(outer, s * 0.14, s * 0.14);
    QLinearGradient blue(0, 0, 0, s);
    blue.setColorAt(0, QColor(0x6c, 0xaa, 0xf4));
    blue.setColorAt(1, QColor(0x2a, 0x5e, 0xc8));
    p.fillPath(tile, blue);

    QPainterPath face;
    // The face's centre is slightly below the middle, with radii 0.32 s across and 0.37 s down.
    face.addEllipse(QPointF(s * 0.5, s * 0.53), s * 0.32, s * 0.37);
    p.fillPath(face, QColor(0xea, 0xf3, 0xff));

    // The profile, top to bottom: forehead, brow, nose, lips, chin.
    const std::array<QPointF, 10> profile{QPointF(0.49, 0.00), QPointF(0.49, 0.30), QPointF(0.45, 0.42),
                                          QPointF(0.61, 0.56), QPointF(0.48, 0.62), QPointF(0.55, 0.68),
                                          QPointF(0.48, 0.73), QPointF(0.54, 0.79), QPointF(0.48, 0.92),
                                          QPointF(0.48, 1.00)};
    // The profile points are fractions of the size. The path goes along the top edge to the
    // profile, down it, and back along the bottom edge, enclosing everything left of the profile;
    // intersecting that region with the face gives the dark left half.
    QPainterPath head;
    head.moveTo(0, 0);
    for (const QPointF &point : profile)
        head.lineTo(point * s);
    head.lineTo(0, s);
    head.closeSubpath();
    p.fillPath(face.intersected(head), QColor(0x12, 0x36, 0x8a));

    // The eye radius is 5 percent of the size but never under 1 pixel: 0.8 at 16 becomes 1, and 48
    // gives 2.4.
    const qreal eye = std::max(s * 0.05, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xea, 0xf3, 0xff));
    // Each eye takes the colour of the other half, so the left eye is pale on dark and the right
    // one is dark on pale.
    p.drawEllipse(QPointF(s * 0.34, s * 0.45), eye, eye);
    p.setBrush(QColor(0x12, 0x36, 0x8a));
    p.drawEllipse(QPointF(s * 0.66, s * 0.45), eye, eye);

    p.setBrush(Qt::NoBrush);
    // The face outline appears only from 32 pixels up, with a pen width of s / 48: about 0.67 at
    // 32 and 1 at 48.
    if (size >= 32) {
        p.setPen(QPen(QColor(0x0a, 0x1c, 0x4c), s / 48));
        p.drawPath(face);
    }
    p.setPen(QPen(QColor(0x0a, 0x1c, 0x4c), frame));
    // The frame is stroked last, so it covers the antialiased edges of the tile's fill.
    p.drawPath(tile);
}

// --- the table of pictures and the writer ---------------------------------

// What draws each picture of the list (art/pictures.txt, which gives the
// names and sizes), in the list's order.
struct Drawer {
    const char *name;
    void (*draw)(QPainter &);
};

// main pairs entry i of this table with entry i of kPictureList by index alone, so order matters
// as much as names do.
constexpr Drawer kDrawers[] = {
    {"splash", drawSplash},
    {"form2_image1", drawTitleStrip},
    {"form2_image2", drawTitleLogo},
    {"form2_image3", drawBottomBar},
    {"form2_image4", drawExitButton},
    {"form2_image5", drawMinimiseButton},
    {"form2_image7", drawAboutButton},
    {"form2_image8", drawHelpButton},
    {"form2_image9", drawBugButton},
    {"form2_image10", drawListHandle},
    {"form2_image11", drawHideToolbarArrow},
    {"form2_image12", drawShowToolbarArrow},
    {"about", drawAbout},
    {"help", drawHelp},
};

// Because this runs at compile time, a missing, extra or misordered drawer stops the build at the
// static_assert instead of drawing a picture under the wrong name.
constexpr bool drawersFollowTheList()
{
    if (std::size(kDrawers) != kPictureList.size())
        return false;
    for (size_t i = 0; i < kPictureList.size(); ++i) {
        if (std::string_view(kDrawers[i].name) != std::string_view(kPictureList[i].name))
            return false;
    }
    return true;
}
static_assert(drawersFollowTheList(), "every picture of art/pictures.txt needs its drawer, in the list's order");

template<typename Draw>
QImage render(QSize size, int scale, QImage::Format format, Draw draw)
{
    // The image has size × scale real pixels; setting the pixel ratio to the scale lets every
    // drawer work in the unscaled coordinates of its picture.
    QImage image(size * scale, format);
    // Alpha formats start transparent; RGB32, used for the window pictures, starts white.
    image.fill(image.hasAlphaChannel() ? Qt::transparent : Qt::white);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    p.end();
    image.setDevicePixelRatio(1);
    return image;
}

QString fileName(const char *name, int scale)
{
    return QString::fromLatin1(name) + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
}

bool save(const QImage &image, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    // On failure the path goes to stderr and false is returned; the caller keeps writing the other
    // files.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "kestrava-art: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

bool writeIconFile(const QDir &dir)
{
    std::vector<IconImage> images;
    // The paletted images come first, all 4-bit sizes and then all 8-bit ones, followed by the
    // 32-bit images, each rendered at scale 1.
    for (int depth : {4, 8}) {
        for (int size : kPaletteIconSizes)
            images.push_back({render(QSize(size, size), 1, QImage::Format_ARGB32_Premultiplied,
                                     [size](QPainter &p) { drawIcon(p, size); }),
                              depth});
    }
    for (int size : kIconSizes)
        images.push_back({render(QSize(size, size), 1, QImage::Format_ARGB32_Premultiplied,
                                 [size](QPainter &p) { drawIcon(p, size); }),
                          32});
    QFile file(dir.filePath(QStringLiteral("kestrava.ico")));
    // Both a failed open and a failed write end up in the same message; when the open fails the
    // write is skipped.
    if (!file.open(QIODevice::WriteOnly) || file.write(encodeIcon(images)) < 0) {
        std::fprintf(stderr, "kestrava-art: cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    std::printf("%s %zu images\n", qPrintable(file.fileName()), images.size());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrava-art <outdir>\n");
        // Exit code 2 marks a usage error; 1 marks a failure to create or write output.
        return 2;
    }
    requireFonts();
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "kestrava-art: cannot create %s\n", argv[1]);
        return 1;
    }

    // Every file is attempted even after a failure; &= only records whether any save failed, which
    // turns the exit code into 1.
    bool written = true;
    for (size_t i = 0; i < kPictureList.size(); ++i) {
        const PictureEntry &picture = kPictureList[i];
        // Each picture is written at 1× and 2×, from the same drawer and logical size.
        for (int scale : {1, 2})
            written &= save(render(QSize(picture.width, picture.height), scale, QImage::Format_RGB32,
                                   kDrawers[i].draw),
                            dir, fileName(picture.name, scale));
    }
    for (int size : kIconSizes) {
        const QByteArray name = "icon_" + QByteArray::number(size);
        for (int scale : {1, 2})
            written &= save(render(QSize(size, size), scale, QImage::Format_ARGB32_Premultiplied,
                                   [size](QPainter &p) { drawIcon(p, size); }),
                            dir, fileName(name.constData(), scale));
    }
    written &= writeIconFile(dir);
    return written ? 0 : 1;
}
