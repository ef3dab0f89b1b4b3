#include "form.h"

#include "form_window.h"
#include "platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace kestrava {

namespace {

Qt::WindowFlags flagsFor(const FormDescription& d)
{
    if (d.borderStyle == BorderStyle::None)
        return Qt::Window | Qt::FramelessWindowHint;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
#ifdef Q_OS_WIN
    // Windows draws a tool window with the narrow title bar and keeps it off
    // the taskbar by itself.
    flags |= Qt::Tool;
#endif
    if (d.controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (d.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (d.maxButton)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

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

// The frame last seen around a framed window, as the first guess for the
// next one, so that a tool window opened again does not jump when the
// window manager reports its frame.
int g_lastFrameWidthPx = 0;
int g_lastFrameHeightPx = 0;

} // namespace

// ---------------------------------------------------------------- FormWindow

FormWindow::FormWindow(Form& form)
    : QWidget(nullptr, flagsFor(form.description())),
      m_form(&form),
      m_back(form.BackColor().red(), form.BackColor().green(), form.BackColor().blue()),
      m_showInTaskbar(form.description().showInTaskbar)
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
    if (event->type() == QEvent::WinIdChange && !m_showInTaskbar && internalWinId())
        platform::setSkipTaskbar(this);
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

// ---------------------------------------------------------------------- Form

Form::Form(const FormDescription& description, std::span<const ControlDescription> controls)
    : m_description(description),
      m_window(new FormWindow(*this)),
      m_clientWidth(description.clientWidth),
      m_clientHeight(description.clientHeight)
{
    m_window->setWindowTitle(Caption());
    m_window->setObjectName(QString::fromUtf16(description.caption));
    if (description.borderStyle != BorderStyle::None) {
        m_frameWidthPx = g_lastFrameWidthPx;
        m_frameHeightPx = g_lastFrameHeightPx;
    }
    applyClientSize();

    m_controls.reserve(controls.size());
    for (const ControlDescription& d : controls)
        m_controls.push_back(makeControl(*this, d));

    // Stacking: among pictures, labels and lines the first listed is in
    // front; list boxes and browser hosts lie above all of them, again the
    // first listed in front. Raising from the back to the front gives both.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->widget() && !isWindowed((*it)->kind()))
            (*it)->widget()->raise();
    QWidget* previous = nullptr;
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->widget() && isWindowed((*it)->kind()))
            (*it)->widget()->raise();
    // Tab order follows the description.
    for (const auto& control : m_controls) {
        QWidget* w = control->widget();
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

Control& Form::controlAt(int row, ControlKind kind)
{
    Control& control = *m_controls.at(static_cast<size_t>(row));
    if (control.kind() != kind)
        qFatal("control %s is not of the kind its window expects", control.name());
    return control;
}

double Form::Width() const
{
    if (m_pendingOuterWidth >= 0)
        return m_pendingOuterWidth;
    return static_cast<float>(double(m_clientWidth) + toTwips(m_frameWidthPx));
}

double Form::Height() const
{
    if (m_pendingOuterHeight >= 0)
        return m_pendingOuterHeight;
    return static_cast<float>(double(m_clientHeight) + toTwips(m_frameHeightPx));
}

void Form::setWidth(double twips)
{
    const float outer = static_cast<float>(twips);
    if (m_description.borderStyle != BorderStyle::None && !m_painted)
        m_pendingOuterWidth = outer; // settled again once the real frame is known
    m_clientWidth = static_cast<float>(double(outer) - toTwips(m_frameWidthPx));
    applyClientSize();
}

void Form::setHeight(double twips)
{
    const float outer = static_cast<float>(twips);
    if (m_description.borderStyle != BorderStyle::None && !m_painted)
        m_pendingOuterHeight = outer;
    m_clientHeight = static_cast<float>(double(outer) - toTwips(m_frameHeightPx));
    applyClientSize();
}

void Form::applyClientSize()
{
    if (m_window)
        m_window->setFixedSize(toPixels(m_clientWidth), toPixels(m_clientHeight));
}

void Form::windowFrameMayHaveChanged()
{
    if (m_description.borderStyle == BorderStyle::None || !m_window || !m_window->isVisible())
        return;
    QWindow* handle = m_window->windowHandle();
    if (!handle)
        return;
    const QMargins margins = handle->frameMargins();
    const int width = margins.left() + margins.right();
    const int height = margins.top() + margins.bottom();
    if (width == 0 && height == 0)
        return; // not reported yet
    const bool changed = width != m_frameWidthPx || height != m_frameHeightPx;
    m_frameWidthPx = g_lastFrameWidthPx = width;
    m_frameHeightPx = g_lastFrameHeightPx = height;
    bool resize = changed;
    if (m_pendingOuterWidth >= 0) {
        m_clientWidth = static_cast<float>(double(m_pendingOuterWidth) - toTwips(width));
        m_pendingOuterWidth = -1;
        resize = true;
    }
    if (m_pendingOuterHeight >= 0) {
        m_clientHeight = static_cast<float>(double(m_pendingOuterHeight) - toTwips(height));
        m_pendingOuterHeight = -1;
        resize = true;
    }
    if (resize)
        applyClientSize();
}

void Form::windowFirstPainted()
{
    if (m_state != State::Loaded || m_painted)
        return;
    m_painted = true;
    windowFrameMayHaveChanged();
    for (const auto& control : m_controls)
        control->windowPainted();
    Forms::firstFrameShown();
}

void Form::windowClosedByUser()
{
    if (m_state == State::Loaded && !Forms::ended())
        Unload();
}

int Form::WindowState() const
{
    return m_window && m_window->isMinimized() ? 1 : 0;
}

void Form::setWindowState(int state)
{
    if (!m_window)
        return;
    if (state == 1)
        m_window->showMinimized();
    else
        m_window->showNormal();
}

quintptr Form::hWnd() const
{
    return m_window ? static_cast<quintptr>(m_window->winId()) : 0;
}

bool Form::StartSystemMove()
{
    return m_window && platform::startSystemMove(m_window);
}

void Form::present()
{
    if (!m_window || m_state != State::Loaded)
        return;
    if (!m_window->isVisible() && !m_window->isMinimized()) {
        if (m_description.startUpPosition == 2) {
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            const QSize outer(toPixels(Width()), toPixels(Height()));
            m_window->move(screen.center() - QPoint(outer.width() / 2, outer.height() / 2));
        }
        // What has to be settled before the native window exists.
        if (showsPageViews())
            platform::prepareForPageViews(m_window);
        if (!m_description.showInTaskbar)
            platform::setSkipTaskbar(m_window);
        m_window->show();
        // The first control in the tab order has the keyboard focus.
        for (const auto& control : m_controls)
            if (control->widget() && control->widget()->focusPolicy() != Qt::NoFocus) {
                control->widget()->setFocus(Qt::OtherFocusReason);
                break;
            }
        // Some window managers report the frame only after a round trip.
        for (int delay : {50, 250, 1000})
            QTimer::singleShot(delay, m_window, [this] { windowFrameMayHaveChanged(); });
    }
    m_window->raise();
    m_window->activateWindow();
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
    const bool linger = Forms::anotherWindowIsComing(*this);
    if (m_window) {
        m_window->detachFromForm();
        if (!linger)
            m_window->hide();
    }
    Forms::release(*this, linger);
}

// --------------------------------------------------------------------- Forms

namespace {

struct Registry {
    std::vector<std::pair<std::type_index, std::unique_ptr<Form>>> loaded;
    // Unloaded windows wait here until the handler that unloaded them has
    // returned; they are destroyed on the next turn of the event loop.
    std::vector<std::unique_ptr<Form>> unloaded;
    bool ended = false;
    // What ends the program: leaving the main event loop.
    std::function<void()> exit = [] { QCoreApplication::exit(0); };
};

Registry& registry()
{
    static Registry r;
    return r;
}

void destroyUnloaded()
{
    auto doomed = std::move(registry().unloaded);
    registry().unloaded.clear();
    doomed.clear();
}

} // namespace

Form* Forms::find(std::type_index type)
{
    for (auto& [t, form] : registry().loaded)
        if (t == type)
            return form.get();
    return nullptr;
}

void Forms::adopt(std::type_index type, std::unique_ptr<Form> form)
{
    registry().loaded.emplace_back(type, std::move(form));
}

void Forms::load(Form& form)
{
    if (form.onLoad && !ended())
        form.onLoad();
    form.present();
}

bool Forms::anotherWindowIsComing(const Form& leaving)
{
    for (auto& [type, form] : registry().loaded)
        if (form.get() != &leaving && form->m_window && form->m_window->isVisible() && !form->m_painted)
            return true;
    return false;
}

void Forms::firstFrameShown()
{
    if (!registry().unloaded.empty())
        QTimer::singleShot(0, qApp, &destroyUnloaded);
}

void Forms::release(Form& form, bool linger)
{
    auto& loaded = registry().loaded;
    auto it = std::find_if(loaded.begin(), loaded.end(), [&](auto& entry) { return entry.second.get() == &form; });
    if (it == loaded.end())
        return;
    registry().unloaded.push_back(std::move(it->second));
    loaded.erase(it);
    // A lingering window goes with the next window's first frame, or after
    // a second should that frame never come.
    QTimer::singleShot(linger ? 1000 : 0, qApp, &destroyUnloaded);
    // The program lives as long as one of its windows is loaded.
    if (loaded.empty() && !ended())
        registry().exit();
}

void Forms::End()
{
    if (registry().ended)
        return;
    registry().ended = true;
    for (auto& [type, form] : registry().loaded) {
        form->m_state = Form::State::Unloaded;
        form->shutdownControls();
        if (form->m_window) {
            form->m_window->detachFromForm();
            form->m_window->hide();
        }
    }
    registry().exit();
}

bool Forms::ended()
{
    return registry().ended;
}

int Forms::count()
{
    return static_cast<int>(registry().loaded.size());
}

void Forms::destroyAll()
{
    auto loaded = std::move(registry().loaded);
    registry().loaded.clear();
    loaded.clear();
    destroyUnloaded();
}

void Forms::resetForTesting(std::function<void()> exit)
{
    destroyAll();
    registry().ended = false;
    registry().exit = std::move(exit);
}

} // namespace kestrava
