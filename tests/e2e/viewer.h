#pragma once

// The program as the end-to-end tests know it from outside: its window
// captions, where its controls are laid out, and the site it talks to.

#include "desktop.h"

#include <demo_site.h>

#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

namespace kestrava::e2e {

namespace caption {
inline const QString splash = QStringLiteral("Kestrava 1.0.0 Full");
inline const QString main = QStringLiteral("Kestrava");
inline const QString about = QStringLiteral("关于Kestrava");
inline const QString help = QStringLiteral("使用帮助/Help");
inline const QString feedback = QStringLiteral("Bug报告~Kestrava");
} // namespace caption

// A control's place in its window's client area, in twips.
struct Place {
    double left, top, width, height;
    QPointF centre() const { return {left + width / 2, top + height / 2}; }
    QRect pixels() const { return pixelRect(left, top, width, height); }
};

// The main window's controls where its load handler leaves them, for a
// window of 8835 x 5565 twips (589 x 371 pixels).
namespace form2 {
constexpr Place window{0, 0, 8835, 5565};
constexpr Place List1{25, 480, 2380, 4740};
constexpr Place WebBrowser1{2600, 480, 6135, 4095};
constexpr Place Image12{8520, 5240, 150, 165};    // show-toolbar arrow, hidden at first
constexpr Place Label2{2640, 5340, 3600, 180};    // maker's notice; its width follows its text
constexpr Place Image11{4680, 4800, 150, 180};    // hide-toolbar arrow
constexpr Place Image10{2430, 2160, 150, 930};    // list panel handle
constexpr Place Label1{8160, 5340, 540, 180};     // "正式版"; its width follows its text
constexpr Place Image9{7440, 4680, 1020, 480};    // feedback button
constexpr Place Image8{6240, 4680, 1020, 480};    // Help button
constexpr Place Image7{5040, 4680, 1020, 480};    // About button
constexpr Place Image5{8225, 0, 255, 405};        // minimise
constexpr Place Image4{8540, 0, 255, 405};        // exit
constexpr Place Image3{0, 5235, 20535, 330};      // bottom bar, far wider than the window
constexpr Place Image2{2417.5, 0, 3600, 405};     // logo
constexpr Place Image1{0, 0, 20160, 405};         // title strip, far wider than the window
// The side lines: x in twips, from y1 to y2, 2 pixels wide, red 128 green 128 blue 255.
constexpr double Line1X = 4;
constexpr double Line2X = 8815;
constexpr double LineY1 = 202.5;
constexpr double LineY2 = 5400;
} // namespace form2

// The port of the site address compiled into the program, when it is one on
// 127.0.0.1 that a test can serve; otherwise why not.
std::optional<quint16> compiledSitePort(QString* whyNot);

// Starts the demo site on the compiled-in port. Fails with a clear reason if
// something else already listens there.
bool startSiteForProgram(DemoSite& site, quint16 port, QString* error);

// True if nothing accepts connections on 127.0.0.1:port.
bool nothingListensOn(quint16 port);

// Starts the program and waits until the main window has replaced the splash
// window. Returns the main window, or 0 with the reason in `error`.
WindowId startViewer(const Desktop& desktop, Program& program, QString* error, int timeoutMs = 30000);

// What a test of the running viewer starts from: its own desktop, the demo
// site on the program's compiled-in port, and the program with its main
// window up. Returns an empty string when all is up, else why not; *skip
// tells whether the test cannot run here (rather than failed).
QString startViewerSession(Desktop& desktop, DemoSite& site, std::unique_ptr<Program>& program, WindowId& main,
                           bool* skip);

// The same on a desktop the test has started (and set up) itself.
QString startViewerOn(const Desktop& desktop, DemoSite& site, std::unique_ptr<Program>& program, WindowId& main,
                      bool* skip);

// startViewerSession() or startViewerOn() inside a test function: skips or
// fails it.
#define KESTRAVA_VIEWER_STARTED(start, desktop, site, program, main)                                \
    do {                                                                                            \
        bool skip_ = false;                                                                         \
        const QString whyNot_ = start(desktop, site, program, main, &skip_);                        \
        if (skip_)                                                                                  \
            QSKIP(qPrintable(whyNot_));                                                             \
        QVERIFY2(whyNot_.isEmpty(), qPrintable(whyNot_));                                           \
    } while (false)
#define KESTRAVA_START_VIEWER_SESSION(desktop, site, program, main)                                 \
    KESTRAVA_VIEWER_STARTED(startViewerSession, desktop, site, program, main)
#define KESTRAVA_START_VIEWER_ON(desktop, site, program, main)                                      \
    KESTRAVA_VIEWER_STARTED(startViewerOn, desktop, site, program, main)

// How many logged requests have a PATH matching `pathRegex` exactly.
int countRequests(const DemoSite& site, const QString& pathRegex, const QString& method = QStringLiteral("GET"));

} // namespace kestrava::e2e
