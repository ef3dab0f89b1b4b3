/*
 * Builds a black top-level window that takes in the page's view and sizes itself to the screen
 * `near` is on. It then shows full screen, comes to the front and gives the view focus. Later
 * resizes keep the view covering the window. Esc and a close request both go to onLeaveRequested
 * instead of closing it.
 */
#include "browser_full_screen.h"

#include <QAction>
#include <QCloseEvent>
#include <QPalette>
#include <QScreen>
#include <QWindow>

namespace kestrava {

BrowserFullScreen::BrowserFullScreen(QWidget* view, QWidget* near, const QString& title)
    : QWidget(nullptr, Qt::Window), m_view(view)
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("BrowserFullScreen"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    auto* leave = new QAction(this);
    leave->setShortcut(Qt::Key_Escape);
    leave->setShortcutContext(Qt::WindowShortcut);
    connect(leave, &QAction::triggered, this, &BrowserFullScreen::requestLeave);
    addAction(leave);

    // With no `near`, or one on no screen, no geometry is set before going full screen.
    if (QScreen* screen = near ? near->screen() : nullptr)
        setGeometry(screen->geometry());
    m_view->setParent(this);
    m_view->setGeometry(rect());
    m_view->show();
    showFullScreen();
    raise();
    activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
}

void BrowserFullScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view && m_view->parentWidget() == this)
        m_view->setGeometry(rect());
}

// Closed by the window manager (Alt+F4): the page leaves full screen and the
// view goes back; the window itself is taken down by its owner.
void BrowserFullScreen::closeEvent(QCloseEvent* event)
{
    event->ignore();
    requestLeave();
}

void BrowserFullScreen::requestLeave()
{
    // With no callback set, Esc and a close request do nothing at all.
    if (onLeaveRequested)
        onLeaveRequested();
}

} // namespace kestrava
