#include "feedback_window.h"

#include "site_root.h"

namespace kestrava {

namespace {

const FormDescription kForm5 = {
    .caption = u"Bug报告~Kestrava",
    .borderStyle = BorderStyle::FixedToolWindow,
    .controlBox = true,
    .maxButton = false,
    .minButton = false,
    .showInTaskbar = false,
    .backColor = {0x00FFFFFF},
    .startUpPosition = 2,
    .clientWidth = 7800,
    .clientHeight = 3825,
};

const ControlDescription kControls[] = {
    // kind                    name           left   top   width  height  settings
    {ControlKind::WebBrowser, "WebBrowser1",     0,     0,  7815,  3495, Settings()},
    {ControlKind::Label,      "Label1",        120,  3600,  7290,   180, Settings().caption(u"电视频道号为 播放页面上显示的频道号码 或者 直接输入电视频道名称(例如 FOX NEws)...").autoSize(true).backStyle(0)},
};

} // namespace

Form5::Form5() : Form(kForm5, kControls)
{
    onLoad = [this] { Form_Load(); };
}

// The page is asked for first; then the window's outer width is set from the
// page view's.
void Form5::Form_Load()
{
    WebBrowser1.Navigate(SiteRoot() + QStringLiteral("/feedback/"));
    setWidth(WebBrowser1.Width + 50);
}

} // namespace kestrava
