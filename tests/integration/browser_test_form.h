#pragma once

// A window for tests of the page view: one browser control filling a
// 640 x 480 pixel window, recording its download events as they come
// ('b' for begin, 'c' for complete).

#include "browser_host.h"
#include "form.h"

#include <QTest>
#include <QVariant>

namespace kestrava::testing {

class BrowserTestForm final : public Form {
public:
    BrowserTestForm() : Form(kDescription, kControls)
    {
        WebBrowser1.onDownloadBegin = [this] { events += u'b'; };
        WebBrowser1.onDownloadComplete = [this] { events += u'c'; };
    }
    static constexpr FormDescription kDescription = {
        .caption = u"Page test",
        .borderStyle = BorderStyle::None,
        .controlBox = false,
        .maxButton = false,
        .minButton = false,
        .showInTaskbar = true,
        .backColor = {0x00404040},
        .startUpPosition = StartUpPosition::CenterScreen,
        .clientWidth = 9600,
        .clientHeight = 7200,
    };
    static constexpr ControlDescription kControls[] = {
        webBrowser("WebBrowser1", {    0,     0,  9600,  7200}),
    };
    KESTRAVA_CONTROL(WebBrowser, WebBrowser1);
    QString events;

    // The page view, through the engine seam only.
    BrowserHost* host() const { return WebBrowser1.host(); }
};

// Begin and complete strictly alternate, starting with a begin; the last
// begin may still wait for its complete (a load under way).
inline bool eventsAlternate(const QString& events)
{
    for (int i = 0; i < events.size(); ++i)
        if (events[i] != (i % 2 == 0 ? u'b' : u'c'))
            return false;
    return true;
}

// As eventsAlternate, and every begin has had its complete.
inline bool eventsPaired(const QString& events)
{
    return eventsAlternate(events) && !events.endsWith(u'b');
}

// Whether the form's page plays its video, as the page's script sees it.
inline bool videoPlays(BrowserTestForm& form)
{
    QVariant answer;
    bool done = false;
    form.host()->runScript(QStringLiteral("(function () { var v = document.querySelector('video');"
                                          " return !!v && !v.paused && v.currentTime > 0; })()"),
                           [&](const QVariant& value) {
                               answer = value;
                               done = true;
                           });
    return QTest::qWaitFor([&] { return done; }, 5000) && answer.toBool();
}

} // namespace kestrava::testing
