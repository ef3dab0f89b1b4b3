#pragma once

// What every control is: a set of properties (the truth) and a widget that
// shows them, placed once for each event the program answers.

#include "description.h"

#include <QPointer>
#include <QString>

#include <functional>

class QRect;
class QWidget;

namespace kestrava {

class Form;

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

} // namespace kestrava
