#include "form_window.h"

#include "form.h"
#include "platform.h"

#include <QCloseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

namespace kestrava {

namespace {

// The frame a window asks the window manager for: none for a borderless
// window; for a framed one a title and, as its description says, the close,
// minimise and maximise buttons.
Qt::WindowFlags flagsFor(const FormDescription& d)
{
    if (d.borderStyle == BorderStyle::None)
        return Qt::Window | Qt::FramelessWindowHint;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | platform::nativeToolWindowFlags();
    if (d.controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (d.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (d.maxButton)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

FormWindow::FormWindow(Form& form)
    : QWidget(nullptr, flagsFor(form.description())),
      m_form(&form),
      m_back(form.BackColor().red(), form.BackColor().green(), form.BackColor().blue()),
      m_showInTaskbar(form.description().showInTaskbar),
      m_toolWindow(form.description().borderStyle == BorderStyle::FixedToolWindow)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void FormWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_back);
}

// Whatever is set on the native window is set again should Qt ever replace it.
bool FormWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WinIdChange && internalWinId()) {
        if (!m_showInTaskbar)
            platform::setSkipTaskbar(this);
        if (m_toolWindow)
            platform::setToolWindowType(this);
    }
    return QWidget::event(event);
}

// The window's first frame is painted and flushed while its first expose is
// handled; what is queued from there runs once the frame is on the screen.
// (The window's own paint event is no sign: a picture covering the whole
// window means the window itself is never asked to paint.)
bool FormWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && !m_painted && m_form && windowHandle() && windowHandle()->isExposed()) {
        m_painted = true;
        QTimer::singleShot(0, this, [this] {
            if (m_form)
                m_form->windowFirstPainted();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void FormWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_form)
        m_form->windowClosedByUser();
}

void FormWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_form)
        m_form->windowFrameMayHaveChanged();
}

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_form)
        m_form->windowFrameMayHaveChanged();
}

void FormWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_watchingExpose && windowHandle()) {
        m_watchingExpose = true;
        windowHandle()->installEventFilter(this);
    }
    if (m_form)
        m_form->windowFrameMayHaveChanged();
}

} // namespace kestrava
