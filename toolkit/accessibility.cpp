#include "accessibility.h"

#include "form_window.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace kestrava::accessibility {

namespace {

// The interface Qt's accessibility bridges (AT-SPI on Linux, UI Automation
// on Windows) read for a Described widget. Everything not said here (place,
// visibility, focus, parent and children) is the plain widget's.
class ControlInterface final : public QAccessibleWidget {
public:
    ControlInterface(QWidget* widget, Described& described)
        : QAccessibleWidget(widget, described.accessibleRole()), m_described(described)
    {
    }

    QAccessible::Role role() const override { return m_described.accessibleRole(); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? m_described.shownText() : name;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        if (m_described.pressable())
            return {pressAction()};
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && m_described.pressable())
            m_described.press();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    Described& m_described;
};

// Qt asks each factory for every class in an object's ancestry, most derived
// first. Our widgets declare no meta-object of their own, so they are asked
// about as "QWidget"; the cross-casts tell ours from the rest.
QAccessibleInterface* controlInterfaceFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (auto* described = dynamic_cast<Described*>(widget))
        return new ControlInterface(widget, *described);
    // A window of the program is a window to a screen reader, named by its
    // caption, not an anonymous pane.
    if (dynamic_cast<FormWindow*>(widget))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

// The factory goes in with the first control, before any interface for one
// can be asked for.
Described::Described()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlInterfaceFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void shownTextChanged(QWidget* widget)
{
    if (!widget || !QAccessible::isActive())
        return;
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace kestrava::accessibility
