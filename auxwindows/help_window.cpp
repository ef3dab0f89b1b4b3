#include "help_window.h"

namespace kestrava {

namespace {

const FormDescription kForm4 = {
    .caption = u"使用帮助/Help",
    .borderStyle = BorderStyle::FixedToolWindow,
    .controlBox = true,
    .maxButton = false,
    .minButton = false,
    .showInTaskbar = false,
    .backColor = {0x00000000},
    .startUpPosition = 2,
    .clientWidth = 6390,
    .clientHeight = 6690,
};

const ControlDescription kControls[] = {
    // kind               name      left  top  width  height  settings
    {ControlKind::Image, "Image1",     0,   0,  6195,  6705, Settings().picture(":/art/help.png")},
};

} // namespace

Form4::Form4() : Form(kForm4, kControls)
{
    onLoad = [this] { Form_Load(); };
}

// The outer width, frame included, becomes the picture's width, so no black
// strip shows beside the picture.
void Form4::Form_Load()
{
    setWidth(Image1.Width);
}

} // namespace kestrava
