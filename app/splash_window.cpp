#include "splash_window.h"

#include "main_window.h"
#include "site_root.h"

namespace kestrava {

Form1::Form1() : Form(kForm, kControls)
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
    Width = Image1.Width;
    Height = Image1.Height;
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
