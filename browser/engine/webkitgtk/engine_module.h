#pragma once

#include "browser_host.h"

#include <QPointer>

class QLabel;

namespace kestrava {

// A browser control's page view until the engine's module is loaded, and
// the door to it afterwards. Loading the module links GTK, WebKitGTK and
// GStreamer into the program, which takes longer than showing a window: it
// is done when the window's first frame is on the screen (start()), and the
// host made by the module then fills this one and does the work; until
// then an address asked for is kept and handed on.
class EngineModuleHost final : public BrowserHost {
public:
    explicit EngineModuleHost(QWidget* parent);

    void navigate(const QUrl& address) override;
    void start() override;
    void discard() override;

    bool started() const override;
    bool loading() const override;
    QUrl url() const override;
    QString title() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    qint64 pageProcessId() const override;
    QWidget* pageWidget() const override;
    BrowserNotice* notice() const override;
    QWidget* fullScreenWindow() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void cannotStart(const QString& why);

    QPointer<BrowserHost> m_engine;
    QPointer<QLabel> m_failure;
    QUrl m_pending;
    // The address kept was asked for before the window was shown: the
    // window's opening page.
    bool m_pendingOpening = false;
    bool m_discarded = false;
};

} // namespace kestrava
