#pragma once

#include <QPointer>
#include <QWebEnginePage>

#include <functional>

class QDialog;

namespace kestrava {

// The page shown by a browser control. It keeps a page inside its own view:
// whatever would open a new window (a link with a target, window.open) is
// loaded here instead. Its script dialogs are window-modal to the window
// holding the view, and a page has at most one of them open at a time.
class BrowserPage final : public QWebEnginePage {
public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent);
    ~BrowserPage() override;

    // Runs just before a script dialog opens (the host leaves full screen,
    // so that the dialog is seen over the window it belongs to).
    std::function<void()> beforeDialog;

    bool dialogOpen() const { return !m_dialog.isNull(); }
    // Cancels the open dialog. `then` runs once the dialog's call has
    // returned to the web engine (at once when no dialog is open); only then
    // may the page be deleted, the engine still has the call on its stack.
    void closeDialog(std::function<void()> then);

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    // Shows the dialog window-modal and waits for the user; `answer` reads
    // the dialog before it goes. A dialog asked for while another of this
    // page's is open, or closed by the program, answers false.
    bool runDialog(QDialog* dialog, const std::function<bool()>& answer);
    void openRequestedWindowHere(QWebEngineNewWindowRequest& request);

    QPointer<QDialog> m_dialog;
    bool m_closedByProgram = false;
    std::function<void()> m_afterDialog;
};

} // namespace kestrava
