#pragma once

#include "form.h"

namespace kestrava {

// The splash window: shows the splash picture while a browser outside the
// visible area loads the landing page, reports that download on a status
// line, and after four seconds hands over to the main window.
class Form1 final : public Form {
public:
    Form1();

    // The window's description: its own properties, then its controls
    // front to back, in twips (a timer has no place).
    static constexpr FormDescription kForm = {
        .caption = u"Kestrava 1.0.0 Full",
        .borderStyle = BorderStyle::None,
        .controlBox = false,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00808080},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 5865,
        .clientHeight = 3825,
    };

    static constexpr ControlDescription kControls[] = {
        // kind    name             left    top  width height   settings
        timer(     "Timer1",      {.interval = 4000, .enabled = true}),
        webBrowser("WebBrowser1", {  120,  2880,  4815,   735}),
        label(     "Label3",      { 2760,  1920,   450,   180}, {.caption = u"State", .autoSize = true, .backStyle = BackStyle::Transparent}),
        image(     "Image1",      {    0,     0,  4785,  2685}, {.picture = ":/art/splash.png"}),
    };

    KESTRAVA_CONTROL(Timer, Timer1);
    KESTRAVA_CONTROL(WebBrowser, WebBrowser1);
    KESTRAVA_CONTROL(Label, Label3);
    KESTRAVA_CONTROL(Image, Image1);

private:
    void Form_Load();
    void Timer1_Timer();
    void WebBrowser1_DownloadBegin();
    void WebBrowser1_DownloadComplete();
};

} // namespace kestrava
