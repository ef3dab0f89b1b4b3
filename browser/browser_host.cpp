#include "browser_host.h"

#include "browser_platform.h"

#include <QEvent>

namespace kestrava {

// Where the host lies in its window, however deep (an engine's host fills
// the stand-in the program made for it).
bool BrowserHost::seenInWindow() const
{
    const QWidget* top = window();
    if (top == this)
        return false;
    return top->rect().intersects(QRect(mapTo(top, QPoint(0, 0)), size()));
}

void BrowserHost::setShownPagePlaying(bool playing)
{
    m_shownPagePlaying = playing;
    updateScreenAwake();
}

void BrowserHost::watchWindow()
{
    window()->installEventFilter(this);
}

void BrowserHost::stopKeepingScreenAwake()
{
    m_mayKeepAwake = false;
    updateScreenAwake();
}

void BrowserHost::updateScreenAwake()
{
    const bool shown = window()->isVisible() && !window()->isMinimized();
    platform::keepScreenAwake(this, m_mayKeepAwake && m_shownPagePlaying && shown);
}

// Minimised, hidden or shown again, the window decides whether the screen
// is kept awake.
bool BrowserHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window()
        && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide
            || event->type() == QEvent::Show))
        updateScreenAwake();
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrava
