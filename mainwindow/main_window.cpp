#include "main_window.h"

#include "about_window.h"
#include "channel_table.h"
#include "feedback_window.h"
#include "help_window.h"
#include "site_root.h"

namespace kestrava {

namespace {

const FormDescription kForm2 = {
    .caption = u"Kestrava",
    .borderStyle = BorderStyle::None,
    .controlBox = true,
    .maxButton = false,
    .minButton = false,
    .showInTaskbar = true,
    .backColor = {0x00FFFFFF},
    .startUpPosition = 2,
    .clientWidth = 8835,
    .clientHeight = 5565,
};

constexpr quint32 kBorderBlue = 0x00FF8080;
constexpr quint32 kWhite = 0x00FFFFFF;

const ControlDescription kControls[] = {
    // kind                    name           left   top   width  height  settings
    {ControlKind::Timer,      "Timer2",          0,     0,     0,     0, Settings().interval(1).enabled(false)},
    {ControlKind::Timer,      "Timer1",          0,     0,     0,     0, Settings().interval(1).enabled(false)},
    {ControlKind::ListBox,    "List1",          25,   480,  2380,  4740, Settings().accessibleName(u"频道列表")},
    {ControlKind::WebBrowser, "WebBrowser1",  2600,   480,  6135,  4095, Settings()},
    {ControlKind::Image,      "Image12",      8520,  5240,   150,   165, Settings().picture(":/art/form2_image12.png").visible(false).accessibleName(u"显示工具栏")},
    {ControlKind::Line,       "Line1",           0,     0,     0,     0, Settings().line(4, 0, 4, 5280).borderColor(kBorderBlue).borderWidth(2)},
    {ControlKind::Label,      "Label2",       2640,  5340,  3600,   180, Settings().caption(u"© 2026 Kestrava 工作室  节目内容版权归各频道所有").foreColor(kWhite).autoSize(true).backStyle(0)},
    {ControlKind::Image,      "Image11",      4680,  4800,   150,   180, Settings().picture(":/art/form2_image11.png").accessibleName(u"隐藏工具栏")},
    {ControlKind::Image,      "Image10",      2430,  2160,   150,   930, Settings().picture(":/art/form2_image10.png").accessibleName(u"显示或隐藏频道列表")},
    {ControlKind::Label,      "Label1",       8160,  5340,   540,   180, Settings().caption(u"正式版").foreColor(kWhite).autoSize(true).backStyle(0)},
    {ControlKind::Image,      "Image9",       7440,  4680,  1020,   480, Settings().picture(":/art/form2_image9.png").accessibleName(u"Bug报告")},
    {ControlKind::Image,      "Image8",       6240,  4680,  1020,   480, Settings().picture(":/art/form2_image8.png").accessibleName(u"帮助")},
    {ControlKind::Image,      "Image7",       5040,  4680,  1020,   480, Settings().picture(":/art/form2_image7.png").accessibleName(u"关于")},
    {ControlKind::Line,       "Line2",           0,     0,     0,     0, Settings().line(8760, 240, 8760, 5400).borderColor(kBorderBlue).borderWidth(2)},
    {ControlKind::Image,      "Image5",       8160,     0,   255,   405, Settings().picture(":/art/form2_image5.png").tag(u"最小化")},
    {ControlKind::Image,      "Image4",       8520,     0,   255,   405, Settings().picture(":/art/form2_image4.png").tag(u"退出")},
    {ControlKind::Image,      "Image3",          0,  5280, 20535,   330, Settings().picture(":/art/form2_image3.png").stretch(true)},
    {ControlKind::Image,      "Image2",       2400,     0,  3600,   405, Settings().picture(":/art/form2_image2.png")},
    {ControlKind::Image,      "Image1",          0,     0, 20160,   405, Settings().picture(":/art/form2_image1.png").stretch(true)},
};

} // namespace

Form2::Form2() : Form(kForm2, kControls)
{
    // The channel list is part of the window: its items are there from the
    // moment the window exists, in catalogue order.
    for (const ChannelEntry& channel : kChannels)
        List1.AddItem(QString::fromLatin1(channel.displayName));

    onLoad = [this] { Form_Load(); };
    Image1.onMouseDown = [this](int button, int, float, float) { Bar_MouseDown(button); };
    Image2.onMouseDown = [this](int button, int, float, float) { Bar_MouseDown(button); };
    Image3.onMouseDown = [this](int button, int, float, float) { Bar_MouseDown(button); };
    Image4.onClick = [this] { Image4_Click(); };
    Image5.onClick = [this] { Image5_Click(); };
    Image7.onClick = [this] { Image7_Click(); };
    Image8.onClick = [this] { Image8_Click(); };
    Image9.onClick = [this] { Image9_Click(); };
    Image10.onClick = [this] { Image10_Click(); };
    Image11.onClick = [this] { Image11_Click(); };
    Image12.onClick = [this] { Image12_Click(); };
    List1.onDblClick = [this] { List1_DblClick(); };
    Timer1.onTimer = [this] { Timer1_Timer(); };
    Timer2.onTimer = [this] { Timer2_Timer(); };
}

// The landing page is asked for first; the layout does not wait for it.
// Every size is read from the live window and controls.
void Form2::Form_Load()
{
    WebBrowser1.Navigate(SiteRoot() + QStringLiteral("/tv/full.html"));
    Image4.Left = Width() - Image4.Width - 40;
    Image5.Left = Width() - Image4.Width - 100 - Image5.Width;
    Image2.Left = Width() / 2 - Image2.Width / 2 - 200;
    Image3.Top = Height() - Image3.Height;
    Line1.Y1 = Image1.Height / 2;
    Line1.Y2 = Height() - Image3.Height / 2;
    Line2.X1 = Width() - 20;
    Line2.X2 = Line2.X1;
    Line2.Y1 = Image1.Height / 2;
    Line2.Y2 = Height() - Image3.Height / 2;
    PanelState = 1;
    ToolbarState = 1;
}

// The title strip, the logo and the bottom bar act as a caption: the left
// button hands the window to the window manager's move.
void Form2::Bar_MouseDown(int button)
{
    if (button != LeftButton)
        return;
    StartSystemMove();
}

void Form2::Image4_Click()
{
    End();
}

void Form2::Image5_Click()
{
    setWindowState(1);
}

void Form2::Image7_Click()
{
    Show<Form3>();
}

void Form2::Image8_Click()
{
    Show<Form4>();
}

void Form2::Image9_Click()
{
    Show<Form5>();
}

void Form2::List1_DblClick()
{
    if (const auto address = channelAddress(SiteRoot(), List1.ListIndex()))
        WebBrowser1.Navigate(*address);
}

} // namespace kestrava
