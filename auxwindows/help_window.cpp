#include "help_window.h"

namespace kestrava {

Form4::Form4() : Form(kForm, kControls)
{
    onLoad = [this] { Form_Load(); };
}

// The outer width, frame included, becomes the picture's width, so no black
// strip shows beside the picture.
void Form4::Form_Load()
{
    Width = Image1.Width;
}

} // namespace kestrava
