#include "feedback_window.h"

#include "site_root.h"

namespace kestrava {

Form5::Form5() : Form(kForm, kControls)
{
    onLoad = [this] { Form_Load(); };
}

// The page is asked for first; then the window's outer width is set from the
// page view's.
void Form5::Form_Load()
{
    WebBrowser1.Navigate(SiteRoot() + QStringLiteral("/feedback/"));
    Width = WebBrowser1.Width + 50;
}

} // namespace kestrava
