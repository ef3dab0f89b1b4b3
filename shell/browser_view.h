#pragma once

#include <QWebEngineView>

class QMenu;

namespace kestrava {

class BrowserPage;

// The web view of a browser control, on the program's shared profile. Its
// context menu offers only what keeps the user on the page: going back and
// forward, reloading and the clipboard. Nothing in it saves, downloads,
// shows the source, inspects or opens another window.
class BrowserView final : public QWebEngineView {
public:
    explicit BrowserView(QWidget* parent);

    BrowserPage* browserPage() const { return m_page; }

    // The context menu for the spot last asked about, already trimmed; the
    // caller shows it (it deletes itself once closed).
    QMenu* createContextMenu();

    // Deletes the view now, or, while one of its script dialogs is still on
    // its way back to the web engine, closes the dialog and deletes the view
    // right after.
    static void dispose(BrowserView* view);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BrowserPage* m_page;
};

} // namespace kestrava
