/*
 * Builds the bare page view used as a baseline: a fixed-size frameless window whose single page
 * view fills it and starts loading at once, with the default profile's HTTP cache off.
 */
#include "bare_view.h"

#include <QWebEngineProfile>
#include <QWebEngineView>

namespace kestrava::bench {

BareView::BareView(const QUrl& address) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("bare-view"));
    setFixedSize(589, 371);
    QWebEngineProfile::defaultProfile()->setHttpCacheType(QWebEngineProfile::NoCache);
    m_view = new QWebEngineView(this);
    m_view->setGeometry(rect());
    m_view->load(address);
}

} // namespace kestrava::bench
