#include "browser_page.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineNewWindowRequest>

namespace kestrava {

namespace {

// A dialog says which site speaks: the page's origin, host and port.
QString dialogSite(const QUrl& origin)
{
    const QString site = origin.authority();
    return site.isEmpty() ? origin.toDisplayString() : site;
}

// The engine hands a page's beforeunload question to javaScriptConfirm with
// this text of its own.
bool isLeaveQuestion(const QString& message)
{
    static const QString leave = QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return message == leave;
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openRequestedWindowHere);
    // A new document starts with a clean slate.
    connect(this, &QWebEnginePage::loadStarted, this, [this] { m_dialogsSuppressed = false; });
}

// No view offers the page a new window, so the engine asks here instead; the
// address is loaded in this page, and nothing new appears on the screen.
void BrowserPage::openRequestedWindowHere(QWebEngineNewWindowRequest& request)
{
    const QUrl address = request.requestedUrl();
    if (!address.isValid() || address.isEmpty())
        return;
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
QStringList BrowserPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                     const QStringList& acceptedMimeTypes)
{
    if (mode == FileSelectSave)
        return {};
    return QWebEnginePage::chooseFiles(mode, oldFiles, acceptedMimeTypes);
}

} // namespace kestrava
