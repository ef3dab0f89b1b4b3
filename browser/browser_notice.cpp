/*
 * Shows a web page's script dialogs one at a time in a panel at the top of the view. add queues a
 * dialog and, while the panel is hidden, showNext takes the front one and sets its labels,
 * buttons, input and focus. The waiting callbacks live in m_answered and m_accepted; answer,
 * accept and dismiss take them out, move on to the next dialog and only then call them. clear
 * answers every waiter with false, and the event filter keeps the panel sized and stacked above
 * the view and routes Enter and Esc from the input.
 */
#include "browser_notice.h"

#include "site_rules.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrava {

namespace {

// Gap between the panel and the view's edges, and the widest the panel gets.
constexpr int kMargin = 8;
constexpr int kWidestPx = 420;

// Only a Confirm or Prompt that comes without an answered callback gets the note; an Alert, an
// Ask, or a question still waiting for the user gets none.
QString noteFor(const ScriptDialog& dialog)
{
    if (dialog.answered)
        return {};
    switch (dialog.kind) {
    case ScriptDialog::Kind::Alert:
    case ScriptDialog::Kind::Ask:
        return {};
    case ScriptDialog::Kind::Confirm:
    case ScriptDialog::Kind::Prompt:
        return QStringLiteral("此网页的询问已自动按“取消”回答。");
    }
    // Reached only for a kind value outside the enum.
    return {};
}

// The page's text as plain text of a bounded length: a page can pass
// megabytes, or nothing at all.
QString shownMessage(const QString& message)
{
    // A message one character over the limit keeps kMostCharacters characters plus the ellipsis,
    // so kMostCharacters + 1 are shown.
    if (message.size() <= BrowserNotice::kMostCharacters)
        return message;
    return message.left(BrowserNotice::kMostCharacters) + QStringLiteral("…");
}

} // namespace

