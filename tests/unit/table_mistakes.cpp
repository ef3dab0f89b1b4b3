// A window whose class and table disagree in one way, chosen by MISTAKE. The
// build must stop at the look-up of the control concerned; with MISTAKE 0
// the two agree and the window builds. Compiled by the table_* tests only.

#include "form.h"

#ifndef MISTAKE
#define MISTAKE 0
#endif

namespace kestrava {

class MistakeForm final : public Form {
public:
    MistakeForm() : Form(kForm, kControls) {}

    static constexpr FormDescription kForm = {
        .caption = u"Mistakes",
        .borderStyle = BorderStyle::None,
        .controlBox = false,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00FFFFFF},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 3000,
        .clientHeight = 1500,
    };

    static constexpr ControlDescription kControls[] = {
        timer("Timer1",  {.interval = 1000}),
#if MISTAKE == 1 // misspelt
        image("Image77", {    0,     0,   300,   300}),
#else
        image("Image7",  {    0,     0,   300,   300}),
#endif
#if MISTAKE == 4 // listed twice
        image("Image7",  {  300,     0,   300,   300}),
#endif
    };

    KESTRAVA_CONTROL(Timer, Timer1);
#if MISTAKE == 3 // another kind than the table's
    KESTRAVA_CONTROL(Label, Image7);
#else
    KESTRAVA_CONTROL(Image, Image7);
#endif
#if MISTAKE == 2 // not in the table
    KESTRAVA_CONTROL(Image, Image8);
#endif
};

} // namespace kestrava
