// The two slides of the main window. Each is a two-state machine (kShown:
// shown or sliding out; kHidden: hidden or sliding back) driven by its own
// timer. A click only starts the timer; every tick moves the controls by a fixed step and
// then tests for the end. The two tests of a tick are made one after the
// other, and the second sees a state the first has just set: that is why a
// hidden list rests one step inside its limit and a returning toolbar one
// step right of where it started.

#include "main_window.h"

namespace kestrava {

namespace {

// List panel, twips.
constexpr double kPanelStep = 65;
constexpr double kPanelHiddenLimit = 20;
constexpr double kPanelShownLimit = 2430;

// Toolbar, twips.
constexpr double kToolbarStep = 99;
constexpr double kToolbarShownLimit = 5040;
constexpr double kToolbarHiddenMargin = 100; // past the window's width
constexpr double kBrowserHeightFloor = 4095;
constexpr double kBrowserHeightChange = 650;

} // namespace

void Form2::Image10_Click()
{
    Timer1.Enabled = true;
}

void Form2::Image11_Click()
{
    Timer2.Enabled = true;
}

void Form2::Image12_Click()
{
    Timer2.Enabled = true;
}

void Form2::Timer1_Timer()
{
    if (PanelState == kShown) {
        List1.Left -= kPanelStep;
        Image10.Left -= kPanelStep;
        WebBrowser1.Left -= kPanelStep;
        WebBrowser1.Width += kPanelStep;
        if (Image10.Left <= kPanelHiddenLimit) {
            PanelState = kHidden;
            Timer1.Enabled = false;
        }
    }
    if (PanelState == kHidden) {
        List1.Left += kPanelStep;
        Image10.Left += kPanelStep;
        WebBrowser1.Left += kPanelStep;
        WebBrowser1.Width -= kPanelStep;
        if (Image10.Left >= kPanelShownLimit) {
            PanelState = kShown;
            Timer1.Enabled = false;
        }
    }
}

void Form2::Timer2_Timer()
{
    if (ToolbarState == kHidden) {
        if (WebBrowser1.Height > kBrowserHeightFloor)
            WebBrowser1.Height -= kBrowserHeightChange;
        Image12.Visible = false;
        Image7.Left -= kToolbarStep;
        Image8.Left -= kToolbarStep;
        Image9.Left -= kToolbarStep;
        Image11.Left -= kToolbarStep;
        if (Image7.Left <= kToolbarShownLimit) {
            ToolbarState = kShown;
            Timer2.Enabled = false;
            Image11.Visible = true;
            Image12.Visible = false;
        }
    }
    if (ToolbarState == kShown) {
        Image7.Left += kToolbarStep;
        Image8.Left += kToolbarStep;
        Image9.Left += kToolbarStep;
        Image11.Left += kToolbarStep;
        const float hiddenLimit = static_cast<float>(Width + kToolbarHiddenMargin);
        if (Image7.Left >= hiddenLimit) {
            ToolbarState = kHidden;
            Timer2.Enabled = false;
            Image11.Visible = false;
            Image12.Visible = true;
            WebBrowser1.Height += kBrowserHeightChange;
        }
    }
}

} // namespace kestrava
