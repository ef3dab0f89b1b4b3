#pragma once

#include "browser_notice.h"

#include <QElapsedTimer>
#include <QWebEnginePage>

#include <functional>

namespace kestrava {

// The page shown by a browser control. It belongs to the channel site, the
// origin of the addresses the program sends it to, and shows that origin
// and nothing else:
// - a link the user clicks that leads off the site opens in the desktop's
//   web browser; a script cannot take the page off the site; the site's own
//   redirects are followed;
// - schemes other than http(s) are never handed to the desktop unasked: a
//   clicked mailto: link asks first, every other one is refused, and so are
//   file:, data: and the like as the page's address;
// - whatever would open a new window on a click (a link with a target,
//   window.open) is loaded here instead, or goes by the rules above; a
//   window a script opens by itself is blocked, as in browsers;
// - camera, microphone, location, notifications, screen capture and the
//   like are denied without asking.
//
// Its script dialogs never wait for the user. The engine asks for them
// synchronously, and waiting would take a nested event loop in which no
// page of the program loads and no window but the dialog answers. So an
// alert is shown in the page's own view and the script goes on at once; a
// question (confirm, prompt) is shown the same way and answered "cancel"; a
// page's plea to stay when it is left is answered "leave", unseen. A page
// that raises dialogs faster than they are read gets the rest suppressed
// until it loads a new document.
class BrowserPage final : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent);

    // Runs just before a script dialog is shown (the host leaves full
    // screen, so that the dialog is seen in the window it belongs to).
    std::function<void()> beforeDialog;
    // Shows a dialog; false when there is no room for it, which suppresses
    // the page's further dialogs.
    std::function<bool(const ScriptDialog&)> onDialog;

    bool dialogsSuppressed() const { return m_dialogsSuppressed; }

    // Loads an address of the program's own; its origin is the page's site.
    void loadSiteAddress(const QUrl& address);

    // A video of the page started or stopped playing.
    std::function<void(bool playing)> onPlaying;
    bool playing() const { return m_playing; }

    // The user has just clicked or typed in the page (a link clicked now is
    // the user's, not a script's).
    void noteUserInput();

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    bool userActedJustNow() const;
    void raiseDialog(ScriptDialog::Kind kind, const QUrl& origin, const QString& message);
    void openRequestedWindowHere(QWebEngineNewWindowRequest& request);

    bool m_dialogsSuppressed = false;
    bool m_playing = false;
    QUrl m_site;
    QElapsedTimer m_sinceUserInput;
};

} // namespace kestrava
