#pragma once

#include "form.h"

namespace kestrava {

// The About window: one picture, no code of its own. The picture is a little
// wider than the window (its right edge is cut off) and a little less high
// (a thin strip of the white back colour shows below it).
class Form3 final : public Form {
public:
    Form3();

    // The window's description: its own properties, then its controls
    // front to back, in twips.
    static constexpr FormDescription kForm = {
        .caption = u"关于Kestrava",
        .borderStyle = BorderStyle::FixedToolWindow,
        .controlBox = true,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = false,
        .backColor = {0x00FFFFFF},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 7545,
        .clientHeight = 4305,
    };

    static constexpr ControlDescription kControls[] = {
        // kindname       left    top  width height   settings
        image("Image1", {    0,     0,  7650,  4275}, {.picture = ":/art/about.png"}),
    };

    KESTRAVA_CONTROL(Image, Image1);
};

} // namespace kestrava
