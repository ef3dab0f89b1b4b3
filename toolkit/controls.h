#pragma once

// The kinds of control a window's table is made of: pictures, labels, lines,
// list boxes, timers and the browser control.

#include "control.h"

#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace kestrava {

// Mouse buttons and shift keys as MouseDown reports them.
enum MouseButton { LeftButton = 1, RightButton = 2, MiddleButton = 4 };
enum ShiftKey { ShiftMask = 1, CtrlMask = 2, AltMask = 4 };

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
