#include "browser_full_screen.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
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

    if (QScreen* screen = near ? near->screen() : nullptr)
        setGeometry(screen->geometry());
    m_view->setParent(this);
    m_view->setGeometry(rect());
    m_view->show();

    m_hint = new QLabel(QStringLiteral("按 Esc 键可退出全屏"), this);
    m_hint->setObjectName(QStringLiteral("FullScreenHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setStyleSheet(QStringLiteral("background: rgba(32, 32, 32, 215); color: white; border-radius: 6px;"
                                         "padding: 10px 18px; font-size: 16px;"));
    m_hint->adjustSize();
    placeHint();
    m_hint->show();
    m_hint->raise();
    QTimer::singleShot(kHintMs, m_hint, &QObject::deleteLater);

    showFullScreen();
    raise();
    activateWindow();
    m_view->setFocus(Qt::OtherFocusReason);
}

QWidget* BrowserFullScreen::hint() const
{
    return m_hint;
}

void BrowserFullScreen::placeHint()
{
    if (!m_hint)
        return;
    m_hint->move((width() - m_hint->width()) / 2, std::max(0, height() / 12));
    m_hint->raise();
}

void BrowserFullScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view && m_view->parentWidget() == this)
        m_view->setGeometry(rect());
    placeHint();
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
    if (onLeaveRequested)
        onLeaveRequested();
}

} // namespace kestrava
