#pragma once

#include "form.h"

namespace kestrava {

// The feedback window: the site's fault-report page, and one line below it
// on how to name the channel concerned.
class Form5 final : public Form {
public:
    Form5();

    // The window's description: its own properties, then its controls
    // front to back, in twips.
    static constexpr FormDescription kForm = {
        .caption = u"Bug报告~Kestrava",
        .borderStyle = BorderStyle::FixedToolWindow,
        .controlBox = true,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = false,
        .backColor = {0x00FFFFFF},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 7800,
        .clientHeight = 3825,
    };

    static constexpr ControlDescription kControls[] = {
        // kind    name             left    top  width height   settings
        webBrowser("WebBrowser1", {    0,     0,  7815,  3495}),
        label(     "Label1",      {  120,  3600,  7290,   180}, {.caption = u"电视频道号为 播放页面上显示的频道号码 或者 直接输入电视频道名称(例如 FOX NEws)...", .autoSize = true, .backStyle = BackStyle::Transparent}),
    };

    KESTRAVA_CONTROL(WebBrowser, WebBrowser1);
    KESTRAVA_CONTROL(Label, Label1);

private:
    void Form_Load();
};

} // namespace kestrava
