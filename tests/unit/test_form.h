#pragma once

// A small window for exercising the toolkit layer: two overlapping pictures,
// a line across them, a label, a list and two timers.

#include "form.h"

namespace kestrava::testing {

class TestForm final : public Form {
public:
    TestForm();

    static constexpr FormDescription kForm = {
        .caption = u"Test window",
        .borderStyle = BorderStyle::None,
        .controlBox = false,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00FFFFFF},
        .startUpPosition = 2,
        .clientWidth = 6000,
        .clientHeight = 4500,
    };

    // Pixels: Front covers (20..79, 20..79), Back (50..149, 50..149); the line
    // runs down x = 60 across both; the label sits at (200, 20); the list box
    // lies over the lower right part of Back.
    static constexpr ControlDescription kControls[] = {
        // kind                 name       left   top  width  height  settings
        {ControlKind::Timer,   "Timer1",      0,     0,     0,     0, Settings().interval(1000).enabled(false)},
        {ControlKind::Timer,   "Timer2",      0,     0,     0,     0, Settings().interval(1).enabled(false)},
        {ControlKind::ListBox, "List1",    1800,  1800,  1500,  1500, Settings()},
        {ControlKind::Line,    "Line1",       0,     0,     0,     0, Settings().line(900, 0, 900, 3000).borderColor(0x000000FF).borderWidth(2)},
        {ControlKind::Label,   "Label1",   3000,   300,   450,   180, Settings().caption(u"State").autoSize(true).backStyle(0)},
        {ControlKind::Image,   "Front",     300,   300,   900,   900, Settings().stretch(true)},
        {ControlKind::Image,   "Back",      750,   750,  1500,  1500, Settings().stretch(true)},
    };

    KESTRAVA_CONTROL(Timer, Timer1);
    KESTRAVA_CONTROL(Timer, Timer2);
    KESTRAVA_CONTROL(ListBox, List1);
    KESTRAVA_CONTROL(Line, Line1);
    KESTRAVA_CONTROL(Label, Label1);
    KESTRAVA_CONTROL(Image, Front);
    KESTRAVA_CONTROL(Image, Back);

    int loads = 0;
};

} // namespace kestrava::testing
