// What the program asks of this engine's module once it has loaded it (see
// engine_module.cpp): a page view for a browser control, whose pages are
// WebKitGTK's (webkit_page.h) and whose life is every engine's (page_life.h).

#include "page_life.h"
#include "webkit_engine.h"
#include "webkit_page.h"

extern "C" Q_DECL_EXPORT kestrava::BrowserHost* kestrava_webkit_create_host(QWidget* parent)
{
    using namespace kestrava;
    return new PageLife(parent, {
        .start = [] { return webkit::ensureStarted(); },
        .makePage = [](QWidget* pageParent) -> EnginePage* { return new WebKitPage(pageParent); },
    });
}
