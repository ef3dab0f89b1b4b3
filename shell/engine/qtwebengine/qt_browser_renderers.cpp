// How the browser host looks after the renderer processes behind its pages:
// a page that goes takes its renderer along, a page being replaced whose
// renderer no longer answers is let go at once, and a page whose renderer
// dies is loaded once more.

#include "qt_browser_host.h"

#include "qt_browser_page.h"
#include "qt_browser_view.h"
#include "browser_platform.h"
#include "browser_notice.h"
#include "site_rules.h"

#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace kestrava {

namespace {

// The page being replaced is asked a trivial question when the next address
// is sent; a live renderer answers within milliseconds, even on a busy
// machine. One that has not answered after this long is holding on (a script
// that never returns) and is ended, and the new page is shown at once.
constexpr int kLetGoMs = 500;

// Whether a renderer serves a page other than `page` anywhere in the program.
bool rendererShared(qint64 pid, const QWebEnginePage* page)
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* view = qobject_cast<QWebEngineView*>(widget))
            if (view->page() != page && view->page()->renderProcessPid() == pid)
                return true;
    return false;
}

} // namespace

// Ends the renderer of a page that is going, unless another page of the
// program has it too.
void QtBrowserHost::endRendererOf(BrowserView* view)
{
    const qint64 pid = view->page()->renderProcessPid();
    if (pid > 0 && !rendererShared(pid, view->page()))
        platform::endProcess(pid);
}

// A renderer stuck in a script would keep its page on the screen until the
// new one has loaded, and spend a processor on nothing meanwhile.
void QtBrowserHost::watchOldPage()
{
    QWebEnginePage* old = m_view->page();
    const qint64 pid = old->renderProcessPid();
    if (pid <= 0)
        return;
    const int navigation = m_navigation;
    auto answered = std::make_shared<bool>(false);
    old->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                       [answered](const QVariant&) { *answered = true; });
    QTimer::singleShot(kLetGoMs, this, [this, navigation, answered, pid] {
        if (*answered || navigation != m_navigation || !m_incoming || m_view->page()->renderProcessPid() != pid)
            return;
        showIncoming();
    });
}

// The shown page's renderer died: the last address is loaded once more, in a
// new page. A page on its way dies likewise: it is sent to the address once
// more, in a new renderer. Should it die again soon after, it is not: the
// view says so. A dying page being replaced is left be.
void QtBrowserHost::rendererTerminated(BrowserView* view)
{
    // A spare whose renderer died is of no more use than none.
    if (view == m_spare) {
        retire(std::exchange(m_spare, nullptr), false);
        return;
    }
    if (view == m_view)
        leaveFullScreen();
    if (m_lastAddress.isEmpty() || !(view == m_incoming || (view == m_view && !m_incoming)))
        return;
    // A page that dies again soon after it was loaded once more would only
    // die again: the view says so instead, and offers to try again.
    if (m_reloadedAfterCrash && m_sinceCrashReload.elapsed() <= site_rules::kEndedAgainWithinMs) {
        endedAgain(view);
        return;
    }
    m_reloadedAfterCrash = true;
    m_sinceCrashReload.start();
    if (view == m_incoming) {
        QTimer::singleShot(0, this, [this, view] {
            if (view == m_incoming)
                m_incoming->browserPage()->loadSiteAddress(m_lastAddress);
        });
    } else {
        QTimer::singleShot(0, this, [this] {
            if (!m_view || m_incoming)
                return;
            // Whatever ended the renderer may have ended the spare's too,
            // before the engine has said so: the page is loaded again in a
            // new one.
            if (m_spare)
                retire(std::exchange(m_spare, nullptr), true);
            openIncoming(m_lastAddress);
        });
    }
}

// The page whose renderer died again is the one shown, blank but for its
// panel, which says so; 重试 loads the last address once more, as the next
// double-click does.
void QtBrowserHost::endedAgain(BrowserView* view)
{
    if (view == m_incoming)
        showIncoming();
    if (view != m_view)
        return;
    m_view->showGone();
    m_view->notice()->sayEndedAgain([this, view] {
        if (view == m_view && !m_discarded)
            navigate(m_lastAddress);
    });
}

} // namespace kestrava
