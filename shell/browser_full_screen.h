#pragma once

#include <QWidget>

#include <functional>

namespace kestrava {

// The window a page's view moves into while the page is full screen: a
// top-level window of its own that covers the screen, so that the window of
// the program is never resized or moved for it. Esc, or the window manager
// closing it, asks to leave full screen.
class BrowserFullScreen final : public QWidget {
public:
    // Takes `view` in and shows itself full screen on the screen `near` is on.
    BrowserFullScreen(QWidget* view, QWidget* near, const QString& title);

    std::function<void()> onLeaveRequested;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void requestLeave();

    QWidget* m_view;
};

} // namespace kestrava
