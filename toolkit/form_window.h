#pragma once

#include <QWidget>

namespace kestrava {

class Form;

// The top-level widget of a window: paints the back colour and reports to
// its Form what the window manager does with it.
class FormWindow final : public QWidget {
public:
    explicit FormWindow(Form& form);

    // Set when the program itself takes the window down, so that the close
    // that follows is not mistaken for the user closing it.
    void detachFromForm() { m_form = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    Form* m_form;
    QColor m_back;
    bool m_showInTaskbar;
    bool m_toolWindow;
    bool m_painted = false;
    bool m_watchingExpose = false;
};

} // namespace kestrava
