#pragma once

#include "form.h"

namespace kestrava {

// The splash window: shows the splash picture while a browser outside the
// visible area loads the landing page, reports that download on a status
// line, and after four seconds hands over to the main window.
class Form1 final : public Form {
public:
    Form1();

private:
    // Rows of the window description, front to back.
    enum Row { kTimer1, kWebBrowser1, kLabel3, kImage1 };

public:
    Timer& Timer1 = control<Timer>(kTimer1);
    WebBrowser& WebBrowser1 = control<WebBrowser>(kWebBrowser1);
    Label& Label3 = control<Label>(kLabel3);
    Image& Image1 = control<Image>(kImage1);

private:
    void Form_Load();
    void Timer1_Timer();
    void WebBrowser1_DownloadBegin();
    void WebBrowser1_DownloadComplete();
};

} // namespace kestrava
