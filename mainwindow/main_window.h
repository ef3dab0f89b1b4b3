#pragma once

#include "form.h"

namespace kestrava {

// The main window: borderless, with its own title strip, border lines and
// bottom bar drawn from pictures; the channel list, the page view, the list
// handle and the toolbar.
class Form2 final : public Form {
public:
    Form2();

    // Whether each sliding panel is shown (1) or hidden (3); a slide in
    // progress keeps the value it started from until it ends.
    short PanelState = 0;
    short ToolbarState = 0;

private:
    // Rows of the window description, front to back.
    enum Row {
        kTimer2, kTimer1, kList1, kWebBrowser1, kImage12, kLine1, kLabel2, kImage11, kImage10, kLabel1,
        kImage9, kImage8, kImage7, kLine2, kImage5, kImage4, kImage3, kImage2, kImage1,
    };

public:
    Timer& Timer2 = control<Timer>(kTimer2);
    Timer& Timer1 = control<Timer>(kTimer1);
    ListBox& List1 = control<ListBox>(kList1);
    WebBrowser& WebBrowser1 = control<WebBrowser>(kWebBrowser1);
    Image& Image12 = control<Image>(kImage12);
    Line& Line1 = control<Line>(kLine1);
    Label& Label2 = control<Label>(kLabel2);
    Image& Image11 = control<Image>(kImage11);
    Image& Image10 = control<Image>(kImage10);
    Label& Label1 = control<Label>(kLabel1);
    Image& Image9 = control<Image>(kImage9);
    Image& Image8 = control<Image>(kImage8);
    Image& Image7 = control<Image>(kImage7);
    Line& Line2 = control<Line>(kLine2);
    Image& Image5 = control<Image>(kImage5);
    Image& Image4 = control<Image>(kImage4);
    Image& Image3 = control<Image>(kImage3);
    Image& Image2 = control<Image>(kImage2);
    Image& Image1 = control<Image>(kImage1);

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
