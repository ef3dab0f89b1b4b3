/*
 * Pixel helpers for the end-to-end screenshot checks. They load reference art as RGB32, compare
 * pixels channel by channel within a tolerance, and build match fractions, row searches, pixel
 * counts and settle or motion detection on those comparisons. Every comparison goes through
 * similar(), so its tolerance rule holds for all of them. settledShot and movingArea poll a grab
 * callback through QTest::qWait, which keeps the event loop running between shots.
 */
#include "pictures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

namespace kestrava::e2e {

QImage artPicture(const QString& name)
{
    const QString path = QStringLiteral(KESTRAVA_SOURCE_DIR "/art/png/%1.png").arg(name);
    QImage picture(path);
    if (picture.isNull())
        qWarning("no picture at %s", qPrintable(path));
    // The picture is converted to RGB32 even when loading failed, so pixel() reads the same layout
    // as a screenshot.
    return picture.convertToFormat(QImage::Format_RGB32);
}

bool similar(QRgb a, QRgb b, int tolerance)
{
    // Alpha is ignored and the bounds are inclusive: 100 against 108 passes at tolerance 8, and
    // 100 against 109 fails.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

bool nearWhite(QColor c)
{
    return c.red() >= 230 && c.green() >= 230 && c.blue() >= 230;
}

double matchFraction(const QImage& shot, QPoint at, const QImage& picture, const QRect& skip, int tolerance)
{
    int compared = 0;
    int same = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A skipped pixel leaves both counts alone, so skipping shrinks the denominator
            // instead of counting as a miss.
            if (skip.contains(x, y))
                continue;
            ++compared;
            const QPoint p = at + QPoint(x, y);
            if (shot.rect().contains(p) && similar(shot.pixel(p), picture.pixel(x, y), tolerance))
                ++same;
        }
    }
    // An empty picture, or one skipped entirely, scores 0 rather than dividing by zero.
    return compared ? double(same) / compared : 0.0;
}

RowMatch findAlongRow(const QImage& shot, int y, int fromX, int toX, const QImage& picture)
{
    RowMatch best;
    // Both ends are inclusive, and only a strictly better fraction replaces the best, so ties keep
    // the leftmost x. With no match at all, x stays -1.
    for (int x = fromX; x <= toX; ++x) {
        const double fraction = matchFraction(shot, QPoint(x, y), picture);
        if (fraction > best.fraction)
            best = {x, fraction};
    }
    return best;
}

int countPixels(const QImage& shot, const QRect& area, const std::function<bool(QColor)>& test)
{
    int count = 0;
    // The area is clipped to the shot, so pixels outside it are neither tested nor counted.
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(QColor::fromRgb(shot.pixel(x, y))))
                ++count;
    return count;
}

double sameFraction(const QImage& a, const QImage& b, const QRect& area, int tolerance)
{
    int compared = 0;
    int same = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++compared;
            // Unlike countPixels, the area is not clipped here: a pixel outside either image is
            // compared but never counted as the same.
            if (a.rect().contains(x, y) && b.rect().contains(x, y) && similar(a.pixel(x, y), b.pixel(x, y), tolerance))
                ++same;
        }
    }
    return compared ? double(same) / compared : 0.0;
}

QString keepScreenshot(const QImage& shot, const QString& name)
{
    const QString dir = QStringLiteral(KESTRAVA_BINARY_DIR "/e2e-screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    shot.save(path);
    return path;
}

QImage settledShot(const std::function<QImage()>& grab, const QRect& moving, int timeoutMs)
{
    // A null or resized shot never agrees, so a failing grab keeps the loop polling until the
    // deadline.
    const auto agree = [&moving](const QImage& a, const QImage& b) {
        if (a.isNull() || a.size() != b.size())
            return false;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (!moving.contains(x, y) && !similar(a.pixel(x, y), b.pixel(x, y)))
                    return false;
        return true;
    };
    QDeadlineTimer deadline(timeoutMs);
    QImage previous = grab();
    for (;;) {
        QTest::qWait(100);
        QImage next = grab();
        // The deadline is checked only after a new grab, so the result always comes from a grab
        // made at least 100 ms after the first.
        if (agree(previous, next) || deadline.hasExpired())
            return next;
        previous = std::move(next);
    }
}

QRect movingArea(const std::function<QImage()>& grab, const QRect& area)
{
    QRect moving;
    QImage previous = grab();
    // Six shots after the first make seven grabs over about 1.5 seconds. Any pixel that changes by
    // more than 24 in a channel between neighbouring shots counts as moving.
    for (int shot = 0; shot < 6; ++shot) {
        QTest::qWait(250);
        const QImage next = grab();
        if (next.size() != previous.size())
            return {};
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (!similar(previous.pixel(x, y), next.pixel(x, y), 24))
                    moving |= QRect(x, y, 1, 1);
        previous = next;
    }
    return moving;
}

} // namespace kestrava::e2e
