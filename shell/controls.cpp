#include "controls.h"

#include "accessibility.h"
#include "browser_host.h"
#include "form.h"

#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <vector>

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

QColor qColour(Colour c)
{
    return QColor(c.red(), c.green(), c.blue());
}

// What assistive technology calls a control: the name its window gives it,
// or else its Tag, which for the window's picture buttons says what they do.
QString accessibleNameOf(const ControlDescription& d)
{
    if (d.settings.accessibleName)
        return QString::fromUtf16(d.settings.accessibleName);
    return d.settings.tag ? QString::fromUtf16(d.settings.tag) : QString();
}

// A picture and, where the art program drew one, its rendition at twice the
// size for high-density screens.
class Picture {
public:
    explicit Picture(const QString& name)
        : m_normal(name)
    {
        QString doubled = name;
        doubled.insert(doubled.lastIndexOf(QLatin1Char('.')), QStringLiteral("@2x"));
        if (QFile::exists(doubled)) {
            m_doubled.load(doubled);
            m_doubled.setDevicePixelRatio(2.0);
        }
    }
    QSize size() const { return m_normal.size(); }
    const QPixmap& forRatio(qreal ratio) const { return ratio > 1.0 && !m_doubled.isNull() ? m_doubled : m_normal; }

private:
    QPixmap m_normal;
    QPixmap m_doubled;
};

class ImageWidget final : public QWidget, public accessibility::Described {
public:
    ImageWidget(Image& control, QWidget* parent) : QWidget(parent), m_control(control), m_picture(control.picture())
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QSize pictureSize() const { return m_picture.size(); }

    // A picture that takes clicks is the window's button.
    QAccessible::Role accessibleRole() const override
    {
        return pressable() ? QAccessible::Button : QAccessible::Graphic;
    }
    bool pressable() const override { return bool(m_control.onClick); }
    void press() override { m_control.click(); }

protected:
    void paintEvent(QPaintEvent*) override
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
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        m_pressed = event->button();
        const QPointF p = event->position();
        m_control.mouseDown(buttonCode(event->button()), shiftCode(event->modifiers()),
                            static_cast<float>(p.x() * kTwipsPerPixel), static_cast<float>(p.y() * kTwipsPerPixel));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        const bool click = m_pressed == Qt::LeftButton && event->button() == Qt::LeftButton
            && rect().contains(event->position().toPoint());
        m_pressed = Qt::NoButton;
        if (click)
            m_control.click();
    }

private:
    Image& m_control;
    Picture m_picture;
    Qt::MouseButton m_pressed = Qt::NoButton;
};

// Captions are set on a 12-pixel line, the line the windows were laid out
// for: the baseline 10 pixels down, 2 pixels left below it for descenders.
// The interface font draws its ideographs a little taller than the line
// (anti-aliasing adds a faint row above and below), so the widget reaches
// that far beyond the line on both sides and no glyph is ever cut; the
// label's own Top and Height stay the line's.
constexpr int kLineAscentPx = 10;
constexpr int kLinePx = 12;
constexpr int kInkOverhangPx = 2;

class LabelWidget final : public QWidget, public accessibility::Described {
public:
    LabelWidget(Label& control, QWidget* parent) : QWidget(parent), m_control(control)
    {
        // Unhinted outlines keep the ideographs' height the same at every
        // density instead of rounding them up to the next pixel row.
        QFont captionFont = font();
        captionFont.setHintingPreference(QFont::PreferNoHinting);
        setFont(captionFont);
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString shownText() const override { return m_control.Caption; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_control.backStyle() != BackStyle::Transparent)
            painter.fillRect(rect().adjusted(0, kInkOverhangPx, 0, -kInkOverhangPx), palette().window());
        painter.setPen(qColour(m_control.ForeColor));
        painter.drawText(QPointF(0, kInkOverhangPx + kLineAscentPx), m_control.Caption);
    }
    // A label takes the mouse and does nothing with it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    Label& m_control;
};

class LineWidget final : public QWidget, public accessibility::Described {
public:
    LineWidget(Line& control, QWidget* parent) : QWidget(parent), m_control(control)
    {
        // A line never takes the mouse: presses reach whatever lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Separator; }
    // Places the widget around the line, with room for the pen.
    void follow()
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

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(qColour(m_control.BorderColor));
        pen.setWidth(std::max(1, int(m_control.BorderWidth)));
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(m_from, m_to);
    }

private:
    Line& m_control;
    QPoint m_from;
    QPoint m_to;
};

