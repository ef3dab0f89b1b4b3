#include "main_window.h"

#include "about_window.h"
#include "channel_table.h"
#include "feedback_window.h"
#include "help_window.h"
#include "site_root.h"

namespace kestrava {

namespace {

// The layout Form_Load makes, twips.
constexpr double kExitButtonMargin = 40;      // right of the exit button
constexpr double kMinimiseButtonOffset = 100; // the minimise button's right edge lies this far left of the exit button's width from the window's right edge
constexpr double kLogoLeftOfCentre = 200;
constexpr double kRightBorderInset = 20;      // the right border line, inside the window's right edge

} // namespace

Form2::Form2() : Form(kForm, kControls)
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
    Image4.Left = Width - Image4.Width - kExitButtonMargin;
    Image5.Left = Width - Image4.Width - kMinimiseButtonOffset - Image5.Width;
    Image2.Left = Width / 2 - Image2.Width / 2 - kLogoLeftOfCentre;
    Image3.Top = Height - Image3.Height;
    Line1.Y1 = Image1.Height / 2;
    Line1.Y2 = Height - Image3.Height / 2;
    Line2.X1 = Width - kRightBorderInset;
    Line2.X2 = Line2.X1;
    Line2.Y1 = Image1.Height / 2;
    Line2.Y2 = Height - Image3.Height / 2;
    PanelState = kShown;
    ToolbarState = kShown;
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
    setWindowState(WindowState::Minimized);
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
