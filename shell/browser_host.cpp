#include "browser_host.h"

#include "browser_profile.h"
#include "controls.h"

#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kestrava {

BrowserHost::BrowserHost(WebBrowser& control, QWidget* parent) : QWidget(parent), m_control(&control)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

BrowserHost::~BrowserHost()
{
    discard();
}

void BrowserHost::navigate(const QUrl& address)
{
    if (!m_control)
        return;
    if (!m_view) {
        m_pending = address;
        return;
    }
    m_view->load(address);
}

void BrowserHost::start()
{
    if (m_view || !m_control)
        return;
    m_view = createBrowserView(this);
    m_view->setGeometry(rect());
    setFocusProxy(m_view);
    connect(m_view, &QWebEngineView::loadStarted, this, &BrowserHost::loadStarted);
    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserHost::loadFinished);
    m_view->show();
    if (!m_pending.isEmpty())
        m_view->load(std::exchange(m_pending, QUrl()));
}

void BrowserHost::discard()
{
    m_control = nullptr;
    m_pending.clear();
    if (m_view) {
        m_view->disconnect(this);
        m_view->stop();
        delete m_view;
        m_view = nullptr;
    }
}

void BrowserHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        m_view->setGeometry(rect());
}

// The engine can start a new load before it reports the end of the one it
// replaces; the events go out strictly in begin/complete pairs all the same.
void BrowserHost::loadStarted()
{
    if (m_inDownload && m_control)
        m_control->downloadComplete();
    m_inDownload = true;
    if (m_control)
        m_control->downloadBegin();
}

void BrowserHost::loadFinished()
{
    if (!m_inDownload)
        return;
    m_inDownload = false;
    if (m_control)
        m_control->downloadComplete();
}

} // namespace kestrava