class ListWidget final : public QListWidget {
public:
    ListWidget(ListBox& control, QWidget* parent)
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

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QPainter(this).fillRect(static_cast<QPaintEvent*>(event)->rect(), m_back);
        return QListWidget::event(event);
    }
    // The entry under the pointer is selected by the first click, so
    // ListIndex already names it when DblClick is raised.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QListWidget::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton)
            m_control.dblClick();
    }
    // A single-selection list box ignores Ctrl: a click selects the entry
    // under the pointer, also when it is selected already (Qt would take
    // Ctrl as "deselect" and leave nothing selected).
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override
    {
        const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
        if (command.testFlag(QItemSelectionModel::Deselect))
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        return command;
    }
    // Enter opens the selected entry as a double-click does, for those who
    // use the list from the keyboard or a screen reader.
    void keyPressEvent(QKeyEvent* event) override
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

private:
    ListBox& m_control;
    QColor m_back;
};

} // namespace

// -------------------------------------------------------------- HandlerScope

namespace {

// How many handlers are running, one inside the other (a window loaded from
// a click), and the controls waiting to be placed when the outermost returns,
// in the order their properties first changed.
int g_handlersRunning = 0;
std::vector<Control*> g_placementsDue;

} // namespace

HandlerScope::HandlerScope()
{
    ++g_handlersRunning;
}

HandlerScope::~HandlerScope()
{
    if (--g_handlersRunning == 0)
        Control::placeEveryDue();
}

// ------------------------------------------------------------------- Control

Control::Control(Form& form, const ControlDescription& d)
    : m_form(form), m_name(d.name), m_kind(d.kind), m_tag(d.settings.tag), m_accessibleName(accessibleNameOf(d))
{
}

Control::~Control()
{
    if (m_placementDue)
        std::erase(g_placementsDue, this);
    if (m_widget)
        delete m_widget.data();
}

bool Control::accepting() const
{
    return m_form.isLoaded() && !Forms::ended();
}

// Whoever reaches for the widget finds it where the properties put it.
QWidget* Control::widget() const
{
    const_cast<Control*>(this)->placeIfDue();
    return m_widget;
}

QWidget* Control::widgetAsIs() const
{
    return m_widget;
}

void Control::placementDue()
{
    if (!m_placementDue) {
        m_placementDue = true;
        g_placementsDue.push_back(this);
    }
    if (g_handlersRunning == 0)
        placeIfDue();
}

void Control::placeIfDue()
{
    if (!m_placementDue)
        return;
    m_placementDue = false;
    std::erase(g_placementsDue, this);
    place();
}

// Placing a widget may make another control due (its handlers may run while
// a resize is delivered); those are placed too before this returns.
void Control::placeEveryDue()
{
    while (!g_placementsDue.empty())
        g_placementsDue.front()->placeIfDue();
}

// The widget is named after its control, for assistive technology as well.
void Control::setWidget(QWidget* widget)
{
    widget->setObjectName(QString::fromLatin1(m_name));
    if (!m_accessibleName.isEmpty())
        widget->setAccessibleName(m_accessibleName);
    m_widget = widget;
}

RectControl::RectControl(Form& form, const ControlDescription& d)
    : Control(form, d),
      Left(*this, d.place.left),
      Top(*this, d.place.top),
      Width(*this, d.place.width),
      Height(*this, d.place.height),
      Visible(*this, d.settings.visible)
{
}

QRect RectControl::pixelRect() const
{
    const int left = toPixels(Left);
    const int top = toPixels(Top);
    return QRect(left, top, toPixels(double(Left) + double(Width)) - left, toPixels(double(Top) + double(Height)) - top);
}

void RectControl::placeWidget(const QRect& rect)
{
    QWidget* w = widgetAsIs();
    if (!w)
        return;
    w->setGeometry(rect);
    w->setVisible(Visible);
}

void RectControl::place()
{
    placeWidget(pixelRect());
}

// --------------------------------------------------------------------- Image

Image::Image(Form& form, const ControlDescription& d)
    : RectControl(form, d), Stretch(*this, d.settings.stretch), m_picture(QString::fromLatin1(d.settings.picture))
{
    auto* w = new ImageWidget(*this, form.window());
    setWidget(w);
    // Without Stretch the control takes its picture's size.
    if (!Stretch && !w->pictureSize().isEmpty()) {
        Width.assignQuietly(toTwips(w->pictureSize().width()));
        Height.assignQuietly(toTwips(w->pictureSize().height()));
    }
    placementDue();
}

void Image::mouseDown(int button, int shift, float x, float y)
{
    runHandler(onMouseDown, button, shift, x, y);
}

void Image::click()
{
    runHandler(onClick);
}

// --------------------------------------------------------------------- Label

Label::Label(Form& form, const ControlDescription& d)
    : RectControl(form, d),
      Caption(*this, QString::fromUtf16(d.settings.caption ? d.settings.caption : u"")),
      ForeColor(*this, d.settings.foreColor),
      m_autoSize(d.settings.autoSize),
      m_backStyle(d.settings.backStyle)
{
    setWidget(new LabelWidget(*this, form.window()));
    propertyChanged();
}

