#pragma once

#include <QFrame>
#include <QString>

#include <deque>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrava {

// What a page's script asked the user, as the view shows it.
// A question of the program's own about the page (Ask) has a button that
// says what accepting does, and runs `accepted` when it is clicked.
// A question of the page's own (Confirm, Prompt) that has `answered` waits
// for the user: it is answered exactly once, with OK (and the text typed,
// for a prompt) or cancel, and cancel when the panel is cleared first (a new
// document, a channel switch, the exit). One without is answered "cancel"
// by the engine at once, and the panel says so.
struct ScriptDialog {
    enum class Kind { Alert, Confirm, Prompt, Ask };
    Kind kind = Kind::Alert;
    QString site;    // who speaks: the page's host and port
    QString message; // the page's text, plain
    QString acceptLabel = {};
    std::function<void()> accepted = {};
    QString defaultText = {};
    std::function<void(bool ok, const QString& text)> answered = {};
};

// A page's script dialogs, drawn inside the page's own view as a panel along
// its top edge. The panel holds no event loop and is modal to nothing: the
// window around the view, the other windows and the exit go on working while
// it is up, and it goes with the view. Dialogs that come while one is up
// wait behind it, a few at most; the page is told when there is no room left.
class BrowserNotice final : public QFrame {
public:
    // The most dialogs a page may have up and waiting at one time.
    static constexpr int kMostOutstanding = 3;
    // The most characters of a page's message that are shown.
    static constexpr int kMostCharacters = 600;

    explicit BrowserNotice(QWidget* view);

    // Shows the dialog, or queues it behind the one shown. False, and
    // nothing shown, when kMostOutstanding are up or waiting already.
    bool add(const ScriptDialog& dialog);
    // Says on the panel that the page may show no more dialogs.
    void markSuppressed();
    // Takes every dialog down; questions still waiting are answered cancel.
    void clear();
    // Takes every dialog down and says alone that the page's process ended
    // again soon after it was loaded once more, with 重试, which calls `retry`.
    void sayEndedAgain(std::function<void()> retry);

    // Dialogs up or waiting.
    int outstanding() const { return int(m_waiting.size()) + (isVisible() ? 1 : 0); }
    // The text shown now (tests, screen readers).
    QString shownText() const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The input line of a prompt the user answers.
    QLineEdit* input() const { return m_input; }
    // The button that accepts a question of the program's own.
    QPushButton* acceptButton() const { return m_accept; }

    // Places the panel along the top of the view, as wide as suits it.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showNext();
    void dismiss();
    void accept();
    void answer(bool ok);

    QLabel* m_title;
    QLabel* m_text;
    QLabel* m_note;
    QLineEdit* m_input;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_accept;
    std::deque<ScriptDialog> m_waiting;
    std::function<void()> m_accepted;
    // The question shown now waits for the user's answer.
    std::function<void(bool, const QString&)> m_answered;
    bool m_suppressed = false;
};

} // namespace kestrava
