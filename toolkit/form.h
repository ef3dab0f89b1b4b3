#pragma once

#include "control_row.h"
#include "controls.h"
#include "form_registry.h"

#include <QMargins>
#include <QPointer>

#include <memory>
#include <span>
#include <vector>

class QWidget;

namespace kestrava {

class FormWindow;

enum class WindowState { Normal = 0, Minimized = 1 };

class Form;

// A window's outer size in twips, frame included: read and set as a
// control's Width and Height are (Width - Image4.Width reads alike on both
// sides), but worked out by the window, which knows its frame.
class OuterTwips {
public:
    enum class Axis { Width, Height };
    OuterTwips(Form& form, Axis axis) : m_form(form), m_axis(axis) {}
    OuterTwips(const OuterTwips&) = delete;

    OuterTwips& operator=(const OuterTwips& other) { return *this = double(other); }
    OuterTwips& operator=(double value);
    operator double() const;

private:
    Form& m_form;
    Axis m_axis;
};

// A window of the program, built from its description: the window-level
// properties and the controls, front to back. A window class derives from
// Form, holds its description as static constants (kForm, kControls), binds
// its handlers in its constructor and refers to its controls through typed
// members declared with KESTRAVA_CONTROL.
//
// Geometry follows the description's rules: the client size is what the
// description stores; Width and Height are the outer size, frame included.
// A borderless window has no frame, so both are the same. A framed window's
// frame is known only once the window manager has put it on the screen; a
// Width set before then still ends up as the outer width.
class Form {
public:
    Form(const FormDescription& description, std::span<const ControlDescription> controls);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Outer size in twips, frame included.
    OuterTwips Width{*this, OuterTwips::Axis::Width};
    OuterTwips Height{*this, OuterTwips::Axis::Height};
    // Client size in twips.
    double ScaleWidth() const { return m_clientWidth; }
    double ScaleHeight() const { return m_clientHeight; }

    QString Caption() const;
    Colour BackColor() const { return m_description.backColor; }
    const FormDescription& description() const { return m_description; }

    // Minimised, the window waits on the taskbar; the window manager may
    // refuse (a tiling one leaves the window where it is).
    void setWindowState(WindowState state);

    // The window manager moves the window with the mouse until the button
    // that is down now is released. Returns false where no move can start.
    bool StartSystemMove();

    // Destroys the window with its controls and timers. Allowed from the
    // window's own handlers; nothing of the window runs after it returns.
    void Unload();

    bool isLoaded() const { return m_state == State::Loaded; }
    // Whether the window's first frame has reached the screen (tests).
    bool hasBeenPainted() const { return m_painted; }

    // The top-level widget (tests, platform glue).
    QWidget* window() const;

    // Runs once, inside the Show that loads the window, before it is shown.
    std::function<void()> onLoad;

    // Window-manager feedback, from the top-level widget.
    void windowFrameMayHaveChanged();
    void windowFirstPainted();
    void windowClosedByUser();

protected:
    // The control of the given row of the description, found by KESTRAVA_CONTROL.
    // The row's kind and name are checked again against the table the window
    // was built from.
    template <class T, int Row>
    T& control(const char* name)
    {
        return static_cast<T&>(controlAt(Row, kindOf<T>(), name));
    }

private:
    friend class Forms;
    friend class OuterTwips;
    double outerWidth() const;
    double outerHeight() const;
    void setOuterWidth(double twips);
    void setOuterHeight(double twips);
    enum class State { Loaded, Unloaded };

    Control& controlAt(int row, ControlKind kind, const char* name);
    void present();
    bool showsPageViews() const;
    void prepareFrame();
    void centreOnWorkArea();
    void applyClientSize();
    void adoptFrame(const QMargins& frame);
    double frameWidthTwips() const;
    double frameHeightTwips() const;
    void shutdownControls();

    FormDescription m_description;
    std::vector<std::unique_ptr<Control>> m_controls;
    QPointer<FormWindow> m_window;
    State m_state = State::Loaded;
    bool m_painted = false;
    float m_clientWidth;
    float m_clientHeight;
    // Outer size asked for before the frame was known.
    float m_pendingOuterWidth = -1;
    float m_pendingOuterHeight = -1;
    // The window manager's frame in device pixels: its own word once known,
    // until then the frame last seen around another window.
    QMargins m_frame;
    bool m_frameKnown = false;
    // Opened centred, and kept centred while the frame is still settling.
    bool m_keepCentred = false;
};


inline OuterTwips& OuterTwips::operator=(double value)
{
    if (m_axis == Axis::Width)
        m_form.setOuterWidth(value);
    else
        m_form.setOuterHeight(value);
    return *this;
}

inline OuterTwips::operator double() const
{
    return m_axis == Axis::Width ? m_form.outerWidth() : m_form.outerHeight();
}

} // namespace kestrava
