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
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 6000,
        .clientHeight = 4500,
    };

    // Pixels: Front covers (20..79, 20..79), Back (50..149, 50..149); the line
    // runs down x = 60 across both; the label sits at (200, 20); the list box
    // lies over the lower right part of Back.
    static constexpr ControlDescription kControls[] = {
        // kind name        left    top  width height   settings
        timer(  "Timer1", {.interval = 1000, .enabled = false}),
        timer(  "Timer2", {.interval = 1, .enabled = false}),
        listBox("List1",  { 1800,  1800,  1500,  1500}),
        line(   "Line1",  {  900,     0,   900,  3000}, {.borderColor = {0x000000FF}, .borderWidth = 2}),
        label(  "Label1", { 3000,   300,   450,   180}, {.caption = u"State", .autoSize = true, .backStyle = BackStyle::Transparent}),
        image(  "Front",  {  300,   300,   900,   900}, {.stretch = true}),
        image(  "Back",   {  750,   750,  1500,  1500}, {.stretch = true}),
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
