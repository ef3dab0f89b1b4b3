#include "browser_full_screen.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QScreen>
#include <QWindow>

namespace kestrava {

// A widget drawn into its parent's window would stay beneath a view's own
// native window.
StillCover::StillCover(QWidget* parent, const QPixmap& still, bool fit, bool nativeWindow)
    : QWidget(parent), m_still(still), m_fit(fit)
{
    setObjectName(QStringLiteral("StillCover"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(parent->rect());
    // Only a picture: the pointer's clicks go through the window to the
    // page beneath, which the user double-clicks to leave full screen.
    if (nativeWindow) {
        setWindowFlag(Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_NativeWindow);
    }
}

void StillCover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_still.isNull())
        return;
    QRect target = rect();
    if (m_fit) {
        const QSizeF logical = m_still.deviceIndependentSize();
        const QSize fitted = logical.scaled(QSizeF(size()), Qt::KeepAspectRatio).toSize();
        target = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_still);
}

BrowserFullScreen::BrowserFullScreen(QWidget* view, QWidget* near, const QString& title, const QPixmap& still)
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

    // A view in a native window of its own, moved between windows, shows
    // for a moment wherever the toolkit puts it on the way, over the
    // program's window: covered, it moves in once this window is on the
    // screen, over everything.
    if (still.isNull()) {
        takeView();
    } else {
        cover(still);
        winId();
        windowHandle()->installEventFilter(this);
        QTimer::singleShot(kTakeViewAtMostMs, this, &BrowserFullScreen::takeView);
    }
    showFullScreen();
    raise();
    activateWindow();
}

void BrowserFullScreen::takeView()
{
    if (m_viewTaken || !m_view)
        return;
    m_viewTaken = true;
    if (windowHandle())
        windowHandle()->removeEventFilter(this);
    m_view->setParent(this);
    m_view->setGeometry(rect());
    m_view->show();
    if (m_cover)
        m_cover->raise();
    if (m_hint)
        m_hint->raise();
    m_view->setFocus(Qt::OtherFocusReason);
}

bool BrowserFullScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed())
        QTimer::singleShot(0, this, &BrowserFullScreen::takeView);
    return QWidget::eventFilter(watched, event);
}

QWidget* BrowserFullScreen::hint() const
{
    return m_hint;
}

void BrowserFullScreen::cover(const QPixmap& still)
{
    m_cover = new StillCover(this, still, true, m_view->internalWinId() != 0);
    m_cover->show();
    m_cover->raise();
    if (m_hint)
        m_hint->raise();
}

void BrowserFullScreen::uncover()
{
    delete m_cover.data();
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
    if (m_cover)
        m_cover->setGeometry(rect());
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