BrowserNotice::BrowserNotice(QWidget* view)
    : QFrame(view), m_title(new QLabel(this)), m_text(new QLabel(this)), m_note(new QLabel(this)),
      m_input(new QLineEdit(this)), m_ok(new QPushButton(QStringLiteral("确定"), this)),
      m_cancel(new QPushButton(QStringLiteral("取消"), this)), m_accept(new QPushButton(this))
{
    setObjectName(QStringLiteral("BrowserNotice"));
    setAccessibleName(QStringLiteral("网页对话框"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, QColor(0xfc, 0xfc, 0xfc));
    light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(light);

    for (QLabel* label : {m_title, m_text, m_note}) {
        // Plain text, so markup in a page's message is shown as written and not rendered.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_note->setStyleSheet(QStringLiteral("color: #606060"));
    // The list keeps the keyboard while the panel only tells; a question the
    // user answers takes the keyboard (see showNext).
    for (QPushButton* button : {m_accept, m_ok, m_cancel}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_input->setAccessibleName(QStringLiteral("网页询问的回答"));
    // Keys typed in the input reach the line edit and not this panel's keyPressEvent, so the
    // filter catches Enter and Esc there.
    m_input->installEventFilter(this);
    m_input->hide();
    m_cancel->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_accept);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->addWidget(m_title);
    column->addWidget(m_text);
    column->addWidget(m_input);
    column->addWidget(m_note);
    column->addLayout(buttons);

    // With a question waiting, OK answers yes; otherwise it closes the dialog, and for an Ask it
    // is the cancel button and drops the accept action.
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (m_answered)
            answer(true);
        else
            dismiss();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_accept, &QPushButton::clicked, this, &BrowserNotice::accept);
    // The view's events let the panel follow its size and stay above it.
    view->installEventFilter(this);
    hide();
}

bool BrowserNotice::add(const ScriptDialog& dialog)
{
    // A refused dialog is answered false at once, so its waiter never hangs.
    if (outstanding() >= kMostOutstanding) {
        if (dialog.answered)
            dialog.answered(false, {});
        return false;
    }
    m_waiting.push_back(dialog);
    // While a dialog is showing, this one waits in the queue until that one closes.
    if (!isVisible())
        showNext();
    return true;
}

void BrowserNotice::markSuppressed()
{
    m_suppressed = true;
    m_note->setText(QStringLiteral("此网页已被阻止继续显示对话框。"));
    m_note->show();
    place();
}

void BrowserNotice::sayEndedAgain(std::function<void()> retry)
{
    // Earlier dialogs are answered false and dropped first, so the retry offer is the only dialog;
    // clear hid the panel, so add shows it at once.
    clear();
    add({ScriptDialog::Kind::Ask, QStringLiteral("Kestrava"), site_rules::kEndedAgain, QStringLiteral("重试"),
         std::move(retry)});
}

void BrowserNotice::clear()
{
    // Whoever waits for an answer gets one, even as the panel goes.
    auto waiting = std::exchange(m_waiting, {});
    if (auto answered = std::exchange(m_answered, nullptr))
        answered(false, {});
    for (const ScriptDialog& dialog : waiting)
        if (dialog.answered)
            dialog.answered(false, {});
    m_accepted = nullptr;
    m_suppressed = false;
    hide();
}

QString BrowserNotice::shownText() const
{
    return isVisible() ? m_text->text() : QString();
}

void BrowserNotice::showNext()
{
    if (m_waiting.empty()) {
        hide();
        return;
    }
    // Copied before the pop, which would destroy the queued element.
    const ScriptDialog dialog = m_waiting.front();
    m_waiting.pop_front();
    m_title->setText(QStringLiteral("%1 显示").arg(dialog.site));
    m_text->setText(shownMessage(dialog.message));
    m_text->setVisible(!dialog.message.isEmpty());
    // The suppression note replaces the usual note only on the last queued dialog.
    const QString note = m_suppressed && m_waiting.empty() ? QStringLiteral("此网页已被阻止继续显示对话框。")
                                                           : noteFor(dialog);
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    const bool asks = dialog.kind == ScriptDialog::Kind::Ask;
    // An accept action is kept only for an Ask; other kinds leave m_accepted null.
    m_accepted = asks ? dialog.accepted : nullptr;
    m_accept->setText(dialog.acceptLabel);
    m_accept->setVisible(asks);
    m_ok->setText(asks ? QStringLiteral("取消") : QStringLiteral("确定"));
    m_answered = dialog.answered;
    // It is a question when someone waits for the answer, and then Cancel shows too; a Prompt also
    // shows the input.
    const bool question = bool(m_answered);
    m_cancel->setVisible(question);
    m_input->setVisible(question && dialog.kind == ScriptDialog::Kind::Prompt);
    m_input->setText(dialog.defaultText);
    place();
    show();
    raise();
    // A question the user answers has the keyboard, as a browser's dialog
    // does: Enter answers OK, Esc cancel.
    if (question) {
        setFocusPolicy(Qt::StrongFocus);
        window()->activateWindow();
        if (m_input->isVisible()) {
            m_input->setFocus(Qt::OtherFocusReason);
            m_input->selectAll();
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
}

void BrowserNotice::answer(bool ok)
{
    // The callback and the typed text are taken before showNext, which replaces m_answered and the
    // input's text with the next dialog's; the callback runs last, with the panel already moved
    // on.
    auto answered = std::exchange(m_answered, nullptr);
    const QString text = m_input->text();
    showNext();
    if (answered)
        answered(ok, ok ? text : QString());
}

void BrowserNotice::keyPressEvent(QKeyEvent* event)
{
    // Without a question waiting, Enter and Esc go on to QFrame.
    if (m_answered && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        answer(true);
        return;
    }
    if (m_answered && event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    QFrame::keyPressEvent(event);
}

void BrowserNotice::dismiss()
{
    // Closing without accepting drops the Ask's action uncalled.
    m_accepted = nullptr;
    showNext();
}

void BrowserNotice::accept()
{
    auto accepted = std::exchange(m_accepted, nullptr);
    showNext();
    if (accepted)
        accepted();
}

void BrowserNotice::place()
{
    QWidget* view = parentWidget();
    if (!view)
        return;
    // A 300 px view gives min(420, 300 - 16) = 284 px; a view under 16 px wide gives 0.
    const int width = std::max(0, std::min(kWidestPx, view->width() - 2 * kMargin));
    // heightForWidth is -1 when the layout has no height-for-width, so sizeHint's height is used;
    // either way the height never passes the view's height less both margins.
    const int height = std::min(heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height(),
                                std::max(0, view->height() - 2 * kMargin));
    // Centred across the view, kMargin below its top.
    setGeometry((view->width() - width) / 2, kMargin, width, height);
}

// The panel follows the view's size, and stays above the page's surface,
// which the engine may put in place after the panel.
bool BrowserNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter answers true and Esc false; the key is consumed so the line edit never sees it.
        if (m_answered && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
            answer(key != Qt::Key_Escape);
            return true;
        }
    }
    // Only while the panel shows; a hidden panel is placed again when showNext shows it.
    if (watched == parentWidget() && isVisible()) {
        if (event->type() == QEvent::Resize)
            place();
        else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Show)
            raise();
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kestrava
