#include "controls.h"

#include "accessibility.h"
#include "browser_host.h"
#include "control_widgets.h"
#include "form.h"

#include <QListWidget>
#include <QTimer>
#include <QUrl>

namespace kestrava {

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
    auto* host = BrowserHost::create(form.window());
    host->loadBegun = [this] { downloadBegin(); };
    host->loadEnded = [this] { downloadComplete(); };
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
