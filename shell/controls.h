#pragma once

#include "description.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QRect;
class QWidget;
class QTimer;

namespace kestrava {

class Form;

// Mouse buttons and shift keys as MouseDown reports them.
enum MouseButton { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
enum ShiftKey { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

// The program's answer to one event (a click, a tick, a window's load):
// while one runs, controls whose properties change are only marked, and each
// is placed once, when the outermost answer returns. Outside of one (start-up,
// tests setting properties directly) a control is placed at once.
class HandlerScope {
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

// A control of a window. It holds its properties (the truth) and a widget
// that shows them; windowless controls (images, labels, lines) and windowed
// ones (list boxes, browser hosts) differ only in how that widget behaves.
class Control : public PropertyOwner {
public:
    Control(Form& form, const ControlDescription& description);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const char* name() const { return m_name; }
    ControlKind kind() const { return m_kind; }
    Form& form() const { return m_form; }
    const char16_t* tag() const { return m_tag; }

    // The widget that shows the control, placed as the properties say also
    // in the middle of a handler; null for a timer.
    QWidget* widget() const;

    // A property has changed: the widget is placed when the event under way
    // has been answered, or at once outside of one.
    void propertyChanged() override { placementDue(); }

protected:
    friend class Form;
    friend class HandlerScope;
    // Handlers run only while the window is loaded and the program has not ended.
    bool accepting() const;
    // Runs one of the control's handlers, if it has one and the window takes
    // events, as the answer to one event (see HandlerScope).
    template <class... Params, class... Args>
    void runHandler(const std::function<void(Params...)>& handler, Args... args) const
    {
        if (!handler || !accepting())
            return;
        const HandlerScope scope;
        handler(args...);
    }
    void setWidget(QWidget* widget);
    // The widget as it is, whether or not a placement is due.
    QWidget* widgetAsIs() const;
    void placementDue();
    // Brings the widget up to date with the properties: its geometry,
    // visibility and whatever it shows.
    virtual void place() {}
    // Called once when the window is unloaded: stop whatever still runs.
    virtual void shutdown() {}
    // Called once, after the window's first frame is on the screen.
    virtual void windowPainted() {}

private:
    void placeIfDue();
    static void placeEveryDue();

    Form& m_form;
    const char* m_name;
    ControlKind m_kind;
    const char16_t* m_tag;
    QString m_accessibleName;
    QPointer<QWidget> m_widget;
    bool m_placementDue = false;
};

// A control with a rectangle in twips.
class RectControl : public Control {
public:
    RectControl(Form& form, const ControlDescription& description);

    Twips Left;
    Twips Top;
    Twips Width;
    Twips Height;
    Property<bool> Visible;

protected:
    // The rectangle in pixels: edges are converted rather than sizes, so that
    // controls that touch in twips also touch on the screen.
    QRect pixelRect() const;
    void placeWidget(const QRect& rect);
    void place() override;
};

class Image final : public RectControl {
public:
    Image(Form& form, const ControlDescription& description);

    Property<bool> Stretch;
    QString picture() const { return m_picture; }

    std::function<void()> onClick;
    std::function<void(int button, int shift, float x, float y)> onMouseDown;

    // Input from the widget.
    void mouseDown(int button, int shift, float x, float y);
    void click();

private:
    QString m_picture;
};

class Label final : public RectControl {
public:
    Label(Form& form, const ControlDescription& description);

    Property<QString> Caption;
    Property<Colour> ForeColor;
    BackStyle backStyle() const { return m_backStyle; }

    void propertyChanged() override;

protected:
    void place() override;

private:
    void fitToCaption();
    bool m_autoSize;
    BackStyle m_backStyle;
};

class Line final : public Control {
public:
    Line(Form& form, const ControlDescription& description);

    Twips X1;
    Twips Y1;
    Twips X2;
    Twips Y2;
    Property<Colour> BorderColor;
    Property<int> BorderWidth; // pixels

protected:
    void place() override;
};

class ListBox final : public RectControl {
public:
    ListBox(Form& form, const ControlDescription& description);

    void AddItem(const QString& item);
    int ListCount() const;
    QString List(int index) const;
    // The selected entry, 0 for the first, -1 when none is selected.
    qint16 ListIndex() const;

    std::function<void()> onDblClick;

    void dblClick();
};

class Timer final : public Control {
public:
    Timer(Form& form, const ControlDescription& description);
    ~Timer() override;

    Property<int> Interval; // milliseconds
    Property<bool> Enabled;

    std::function<void()> onTimer;

    void propertyChanged() override;
    // The period the timer really ticks at: intervals below 15 ms tick every
    // 15 ms, the pace the sliding animations were made for.
    int period() const;

protected:
    void shutdown() override;

private:
    void tick();
    std::unique_ptr<QTimer> m_timer;
};

class BrowserHost;

// The browser control: a web page view placed by its host rectangle.
class WebBrowser final : public RectControl {
public:
    WebBrowser(Form& form, const ControlDescription& description);
    ~WebBrowser() override;

    // Sends the view to an address and returns at once; the page loads while
    // the event loop runs on. A later call replaces a load still under way.
    void Navigate(const QString& address);

    std::function<void()> onDownloadBegin;
    std::function<void()> onDownloadComplete;

    // The address last asked for, empty before the first Navigate.
    QString requestedAddress() const { return m_requested; }
    // The widget that hosts the page view; it exists with the control, the
    // view in it only once the web engine has started (tests).
    BrowserHost* host() const;

    void downloadBegin();
    void downloadComplete();

protected:
    void windowPainted() override;
    void shutdown() override;

private:
    QString m_requested;
};

} // namespace kestrava
