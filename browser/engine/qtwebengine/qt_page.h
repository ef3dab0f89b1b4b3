#pragma once

#include "engine_page.h"

#include <QPointer>

namespace kestrava {

class BrowserView;

// One page on Qt WebEngine, as the page life sees it (engine_page.h): a
// BrowserView (the view, its page and its dialog panel), owned by this
// adapter, and the renderer process behind it, which goes with the page
// unless another page of the program shares it.
class QtPage final : public EnginePage {
public:
    explicit QtPage(QWidget* parent);
    ~QtPage() override;

    QWidget* widget() override;
    void loadSiteAddress(const QUrl& address) override;
    void loadBlank() override;
    bool startBlank() override;
    void setUnseen(bool unseen) override;
    void whenDrawn(std::function<void()> done) override;
    void whenLoadedShowable(std::function<void()> show) override;
    void finishWarmUp(std::function<void()> done) override;
    bool ping(std::function<void()> answered) override;
    void stackBeneath(QWidget* shown) override;

    QUrl url() const override;
    QString title() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    qint64 processId() override;
    BrowserNotice* notice() const override;
    bool playing() const override;

    void leaveFullScreen() override;
    void fullScreenTakenBack() override {}
    void whenOutOfFullScreen(std::function<void()> done) override;
    void showGone() override;
    void end(bool endProcess) override;

private:
    void endRenderer();
    void askWhetherBack(std::function<void()> done, int asked);

    QPointer<BrowserView> m_view;
    // What the page's signals are connected through, gone once it ends.
    QPointer<QObject> m_relay;
    // The page has its document (the renderer reports progress on it) since
    // its last load started.
    bool m_committed = false;
    bool m_ended = false;
};

} // namespace kestrava
