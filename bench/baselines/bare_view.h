#pragma once

#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace kestrava::bench {

// The lightest possible page viewer: a frameless window of the main window's
// size holding one web page view that fills it, created with the window and
// so before its first show. The page view is set up as the program sets up
// its own (no HTTP cache, so every load reaches the site), so that the two
// ask the site for the same things.
class BareView final : public QWidget {
public:
    explicit BareView(const QUrl& address);

    QWebEngineView* view() const { return m_view; }

private:
    QWebEngineView* m_view;
};

} // namespace kestrava::bench
