#include "control.h"

#include "form.h"

#include <QRect>
#include <QWidget>

#include <vector>

namespace kestrava {

namespace {

// What assistive technology calls a control: the name its window gives it,
// or else its Tag, which for the window's picture buttons says what they do.
QString accessibleNameOf(const ControlDescription& d)
{
    if (d.settings.accessibleName)
        return QString::fromUtf16(d.settings.accessibleName);
    return d.settings.tag ? QString::fromUtf16(d.settings.tag) : QString();
}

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

} // namespace kestrava
