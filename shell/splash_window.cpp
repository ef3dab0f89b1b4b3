#include "splash_window.h"

#include "main_window.h"
#include "site_root.h"

namespace kestrava {

namespace {

const FormDescription kForm1 = {
    .caption = u"Kestrava 1.0.0 Full",
    .borderStyle = BorderStyle::None,
    .controlBox = false,
    .maxButton = false,
    .minButton = false,
    .showInTaskbar = true,
    .backColor = {0x00808080},
    .startUpPosition = 2,
    .clientWidth = 5865,
    .clientHeight = 3825,
};

const ControlDescription kControls[] = {
    // kind                    name           left   top   width  height  settings
    {ControlKind::Timer,      "Timer1",          0,     0,     0,     0, Settings().interval(4000).enabled(true)},
    {ControlKind::WebBrowser, "WebBrowser1",   120,  2880,  4815,   735, Settings()},
    {ControlKind::Label,      "Label3",       2760,  1920,   450,   180, Settings().caption(u"State").autoSize(true).backStyle(0)},
    {ControlKind::Image,      "Image1",          0,     0,  4785,  2685, Settings().picture(":/art/splash.png")},
};

} // namespace

Form1::Form1() : Form(kForm1, kControls)
{
    onLoad = [this] { Form_Load(); };
    Timer1.onTimer = [this] { Timer1_Timer(); };
    WebBrowser1.onDownloadBegin = [this] { WebBrowser1_DownloadBegin(); };
    WebBrowser1.onDownloadComplete = [this] { WebBrowser1_DownloadComplete(); };
}

// The window shrinks to its picture, which leaves the browser below the
// visible area, where it loads the landing page unseen.
void Form1::Form_Load()
{
    setWidth(Image1.Width);
    setHeight(Image1.Height);
    WebBrowser1.Navigate(SiteRoot() + QStringLiteral("/tv/full.html"));
}

// The hand-over: the main window is loaded and shown before this window goes,
// so one window is loaded at every moment.
void Form1::Timer1_Timer()
{
    Show<Form2>();
    Unload();
}

void Form1::WebBrowser1_DownloadBegin()
{
    Label3.Caption = QStringLiteral("正在导入数据...");
}

void Form1::WebBrowser1_DownloadComplete()
{
    Label3.Caption = QStringLiteral("数据导入完成");
}

} // namespace kestrava
