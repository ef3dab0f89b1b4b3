#include "form.h"

#include "browser_host.h"

#include "form_window.h"
#include "platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrava {

namespace {

std::unique_ptr<Control> makeControl(Form& form, const ControlDescription& d)
{
    switch (d.kind) {
    case ControlKind::Image: return std::make_unique<Image>(form, d);
    case ControlKind::Label: return std::make_unique<Label>(form, d);
    case ControlKind::Line: return std::make_unique<Line>(form, d);
    case ControlKind::ListBox: return std::make_unique<ListBox>(form, d);
    case ControlKind::Timer: return std::make_unique<Timer>(form, d);
    case ControlKind::WebBrowser: return std::make_unique<WebBrowser>(form, d);
    }
    qFatal("unknown control kind");
}

bool isWindowed(ControlKind kind)
{
    return kind == ControlKind::ListBox || kind == ControlKind::WebBrowser;
}

// The frame last seen around a framed window (device pixels), as the first
// guess for the next one where the window manager cannot tell in advance.
QMargins g_lastFrame;

// The logical size Qt is given for a window whose client area should cover
// `pixels` logical pixels (fractional at a fractional scale). Qt rounds a
// logical size to whole device pixels; of the neighbouring sizes the one
// that lands nearest the wanted device size is taken, so that the outer size,
// frame included, is right to the device pixel.
int windowPixels(double pixels, qreal ratio)
{
    const int nearest = static_cast<int>(std::lround(pixels));
    int best = nearest;
    for (int candidate : {nearest - 1, nearest + 1})
        if (std::abs(std::round(candidate * ratio) - pixels * ratio) < std::abs(std::round(best * ratio) - pixels * ratio) - 1e-9)
            best = candidate;
    return std::max(best, 1);
}

} // namespace

