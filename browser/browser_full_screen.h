#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestrava {

// A still of a page over its view, for the moments the engine has not yet
// drawn the page at a new size (going full screen and back): the view would
// show its last frame at the old size meanwhile, cropped or in a corner, or
// nothing. Black where the still does not reach. `fit` scales the still to
// fit the cover, its sides kept in proportion; otherwise it fills it. Over a
// view in a native window of its own, the cover must have one too.
class StillCover final : public QWidget {
public:
    StillCover(QWidget* parent, const QPixmap& still, bool fit, bool nativeWindow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_still;
    bool m_fit;
};

// The window a page's view moves into while the page is full screen: a
// top-level window of its own that covers the screen, so that the window of
// the program is never resized or moved for it. Esc, or the window manager
// closing it, asks to leave full screen. For the first few seconds a hint
// along the top of the screen says that Esc leaves full screen.
class BrowserFullScreen final : public QWidget {
public:
    // Shows itself full screen on the screen `near` is on and takes `view`
    // in; covered with `still` from the start, if there is one, and then
    // takes the view in once it is on the screen.
    BrowserFullScreen(QWidget* view, QWidget* near, const QString& title, const QPixmap& still = {});

    std::function<void()> onLeaveRequested;

    // How long the hint stays.
    static constexpr int kHintMs = 4000;
    // The hint, while it is shown; null once it has gone.
    QWidget* hint() const;

    // Takes away the still the window was covered with, if any.
    void uncover();

    // Covered, how long the view may wait for the window to be on the
    // screen before it moves in all the same.
    static constexpr int kTakeViewAtMostMs = 500;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestLeave();
    // A still over the view, scaled to the screen, beneath the hint.
    void cover(const QPixmap& still);
    void takeView();

    void placeHint();

    QPointer<QWidget> m_view;
    bool m_viewTaken = false;
    QPointer<QLabel> m_hint;
    QPointer<StillCover> m_cover;
};

} // namespace kestrava
