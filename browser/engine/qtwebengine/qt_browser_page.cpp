#include "qt_browser_page.h"

#include "playback_watch.h"
#include "site_rules.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <utility>

namespace kestrava {

namespace {

using namespace site_rules;

// The engine hands a page's beforeunload question to javaScriptConfirm with
// this text of its own.
bool isLeaveQuestion(const QString& message)
{
    static const QString leave = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return message == leave;
}

// How the program's playback watch speaks from its own world: a console
// line the page's scripts do not see.
const QString kPlaybackMark = QStringLiteral("\u0001kestrava-playback:");

Cause causeOf(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeTyped:
        return Cause::Program;
    case QWebEnginePage::NavigationTypeRedirect:
        return Cause::Redirect;
    case QWebEnginePage::NavigationTypeLinkClicked:
        return Cause::Link;
    default:
        return Cause::Script;
    }
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openRequestedWindowHere);
    // A new document starts with a clean slate.
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        m_dialogsSuppressed = false;
        if (std::exchange(m_playing, false) && onPlaying)
            onPlaying(false);
    });

    // Whether a video plays in the page, told by a script of the program's
    // own in a world of its own.
    QWebEngineScript watch;
    watch.setName(QStringLiteral("kestrava-playback"));
    watch.setWorldId(QWebEngineScript::ApplicationWorld);
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setRunsOnSubFrames(false);
    watch.setSourceCode(playbackWatchScript(QStringLiteral("console.debug('%1' + playing)").arg(kPlaybackMark)));
    scripts().insert(watch);

    // A page never prints: the engine asks the program to, and no print
    // window is shown; the view says so.
    connect(this, &QWebEnginePage::printRequested, this,
            [this] { raiseDialog(ScriptDialog::Kind::Alert, url(), site_rules::kNoPrinting); });

    // Nothing of the user's machine or person is handed to a page.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) { setFeaturePermission(origin, feature, PermissionDeniedByUser); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

void BrowserPage::loadSiteAddress(const QUrl& address)
{
    m_site = address;
    load(address);
}


void BrowserPage::noteUserInput()
{
    m_sinceUserInput.start();
}

bool BrowserPage::userActedJustNow() const
{
    return m_sinceUserInput.isValid() && m_sinceUserInput.elapsed() <= site_rules::kUserInputLastsMs;
}

// The program's own addresses (and windows opened here, checked before) are
// loaded as asked. Anything else the page may show only if it is on the
// site; the site's redirects are followed while they stay on it. The engine
// says which frame asks, so whatever the site-only rules refuse the page's
// own document is refused here, before the request leaves.
bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    // The page's own document comes from the site: a redirect of it off the
    // site is refused before it leaves, and the view says why.
    if (type == NavigationTypeRedirect && isWeb(url) && !sameOrigin(url, m_site)) {
        if (onDialog)
            onDialog({ScriptDialog::Kind::Alert, dialogSite(m_site), kRedirectedOffSite.arg(url.host())});
        return false;
    }
    switch (judge(m_site, url, causeOf(type), userActedJustNow())) {
    case Verdict::Load:
        return true;
    case Verdict::HandOut:
        handOut(url, this->url(), onDialog);
        return false;
    case Verdict::Refuse:
        return false;
    }
    return false;
}

// No view offers the page a new window, so the engine asks here instead; the
// address is loaded in this page, and nothing new appears on the screen. A
// window the user did not ask for is not opened at all.
void BrowserPage::openRequestedWindowHere(QWebEngineNewWindowRequest& request)
{
    const QUrl address = request.requestedUrl();
    switch (judgeNewWindow(m_site, address, request.isUserInitiated())) {
    case Verdict::Refuse:
        return;
    case Verdict::HandOut:
        handOut(address, url(), onDialog);
        return;
    case Verdict::Load:
        break;
    }
    // Loaded from the event loop: the engine is still in the middle of
    // creating the window it was asked for.
    QTimer::singleShot(0, this, [this, address] { load(address); });
}

void BrowserPage::raiseDialog(ScriptDialog::Kind kind, const QUrl& origin, const QString& message)
{
    if (m_dialogsSuppressed || !onDialog)
        return;
    if (beforeDialog)
        beforeDialog();
    if (!onDialog({kind, dialogSite(origin), message}))
        m_dialogsSuppressed = true;
}

void BrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message)
{
    raiseDialog(ScriptDialog::Kind::Alert, securityOrigin, message);
}

bool BrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message)
{
    // The user's choice to leave a page is final.
    if (isLeaveQuestion(message))
        return true;
    raiseDialog(ScriptDialog::Kind::Confirm, securityOrigin, message);
    return false;
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString&, QString*)
{
    raiseDialog(ScriptDialog::Kind::Prompt, securityOrigin, message);
    return false;
}

// A page may ask for files to upload, never for a place to save one.
void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                           const QString&)
{
    if (!message.startsWith(kPlaybackMark))
        return;
    m_playing = message.endsWith(QLatin1String("true"));
    if (onPlaying)
        onPlaying(m_playing);
}

// A page never opens a file chooser: the engine's would be a modal window
// that holds up the program until it is closed, and nothing on the channel
// site takes a file. The page is told no file was chosen, and the view says
// so.
QStringList BrowserPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    if (onDialog)
        onDialog({ScriptDialog::Kind::Alert, site_rules::dialogSite(url()), site_rules::kNoFileChoosers});
    return {};
}

} // namespace kestrava
