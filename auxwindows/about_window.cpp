#include "about_window.h"

namespace kestrava {

namespace {

const FormDescription kForm3 = {
    .caption = u"关于Kestrava",
    .borderStyle = BorderStyle::FixedToolWindow,
    .controlBox = true,
    .maxButton = false,
    .minButton = false,
    .showInTaskbar = false,
    .backColor = {0x00FFFFFF},
    .startUpPosition = 2,
    .clientWidth = 7545,
    .clientHeight = 4305,
};

const ControlDescription kControls[] = {
    // kind               name      left  top  width  height  settings
    {ControlKind::Image, "Image1",     0,   0,  7650,  4275, Settings().picture(":/art/about.png")},
};

} // namespace

Form3::Form3() : Form(kForm3, kControls) {}

} // namespace kestrava
