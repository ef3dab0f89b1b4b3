#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestrava {

// The window a page's view moves into while the page is full screen: a
// top-level window of its own that covers the screen, so that the window of
// the program is never resized or moved for it. Esc, or the window manager
// closing it, asks to leave full screen. For the first few seconds a hint
// along the top of the screen says that Esc leaves full screen.
class BrowserFullScreen final : public QWidget {
public:
    // Takes `view` in and shows itself full screen on the screen `near` is on.
    BrowserFullScreen(QWidget* view, QWidget* near, const QString& title);

    std::function<void()> onLeaveRequested;

    // How long the hint stays.
    static constexpr int kHintMs = 4000;
    // The hint, while it is shown; null once it has gone.
    QWidget* hint() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void requestLeave();

    void placeHint();

    QWidget* m_view;
    QPointer<QLabel> m_hint;
};

} // namespace kestrava