Form::Form(const FormDescription& description, std::span<const ControlDescription> controls)
    : m_description(description),
      m_window(new FormWindow(*this)),
      m_clientWidth(description.clientWidth),
      m_clientHeight(description.clientHeight)
{
    m_window->setWindowTitle(Caption());
    m_window->setObjectName(QString::fromUtf16(description.caption));
    if (description.borderStyle != BorderStyle::None)
        m_frame = g_lastFrame;
    applyClientSize();

    m_controls.reserve(controls.size());
    for (const ControlDescription& d : controls)
        m_controls.push_back(makeControl(*this, d));

    // Stacking: among pictures, labels and lines the first listed is in
    // front; list boxes and browser hosts lie above all of them, again the
    // first listed in front. Raising from the back to the front gives both.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->widgetAsIs() && !isWindowed((*it)->kind()))
            (*it)->widgetAsIs()->raise();
    QWidget* previous = nullptr;
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->widgetAsIs() && isWindowed((*it)->kind()))
            (*it)->widgetAsIs()->raise();
    // Tab order follows the description.
    for (const auto& control : m_controls) {
        QWidget* w = control->widgetAsIs();
        if (!w || w->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Whether a page view will be seen in the window as it is about to be shown.
// A browser placed wholly outside the client area (the splash window's) loads
// its page without a view, so its window needs no preparing for one.
bool Form::showsPageViews() const
{
    const QRect client(0, 0, toPixels(m_clientWidth), toPixels(m_clientHeight));
    return std::any_of(m_controls.begin(), m_controls.end(), [&](const auto& control) {
        return control->kind() == ControlKind::WebBrowser && control->widget()
            && control->widget()->geometry().intersects(client);
    });
}

Form::~Form()
{
    shutdownControls();
    m_controls.clear();
    if (m_window) {
        m_window->detachFromForm();
        delete m_window.data();
    }
}

QWidget* Form::window() const
{
    return m_window;
}

QString Form::Caption() const
{
    return QString::fromUtf16(m_description.caption);
}

// The compiler has found the row in the window's table; this holds the
// window to building itself from that same table.
Control& Form::controlAt(int row, ControlKind kind, const char* name)
{
    Control* control = row >= 0 && row < static_cast<int>(m_controls.size()) ? m_controls[row].get() : nullptr;
    if (!control || control->kind() != kind || std::strcmp(control->name(), name) != 0)
        qFatal("%s: row %d of the window's table is not the control its class declares", name, row);
    return *control;
}

// The frame is drawn in device pixels; in twips it is that many device
// pixels at the window's scale.
double Form::frameWidthTwips() const
{
    const qreal ratio = m_window ? m_window->devicePixelRatioF() : 1.0;
    return (m_frame.left() + m_frame.right()) / ratio * kTwipsPerPixel;
}

double Form::frameHeightTwips() const
{
    const qreal ratio = m_window ? m_window->devicePixelRatioF() : 1.0;
    return (m_frame.top() + m_frame.bottom()) / ratio * kTwipsPerPixel;
}

double Form::outerWidth() const
{
    if (m_pendingOuterWidth >= 0)
        return m_pendingOuterWidth;
    return static_cast<float>(double(m_clientWidth) + frameWidthTwips());
}

double Form::outerHeight() const
{
    if (m_pendingOuterHeight >= 0)
        return m_pendingOuterHeight;
    return static_cast<float>(double(m_clientHeight) + frameHeightTwips());
}

void Form::setOuterWidth(double twips)
{
    const float outer = static_cast<float>(twips);
    if (m_description.borderStyle != BorderStyle::None && !m_frameKnown)
        m_pendingOuterWidth = outer; // settled again once the real frame is known
    m_clientWidth = static_cast<float>(double(outer) - frameWidthTwips());
    applyClientSize();
}

void Form::setOuterHeight(double twips)
{
    const float outer = static_cast<float>(twips);
    if (m_description.borderStyle != BorderStyle::None && !m_frameKnown)
        m_pendingOuterHeight = outer;
    m_clientHeight = static_cast<float>(double(outer) - frameHeightTwips());
    applyClientSize();
}

void Form::applyClientSize()
{
    if (!m_window)
        return;
    const qreal ratio = m_window->devicePixelRatioF();
    m_window->setFixedSize(windowPixels(m_clientWidth / kTwipsPerPixel, ratio),
                           windowPixels(m_clientHeight / kTwipsPerPixel, ratio));
    platform::keepExactSize(m_window);
}

// The window manager has told the frame: an outer size asked for before is
// now made the outer size, and a window opened centred is centred again.
void Form::adoptFrame(const QMargins& frame)
{
    const bool changed = !m_frameKnown || frame != m_frame;
    m_frame = g_lastFrame = frame;
    m_frameKnown = true;
    bool resize = changed;
    if (m_pendingOuterWidth >= 0) {
        m_clientWidth = static_cast<float>(double(m_pendingOuterWidth) - frameWidthTwips());
        m_pendingOuterWidth = -1;
        resize = true;
    }
    if (m_pendingOuterHeight >= 0) {
        m_clientHeight = static_cast<float>(double(m_pendingOuterHeight) - frameHeightTwips());
        m_pendingOuterHeight = -1;
        resize = true;
    }
    if (resize)
        applyClientSize();
    if (changed && m_keepCentred)
        centreOnWorkArea();
}

void Form::windowFrameMayHaveChanged()
{
    if (m_description.borderStyle == BorderStyle::None || !m_window || !m_window->isVisible())
        return;
    const std::optional<QMargins> frame = platform::frameExtents(m_window);
    if (!frame)
        return; // not reported yet
    if (!m_frameKnown || *frame != m_frame)
        adoptFrame(*frame);
}

void Form::windowFirstPainted()
{
    if (m_state != State::Loaded || m_painted)
        return;
    m_painted = true;
    windowFrameMayHaveChanged();
    for (const auto& control : m_controls)
        control->windowPainted();
    if (Forms::s_current)
        Forms::s_current->firstFrameShown();
}

void Form::windowClosedByUser()
{
    if (m_state == State::Loaded && !Forms::ended())
        Unload();
}

void Form::setWindowState(WindowState state)
{
    if (!m_window)
        return;
    if (state == WindowState::Minimized)
        platform::requestMinimize(m_window);
    else
        m_window->showNormal();
}

bool Form::StartSystemMove()
{
    return m_window && platform::startSystemMove(m_window);
}

// A framed window asks the window manager for its frame before it is first
// shown, so that its outer size and its place are right from the start.
void Form::prepareFrame()
{
    if (m_description.borderStyle == BorderStyle::None)
        return;
    platform::setToolWindowType(m_window);
    if (const std::optional<QMargins> frame = platform::requestFrameExtents(m_window))
        adoptFrame(*frame);
}

// Centred on the work area (the screen less panels and docks), frame
// included. The client area is placed, worked out in device pixels, so
// that a frame of a device pixel or two is not rounded to whole logical
// pixels at a fractional scale.
void Form::centreOnWorkArea()
{
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRectF area = screen->availableGeometry();
    const qreal ratio = m_window->devicePixelRatioF();
    const QSizeF client = m_window->size();
    const QSizeF outer(client.width() + (m_frame.left() + m_frame.right()) / ratio,
                       client.height() + (m_frame.top() + m_frame.bottom()) / ratio);
    const QPointF topLeft = area.center() - QPointF(outer.width() / 2, outer.height() / 2)
        + QPointF(m_frame.left() / ratio, m_frame.top() / ratio);
    m_window->setGeometry(QRect(QPoint(qRound(topLeft.x()), qRound(topLeft.y())), m_window->size()));
    platform::keepExactSize(m_window);
}

void Form::present()
{
    if (!m_window || m_state != State::Loaded)
        return;
    // A window loaded from another's handler is shown with its controls in
    // place, before that handler returns.
    for (const auto& control : m_controls)
        control->placeIfDue();
    if (!m_window->isVisible() && !m_window->isMinimized()) {
        // What has to be settled before the native window exists.
        if (showsPageViews())
            BrowserHost::prepareWindow(m_window);
        if (!m_description.showInTaskbar)
            platform::setSkipTaskbar(m_window);
        prepareFrame();
        if (m_description.startUpPosition == StartUpPosition::CenterScreen) {
            m_keepCentred = true;
            centreOnWorkArea();
        }
        m_window->show();
        platform::keepExactSize(m_window);
        // The first control in the tab order has the keyboard focus.
        for (const auto& control : m_controls)
            if (control->widget() && control->widget()->focusPolicy() != Qt::NoFocus) {
                control->widget()->setFocus(Qt::OtherFocusReason);
                break;
            }
        // Some window managers report the frame only after a round trip;
        // after the last look the window stays where the user puts it.
        for (int delay : {50, 250, 1000})
            QTimer::singleShot(delay, m_window, [this, delay] {
                windowFrameMayHaveChanged();
                if (delay == 1000)
                    m_keepCentred = false;
            });
    } else if (m_window->isMinimized()) {
        // Minimised by the window manager (a key binding, a pager): brought
        // back where it was.
        m_window->showNormal();
    }
    m_window->raise();
    m_window->activateWindow();
    // Where the desktop refuses to hand the focus over (focus-stealing
    // prevention), the window at least asks for the user's attention.
    QTimer::singleShot(500, m_window, [window = m_window] {
        if (window && window->isVisible() && !window->isActiveWindow())
            QApplication::alert(window);
    });
}

void Form::shutdownControls()
{
    for (const auto& control : m_controls)
        control->shutdown();
}

void Form::Unload()
{
    if (m_state != State::Loaded)
        return;
    m_state = State::Unloaded;
    shutdownControls();
    // A window that gives way to one just shown stays on the screen until
    // that one's first frame is there, so that the screen is never without
    // a window of the program.
    Forms* forms = Forms::s_current;
    const bool linger = forms && forms->anotherWindowIsComing(*this);
    if (m_window) {
        m_window->detachFromForm();
        if (!linger)
            m_window->hide();
    }
    if (forms)
        forms->release(*this, linger);
}

} // namespace kestrava
