#pragma once

#include "form.h"

namespace kestrava {

// The main window: borderless, with its own title strip, border lines and
// bottom bar drawn from pictures; the channel list, the page view, the list
// handle and the toolbar.
class Form2 final : public Form {
public:
    Form2();

    // Whether each sliding panel is shown or hidden; a slide in progress
    // keeps the value it started from until it ends. Both are 0 until Load.
    static constexpr short kShown = 1;
    static constexpr short kHidden = 3;
    short PanelState = 0;
    short ToolbarState = 0;

    // The window's description: its own properties, then its controls
    // front to back, in twips. A line gives its two ends (x1, y1, x2, y2)
    // where the others give their place; a timer has no place.
    static constexpr FormDescription kForm = {
        .caption = u"Kestrava",
        .borderStyle = BorderStyle::None,
        .controlBox = true,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00FFFFFF},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 8835,
        .clientHeight = 5565,
    };

    static constexpr Colour kBorderBlue{0x00FF8080};
    static constexpr Colour kWhite{0x00FFFFFF};

    static constexpr ControlDescription kControls[] = {
        // kind    name             left    top  width height   settings
        timer(     "Timer2",      {.interval = 1, .enabled = false}),
        timer(     "Timer1",      {.interval = 1, .enabled = false}),
        listBox(   "List1",       {   25,   480,  2380,  4740}, {.accessibleName = u"频道列表"}),
        webBrowser("WebBrowser1", { 2600,   480,  6135,  4095}),
        image(     "Image12",     { 8520,  5240,   150,   165}, {.picture = ":/art/form2_image12.png", .visible = false, .accessibleName = u"显示工具栏"}),
        line(      "Line1",       {    4,     0,     4,  5280}, {.borderColor = kBorderBlue, .borderWidth = 2}),
        label(     "Label2",      { 2640,  5340,  3600,   180}, {.caption = u"© 2026 Kestrava 工作室  节目内容版权归各频道所有", .foreColor = kWhite, .autoSize = true, .backStyle = BackStyle::Transparent}),
        image(     "Image11",     { 4680,  4800,   150,   180}, {.picture = ":/art/form2_image11.png", .accessibleName = u"隐藏工具栏"}),
        image(     "Image10",     { 2430,  2160,   150,   930}, {.picture = ":/art/form2_image10.png", .accessibleName = u"显示或隐藏频道列表"}),
        label(     "Label1",      { 8160,  5340,   540,   180}, {.caption = u"正式版", .foreColor = kWhite, .autoSize = true, .backStyle = BackStyle::Transparent}),
        image(     "Image9",      { 7440,  4680,  1020,   480}, {.picture = ":/art/form2_image9.png", .accessibleName = u"Bug报告"}),
        image(     "Image8",      { 6240,  4680,  1020,   480}, {.picture = ":/art/form2_image8.png", .accessibleName = u"帮助"}),
        image(     "Image7",      { 5040,  4680,  1020,   480}, {.picture = ":/art/form2_image7.png", .accessibleName = u"关于"}),
        line(      "Line2",       { 8760,   240,  8760,  5400}, {.borderColor = kBorderBlue, .borderWidth = 2}),
        image(     "Image5",      { 8160,     0,   255,   405}, {.picture = ":/art/form2_image5.png", .tag = u"最小化"}),
        image(     "Image4",      { 8520,     0,   255,   405}, {.picture = ":/art/form2_image4.png", .tag = u"退出"}),
        image(     "Image3",      {    0,  5280, 20535,   330}, {.picture = ":/art/form2_image3.png", .stretch = true}),
        image(     "Image2",      { 2400,     0,  3600,   405}, {.picture = ":/art/form2_image2.png"}),
        image(     "Image1",      {    0,     0, 20160,   405}, {.picture = ":/art/form2_image1.png", .stretch = true}),
    };

    KESTRAVA_CONTROL(Timer, Timer2);
    KESTRAVA_CONTROL(Timer, Timer1);
    KESTRAVA_CONTROL(ListBox, List1);
    KESTRAVA_CONTROL(WebBrowser, WebBrowser1);
    KESTRAVA_CONTROL(Image, Image12);
    KESTRAVA_CONTROL(Line, Line1);
    KESTRAVA_CONTROL(Label, Label2);
    KESTRAVA_CONTROL(Image, Image11);
    KESTRAVA_CONTROL(Image, Image10);
    KESTRAVA_CONTROL(Label, Label1);
    KESTRAVA_CONTROL(Image, Image9);
    KESTRAVA_CONTROL(Image, Image8);
    KESTRAVA_CONTROL(Image, Image7);
    KESTRAVA_CONTROL(Line, Line2);
    KESTRAVA_CONTROL(Image, Image5);
    KESTRAVA_CONTROL(Image, Image4);
    KESTRAVA_CONTROL(Image, Image3);
    KESTRAVA_CONTROL(Image, Image2);
    KESTRAVA_CONTROL(Image, Image1);

    // One step of each slide (what each timer tick does).
    void Timer1_Timer();
    void Timer2_Timer();

private:
    void Form_Load();
    void Bar_MouseDown(int button);
    void Image4_Click();
    void Image5_Click();
    void Image7_Click();
    void Image8_Click();
    void Image9_Click();
    void Image10_Click();
    void Image11_Click();
    void Image12_Click();
    void List1_DblClick();
};

} // namespace kestrava
