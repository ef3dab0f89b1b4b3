#pragma once

#include "twips.h"

namespace kestrava {

enum class ControlKind { Image, Label, Line, ListBox, Timer, WebBrowser };

// How a label's back is drawn: not at all, or in the window's back colour.
enum class BackStyle { Transparent = 0, Opaque = 1 };

// A control's place in its window, in twips.
struct Rect {
    float left = 0, top = 0, width = 0, height = 0;
};

// A line's two ends, in twips.
struct Segment {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The settings of one control beyond its place, given with designated
// initialisers, in this order:
//     {.picture = ":/art/x.png", .stretch = true}
// A kind ignores the fields it has no use for.
struct Settings {
    const char* picture = nullptr;             // Image: a compiled-in picture
    bool stretch = false;                      // Image: scale the picture to the control
    bool visible = true;
    const char16_t* caption = nullptr;         // Label
    Colour foreColor{0x00000000};              // Label
    bool autoSize = false;                     // Label: fit the control to its caption
    BackStyle backStyle = BackStyle::Opaque;   // Label
    Colour borderColor{0x00000000};            // Line
    int borderWidth = 1;                       // Line, pixels
    int interval = 0;                          // Timer, milliseconds
    bool enabled = true;                       // Timer
    const char16_t* tag = nullptr;             // any: a label no code reads
    const char16_t* accessibleName = nullptr;  // any: what screen readers call it (else its Tag)
};

// One row of a window description: a control, where it lies and its
// settings. A window lists its controls front to back, one row a line,
// each made by the function named after its kind:
//     image("Image7", {5040, 4680, 1020, 480}, {.picture = ":/art/x.png"}),
//     line("Line1", {4, 0, 4, 5280}, {.borderWidth = 2}),
//     timer("Timer1", {.interval = 15, .enabled = false}),
struct ControlDescription {
    ControlKind kind;
    const char* name;
    Rect place;       // all but lines and timers
    Segment segment;  // lines
    Settings settings;
};

constexpr ControlDescription image(const char* name, Rect place, Settings settings = {})
{
    return {ControlKind::Image, name, place, {}, settings};
}

constexpr ControlDescription label(const char* name, Rect place, Settings settings = {})
{
    return {ControlKind::Label, name, place, {}, settings};
}

constexpr ControlDescription line(const char* name, Segment segment, Settings settings = {})
{
    return {ControlKind::Line, name, {}, segment, settings};
}

constexpr ControlDescription listBox(const char* name, Rect place, Settings settings = {})
{
    return {ControlKind::ListBox, name, place, {}, settings};
}

constexpr ControlDescription timer(const char* name, Settings settings)
{
    return {ControlKind::Timer, name, {}, {}, settings};
}

constexpr ControlDescription webBrowser(const char* name, Rect place, Settings settings = {})
{
    return {ControlKind::WebBrowser, name, place, {}, settings};
}

enum class BorderStyle { None = 0, FixedToolWindow = 4 };

// Where a window opens the first time it is shown.
enum class StartUpPosition { Manual = 0, CenterScreen = 2 };

// The window-level properties of a window description. The client size is
// the size of the area inside the window manager's frame.
struct FormDescription {
    const char16_t* caption;
    BorderStyle borderStyle;
    bool controlBox;
    bool maxButton;
    bool minButton;
    bool showInTaskbar;
    Colour backColor;
    StartUpPosition startUpPosition;
    float clientWidth;
    float clientHeight;
};

} // namespace kestrava
