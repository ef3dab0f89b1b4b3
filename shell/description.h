#pragma once

#include "property.h"

namespace kestrava {

enum class ControlKind { Image, Label, Line, ListBox, Timer, WebBrowser };

// The settings of one control beyond its rectangle. Built with chained calls
// so that a window's table reads one control a line:
//     Settings().picture(":/art/x.png").stretch(true)
// Fields a kind does not use are ignored.
struct Settings {
    const char* pictureName = nullptr; // Image: a compiled-in picture
    bool stretchPicture = false;       // Image: scale the picture to the control
    bool isVisible = true;
    const char16_t* captionText = nullptr; // Label
    Colour foreColour{0x00000000};         // Label
    bool autoSizeToCaption = false;        // Label
    int backStyleValue = 1;                // Label: 0 transparent
    float lineX1 = 0, lineY1 = 0, lineX2 = 0, lineY2 = 0; // Line
    Colour borderColour{0x00000000};                      // Line
    int borderWidthPixels = 1;                            // Line
    int intervalMs = 0;                                   // Timer
    bool isEnabled = true;                                // Timer
    const char16_t* tagText = nullptr;                    // any: a label no code reads
    const char16_t* accessibleNameText = nullptr;         // any: what screen readers call it (else its Tag)

    constexpr Settings picture(const char* name) const { auto s = *this; s.pictureName = name; return s; }
    constexpr Settings stretch(bool on) const { auto s = *this; s.stretchPicture = on; return s; }
    constexpr Settings visible(bool on) const { auto s = *this; s.isVisible = on; return s; }
    constexpr Settings caption(const char16_t* text) const { auto s = *this; s.captionText = text; return s; }
    constexpr Settings foreColor(quint32 bgr) const { auto s = *this; s.foreColour = {bgr}; return s; }
    constexpr Settings autoSize(bool on) const { auto s = *this; s.autoSizeToCaption = on; return s; }
    constexpr Settings backStyle(int style) const { auto s = *this; s.backStyleValue = style; return s; }
    constexpr Settings line(float x1, float y1, float x2, float y2) const
    {
        auto s = *this;
        s.lineX1 = x1, s.lineY1 = y1, s.lineX2 = x2, s.lineY2 = y2;
        return s;
    }
    constexpr Settings borderColor(quint32 bgr) const { auto s = *this; s.borderColour = {bgr}; return s; }
    constexpr Settings borderWidth(int pixels) const { auto s = *this; s.borderWidthPixels = pixels; return s; }
    constexpr Settings interval(int ms) const { auto s = *this; s.intervalMs = ms; return s; }
    constexpr Settings enabled(bool on) const { auto s = *this; s.isEnabled = on; return s; }
    constexpr Settings tag(const char16_t* text) const { auto s = *this; s.tagText = text; return s; }
    constexpr Settings accessibleName(const char16_t* text) const { auto s = *this; s.accessibleNameText = text; return s; }
};

// One row of a window description: a control, its place in twips and its
// settings. A window lists its controls front to back.
struct ControlDescription {
    ControlKind kind;
    const char* name;
    float left, top, width, height;
    Settings settings;
};

enum class BorderStyle { None = 0, FixedToolWindow = 4 };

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
    int startUpPosition; // 2: centred on the screen when first shown
    float clientWidth;
    float clientHeight;
};

} // namespace kestrava
