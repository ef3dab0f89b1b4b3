#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace kestrava::accessibility {

// What a control's widget tells assistive technology (screen readers, and
// the tools that test the program through them) beyond what Qt knows of a
// plain widget. The windows draw their buttons as pictures and their labels
// by hand, so without this a screen reader would meet a row of nameless
// panes. A widget that derives from Described is presented through it; its
// name is the widget's accessibleName, or else the text it shows.
class Described {
public:
    Described();
    virtual ~Described() = default;

    // The part the control plays: a picture that takes clicks is a push button.
    virtual QAccessible::Role accessibleRole() const = 0;
    // The text the control shows, if any.
    virtual QString shownText() const { return {}; }
    // Whether pressing the control does anything, and pressing it: the same
    // as a click with the mouse.
    virtual bool pressable() const { return false; }
    virtual void press() {}
};

// Tells assistive technology that the text a widget shows has changed.
void shownTextChanged(QWidget* widget);

} // namespace kestrava::accessibility
