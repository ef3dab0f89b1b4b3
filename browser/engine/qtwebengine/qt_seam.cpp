// The part of the Qt WebEngine engine the seam asks of every engine: its
// page views (a page life with Qt WebEngine's pages) and what it needs
// settled before the application object and a window exist.

#include "browser_host.h"
#include "page_life.h"
#include "qt_page.h"

#include <QCoreApplication>
#include <QOpenGLWidget>

namespace kestrava {

BrowserHost* BrowserHost::create(QWidget* parent)
{
    return new PageLife(parent, {
        // The first view, and with it the whole web engine, is created once
        // the window's first frame is on the screen (or half a second after
        // the window was shown should no frame come): starting the engine
        // costs a noticeable fraction of a second, and a window must not
        // wait for it to be seen.
        .start = [] { return true; },
        .makePage = [](QWidget* pageParent) -> EnginePage* { return new QtPage(pageParent); },
    });
}
QString BrowserHost::engineName()
{
    return QStringLiteral("qtwebengine");
}

void BrowserHost::prepareApplication()
{
    // Qt WebEngine draws through a GL context shared with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString BrowserHost::unusableBecause()
{
    return {};
}

QString BrowserHost::requiredPlatform()
{
    return {};
}

void BrowserHost::prepareWindow(QWidget* window)
{
    // A GPU-rendered child present from the start makes Qt create the window
    // ready for them; without it Qt replaces the window's native window when
    // the first page view arrives: the window vanishes for a moment and comes
    // back, and whatever was set on the old native window is lost. It has to
    // be shown to count (a hidden one is ignored), so it is one pixel, placed
    // outside the window.
    auto* marker = new QOpenGLWidget(window);
    marker->setObjectName(QStringLiteral("pageViewReady"));
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setGeometry(-10, -10, 1, 1);
}

} // namespace kestrava