// The size follows the caption at once, so that a handler reading Width
// after setting Caption finds the new width; the widget follows later.
void Label::propertyChanged()
{
    if (m_autoSize)
        fitToCaption();
    placementDue();
}

// The widget reaches beyond the label's line above and below, so that the
// faint edges of the glyphs are drawn whole.
void Label::place()
{
    QWidget* w = widgetAsIs();
    if (!w)
        return;
    placeWidget(pixelRect().adjusted(0, -kInkOverhangPx, 0, kInkOverhangPx));
    w->update();
    accessibility::shownTextChanged(w);
}

// AutoSize keeps the top left where it is and fits the rest to the text: as
// wide as the text, one line high.
void Label::fitToCaption()
{
    if (QWidget* w = widgetAsIs()) {
        Width.assignQuietly(toTwips(w->fontMetrics().horizontalAdvance(Caption)));
        Height.assignQuietly(toTwips(kLinePx));
    }
}

// ---------------------------------------------------------------------- Line

Line::Line(Form& form, const ControlDescription& d)
    : Control(form, d),
      X1(*this, d.segment.x1),
      Y1(*this, d.segment.y1),
      X2(*this, d.segment.x2),
      Y2(*this, d.segment.y2),
      BorderColor(*this, d.settings.borderColor),
      BorderWidth(*this, d.settings.borderWidth)
{
    setWidget(new LineWidget(*this, form.window()));
    placementDue();
}

void Line::place()
{
    if (auto* w = static_cast<LineWidget*>(widgetAsIs()))
        w->follow();
}

// ------------------------------------------------------------------- ListBox

ListBox::ListBox(Form& form, const ControlDescription& d) : RectControl(form, d)
{
    setWidget(new ListWidget(*this, form.window()));
    placementDue();
}

static QListWidget* listOf(const Control& control)
{
    return static_cast<QListWidget*>(control.widget());
}

void ListBox::AddItem(const QString& item)
{
    if (auto* list = listOf(*this))
        list->addItem(item);
}

int ListBox::ListCount() const
{
    auto* list = listOf(*this);
    return list ? list->count() : 0;
}

QString ListBox::List(int index) const
{
    auto* list = listOf(*this);
    auto* item = list ? list->item(index) : nullptr;
    return item ? item->text() : QString();
}

// The list's own current row is not enough: the list moves it to the first
// entry when it takes the focus, without selecting anything.
qint16 ListBox::ListIndex() const
{
    auto* list = listOf(*this);
    if (!list)
        return -1;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? qint16(-1) : static_cast<qint16>(list->row(selected.first()));
}

void ListBox::dblClick()
{
    runHandler(onDblClick);
}

// --------------------------------------------------------------------- Timer

Timer::Timer(Form& form, const ControlDescription& d)
    : Control(form, d),
      Interval(*this, d.settings.interval),
      Enabled(*this, d.settings.enabled),
      m_timer(std::make_unique<QTimer>())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { tick(); });
    propertyChanged();
}

Timer::~Timer() = default;

int Timer::period() const
{
    return std::max(15, int(Interval));
}

// Enabling a running timer leaves it running; only a change of interval or
// switching it off touches the countdown.
void Timer::propertyChanged()
{
    if (!m_timer)
        return;
    const bool run = Enabled && Interval > 0 && form().isLoaded() && !Forms::ended();
    if (!run) {
        m_timer->stop();
        return;
    }
    if (!m_timer->isActive() || m_timer->interval() != period())
        m_timer->start(period());
}

void Timer::shutdown()
{
    m_timer->stop();
}

void Timer::tick()
{
    runHandler(onTimer);
}

// ---------------------------------------------------------------- WebBrowser

WebBrowser::WebBrowser(Form& form, const ControlDescription& d) : RectControl(form, d)
{
    auto* host = new BrowserHost(*this, form.window());
    setWidget(host);
    placementDue();
}

WebBrowser::~WebBrowser() = default;

BrowserHost* WebBrowser::host() const
{
    return static_cast<BrowserHost*>(widget());
}

void WebBrowser::Navigate(const QString& address)
{
    m_requested = address;
    if (BrowserHost* h = host())
        h->navigate(QUrl(address));
}

void WebBrowser::windowPainted()
{
    if (BrowserHost* h = host())
        h->start();
}

void WebBrowser::shutdown()
{
    if (BrowserHost* h = host())
        h->discard();
}

void WebBrowser::downloadBegin()
{
    runHandler(onDownloadBegin);
}

void WebBrowser::downloadComplete()
{
    runHandler(onDownloadComplete);
}

} // namespace kestrava
