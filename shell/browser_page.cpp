#include "browser_page.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

namespace kestrava {

namespace {

// A dialog says which site speaks: the page's origin, host and port.
QString dialogTitle(const QUrl& origin)
{
    const QString site = origin.authority();
    return site.isEmpty() ? origin.toDisplayString() : site;
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openRequestedWindowHere);
}

BrowserPage::~BrowserPage()
{
    delete m_dialog.data();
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

bool BrowserPage::runDialog(QDialog* dialog, const std::function<bool()>& answer)
{
    if (m_dialog || !dialog) {
        delete dialog;
        return false;
    }
    m_dialog = dialog;
    m_closedByProgram = false;
    if (beforeDialog)
        beforeDialog();
    // Modal to the window holding the view, and to nothing else.
    QWebEngineView* view = QWebEngineView::forPage(this);
    dialog->setParent(view ? view->window() : nullptr, dialog->windowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    // The window holding the view may go while the dialog is open; it takes
    // its dialogs with it, and exec() returns.
    dialog->exec();
    const bool accepted = m_dialog && !m_closedByProgram && answer();
    delete m_dialog.data();
    m_dialog = nullptr;
    if (m_afterDialog)
        std::exchange(m_afterDialog, {})();
    return accepted;
}

void BrowserPage::closeDialog(std::function<void()> then)
{
    if (!m_dialog) {
        if (then)
            then();
        return;
    }
    m_afterDialog = std::move(then);
    m_closedByProgram = true;
    m_dialog->reject();
}

void BrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Information, dialogTitle(securityOrigin), message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(QMessageBox::Ok);
    runDialog(box, [] { return true; });
}

bool BrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Question, dialogTitle(securityOrigin), message,
                                QMessageBox::Ok | QMessageBox::Cancel);
    box->setTextFormat(Qt::PlainText);
    return runDialog(box, [box] { return box->clickedButton() == box->button(QMessageBox::Ok); });
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                                   QString* result)
{
    auto* input = new QInputDialog;
    input->setWindowTitle(dialogTitle(securityOrigin));
    input->setLabelText(message);
    input->setTextValue(defaultValue);
    return runDialog(input, [input, result] {
        if (input->result() != QDialog::Accepted)
            return false;
        if (result)
            *result = input->textValue();
        return true;
    });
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
