#pragma once

// Comparing screenshots with the program's pictures. The program draws its
// pictures pixel for pixel on a 24-bit screen, so a picture that is where it
// belongs matches the screen almost exactly; a small tolerance per channel
// absorbs nothing more than rounding.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTest>

#include <functional>

namespace kestrava::e2e {

// A picture as the art program drew it (art/png/<name>.png in the source tree).
QImage artPicture(const QString& name);

bool similar(QRgb a, QRgb b, int tolerance = 8);
// White or nearly: every channel at 230 or above.
bool nearWhite(QColor c);

// The share of the picture's pixels that the screenshot shows unchanged with
// the picture's top left corner at `at`. Pixels of the picture outside the
// screenshot count as different; `skip` (picture coordinates) is left out.
double matchFraction(const QImage& shot, QPoint at, const QImage& picture, const QRect& skip = {}, int tolerance = 8);

// The picture searched for along one row of the screenshot: the left edge in
// [fromX, toX] where it matches best, and how well.
struct RowMatch {
    int x = -1;
    double fraction = 0;
};
RowMatch findAlongRow(const QImage& shot, int y, int fromX, int toX, const QImage& picture);

// How many pixels in `area` satisfy `test`.
int countPixels(const QImage& shot, const QRect& area, const std::function<bool(QColor)>& test);

// The share of pixels in `area` that are the same in both screenshots.
double sameFraction(const QImage& a, const QImage& b, const QRect& area, int tolerance = 8);

// Keeps a screenshot next to the test's output when a check on it fails, so
// that the failure can be looked at. Returns the file's path.
QString keepScreenshot(const QImage& shot, const QString& name);

// Grabs with `grab` until two shots in a row agree everywhere outside
// `moving` (where a picture plays) and returns the second: whatever was on
// its way to the screen (a repaint after the pointer left, a focus frame
// going) has arrived. After `timeoutMs` it returns the last shot as it is.
QImage settledShot(const std::function<QImage()>& grab, const QRect& moving = {}, int timeoutMs = 5000);

// The part of `area` that changes over six shots taken 250 ms apart by `grab`
// (a picture that plays); empty if nothing moves or the shots change size.
QRect movingArea(const std::function<QImage()>& grab, const QRect& area);

} // namespace kestrava::e2e

// QVERIFY2, except that the message is put together (and a screenshot kept)
// only when the check fails.
#define E2E_VERIFY2(condition, message)                                                                   \
    do {                                                                                                  \
        if (!(condition))                                                                                 \
            QFAIL(qPrintable(QStringLiteral("'%1' returned FALSE. (%2)").arg(QStringLiteral(#condition), message))); \
    } while (false)
