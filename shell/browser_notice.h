#pragma once

#include <QFrame>
#include <QString>

#include <deque>
#include <functional>

class QLabel;
class QPushButton;

namespace kestrava {

// What a page's script asked the user, as the view shows it.
// A question of the program's own about the page (Ask) has a button that
// says what accepting does, and runs `accepted` when it is clicked.
struct ScriptDialog {
    enum class Kind { Alert, Confirm, Prompt, Ask };
    Kind kind = Kind::Alert;
    QString site;    // who speaks: the page's host and port
    QString message; // the page's text, plain
    QString acceptLabel = {};
    std::function<void()> accepted = {};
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
    // Takes every dialog down.
    void clear();

    // Dialogs up or waiting.
    int outstanding() const { return int(m_waiting.size()) + (isVisible() ? 1 : 0); }
    // The text shown now (tests, screen readers).
    QString shownText() const;
    QPushButton* okButton() const { return m_ok; }
    // The button that accepts a question of the program's own.
    QPushButton* acceptButton() const { return m_accept; }

    // Places the panel along the top of the view, as wide as suits it.
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNext();
    void dismiss();
    void accept();

    QLabel* m_title;
    QLabel* m_text;
    QLabel* m_note;
    QPushButton* m_ok;
    QPushButton* m_accept;
    std::deque<ScriptDialog> m_waiting;
    std::function<void()> m_accepted;
    bool m_suppressed = false;
};

} // namespace kestrava
