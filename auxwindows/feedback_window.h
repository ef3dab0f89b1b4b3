#pragma once

#include "form.h"

namespace kestrava {

// The feedback window: the site's fault-report page, and one line below it
// on how to name the channel concerned.
class Form5 final : public Form {
public:
    Form5();

private:
    enum Row { kWebBrowser1, kLabel1 };

public:
    WebBrowser& WebBrowser1 = control<WebBrowser>(kWebBrowser1);
    Label& Label1 = control<Label>(kLabel1);

private:
    void Form_Load();
};

} // namespace kestrava
