#pragma once

#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace kestrava {

class WebBrowser;

// Hosts one web page view for a browser control. The view, and with the
// first one the whole web engine, is created only once the window's first
// frame is on the screen: starting the engine costs a noticeable fraction of
// a second, and a window must not wait for it to be seen. An address asked
// for before then is loaded as soon as the view exists.
class BrowserHost final : public QWidget {
public:
    BrowserHost(WebBrowser& control, QWidget* parent);
    ~BrowserHost() override;

    void navigate(const QUrl& address);
    // Creates the view now (the window has been painted).
    void start();
    // Drops the view and any load under way; no event is raised after it.
    void discard();

    QWebEngineView* view() const { return m_view; }
    bool loading() const { return m_inDownload; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadStarted();
    void loadFinished();

    WebBrowser* m_control;
    QWebEngineView* m_view = nullptr;
    QUrl m_pending;
    bool m_inDownload = false;
};

} // namespace kestrava
