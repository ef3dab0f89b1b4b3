#include "control_widgets.h"

#include "controls.h"
#include "form.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kestrava {

namespace {

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return LeftButton;
    case Qt::RightButton: return RightButton;
    case Qt::MiddleButton: return MiddleButton;
    default: return 0;
    }
}

int shiftCode(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? ShiftMask : 0) | (modifiers & Qt::ControlModifier ? CtrlMask : 0)
        | (modifiers & Qt::AltModifier ? AltMask : 0);
}

} // namespace

QColor qColour(Colour c)
{
    return QColor(c.red(), c.green(), c.blue());
}

Picture::Picture(const QString& name) : m_normal(name)
{
    QString doubled = name;
    doubled.insert(doubled.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
    if (QFile::exists(doubled)) {
        m_doubled.load(doubled);
        m_doubled.setDevicePixelRatio(2.0);
    }
}

// --------------------------------------------------------------- ImageWidget

ImageWidget::ImageWidget(Image& control, QWidget* parent)
    : QWidget(parent), m_control(control), m_picture(control.picture())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A picture that takes clicks is the window's button.
QAccessible::Role ImageWidget::accessibleRole() const
{
    return pressable() ? QAccessible::Button : QAccessible::Graphic;
}

bool ImageWidget::pressable() const
{
    return bool(m_control.onClick);
}

void ImageWidget::press()
{
    m_control.click();
}

void ImageWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QPixmap& pixmap = m_picture.forRatio(ratio);
    // A picture drawn for the screen's density is copied pixel for pixel,
    // also when stretched: the stretched pictures repeat alike columns, and
    // blending them only adds rounding errors. One drawn for another
    // density (a 1.5x screen) is resampled smoothly instead of dropping
    // every fourth pixel.
    if (pixmap.devicePixelRatio() != ratio)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_control.Stretch) {
        painter.drawPixmap(rect(), pixmap);
    } else {
        painter.drawPixmap(QRect(QPoint(0, 0), m_picture.size()), pixmap);
    }
}

void ImageWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    m_pressed = event->button();
    const QPointF p = event->position();
    m_control.mouseDown(buttonCode(event->button()), shiftCode(event->modifiers()),
                        static_cast<float>(p.x() * kTwipsPerPixel), static_cast<float>(p.y() * kTwipsPerPixel));
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool click = m_pressed == Qt::LeftButton && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = Qt::NoButton;
    if (click)
        m_control.click();
}

// --------------------------------------------------------------- LabelWidget

LabelWidget::LabelWidget(Label& control, QWidget* parent) : QWidget(parent), m_control(control)
{
    // Unhinted outlines keep the ideographs' height the same at every
    // density instead of rounding them up to the next pixel row.
    QFont captionFont = font();
    captionFont.setHintingPreference(QFont::PreferNoHinting);
    setFont(captionFont);
}

QString LabelWidget::shownText() const
{
    return m_control.Caption;
}

void LabelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_control.backStyle() != BackStyle::Transparent)
        painter.fillRect(rect().adjusted(0, kInkOverhangPx, 0, -kInkOverhangPx), palette().window());
    painter.setPen(qColour(m_control.ForeColor));
    painter.drawText(QPointF(0, kInkOverhangPx + kLineAscentPx), m_control.Caption);
}

void LabelWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void LabelWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void LabelWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

// ---------------------------------------------------------------- LineWidget

LineWidget::LineWidget(Line& control, QWidget* parent) : QWidget(parent), m_control(control)
{
    // A line never takes the mouse: presses reach whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::follow()
{
    const int pen = std::max(1, int(m_control.BorderWidth));
    const QPoint a(toPixels(m_control.X1), toPixels(m_control.Y1));
    const QPoint b(toPixels(m_control.X2), toPixels(m_control.Y2));
    const QRect bounds = QRect(a, b).normalized().adjusted(-pen, -pen, pen, pen);
    setGeometry(bounds);
    m_from = a - bounds.topLeft();
    m_to = b - bounds.topLeft();
    update();
}

void LineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(qColour(m_control.BorderColor));
    pen.setWidth(std::max(1, int(m_control.BorderWidth)));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(m_from, m_to);
}

// ---------------------------------------------------------------- ListWidget

ListWidget::ListWidget(ListBox& control, QWidget* parent)
    : QListWidget(parent), m_control(control), m_back(qColour(control.form().BackColor()))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    // The list covers its whole rectangle, so a slide moves it by copying
    // what is already drawn instead of painting it, its scroll bar and
    // entries afresh at every step; whatever its style leaves out shows
    // the window's back colour, as it would without this.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ListWidget::event(QEvent* event)
{
    if (event->type() == QEvent::Paint)
        QPainter(this).fillRect(static_cast<QPaintEvent*>(event)->rect(), m_back);
    return QListWidget::event(event);
}

// The entry under the pointer is selected by the first click, so
// ListIndex already names it when DblClick is raised.
void ListWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        m_control.dblClick();
}

// A single-selection list box ignores Ctrl: a click selects the entry
// under the pointer, also when it is selected already (Qt would take
// Ctrl as "deselect" and leave nothing selected).
QItemSelectionModel::SelectionFlags ListWidget::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    if (command.testFlag(QItemSelectionModel::Deselect))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

// Enter opens the selected entry as a double-click does, for those who
// use the list from the keyboard or a screen reader.
void ListWidget::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat())
            m_control.dblClick();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace kestrava
