#pragma once

#include "form.h"

namespace kestrava {

// The Help window: one picture, and a Load handler that narrows the window
// to the picture's width.
class Form4 final : public Form {
public:
    Form4();

    // The window's description: its own properties, then its controls
    // front to back, in twips.
    static constexpr FormDescription kForm = {
        .caption = u"使用帮助/Help",
        .borderStyle = BorderStyle::FixedToolWindow,
        .controlBox = true,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = false,
        .backColor = {0x00000000},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 6390,
        .clientHeight = 6690,
    };

    static constexpr ControlDescription kControls[] = {
        // kindname       left    top  width height   settings
        image("Image1", {    0,     0,  6195,  6705}, {.picture = ":/art/help.png"}),
    };

    KESTRAVA_CONTROL(Image, Image1);

private:
    void Form_Load();
};

} // namespace kestrava
