#pragma once

#include <QWebEngineView>

#include <functional>

class QMenu;

namespace kestrava {

class BrowserNotice;
class BrowserPage;

// The web view of a browser control, on the program's shared profile. Its
// context menu offers only what keeps the user on the page: going back and
// forward, reloading and the clipboard. Nothing in it saves, downloads,
// shows the source, inspects or opens another window. The page's script
// dialogs are shown in the view itself (see BrowserNotice).
class BrowserView final : public QWebEngineView {
public:
    explicit BrowserView(QWidget* parent);

    BrowserPage* browserPage() const { return m_page; }

    // The context menu for the spot last asked about, already trimmed; the
    // caller shows it (it deletes itself once closed).
    QMenu* createContextMenu();

    // The panel that shows the page's script dialogs.
    BrowserNotice* notice() const { return m_notice; }

    // The page's renderer has gone for good: its last frame goes from the
    // screen (it would look as if it still played), and the view is blank
    // but for its panel.
    void showGone();

    // Told the names of a context menu's entries as it opens.
    std::function<void(const QStringList&)> onContextMenu;
    // Runs each time the page's surface has been painted on the screen.
    std::function<void()> onSurfacePainted;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    BrowserPage* m_page;
    BrowserNotice* m_notice;
};

} // namespace kestrava
