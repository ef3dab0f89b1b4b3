#pragma once

#include <QString>

namespace kestrava {

// A script of the program's own, run in each page's top document in a world
// of its own: whenever a video of the page starts or stops playing it calls
// `report`, a JavaScript expression that takes `playing` (true or false).
// The host keeps the screen awake while the shown page plays.
inline QString playbackWatchScript(const QString& report)
{
    return QStringLiteral(R"js(
(function () {
    var last = false;
    function report() {
        var playing = Array.prototype.some.call(document.querySelectorAll('video'), function (v) {
            return !v.paused && !v.ended && v.readyState > 2;
        });
        if (playing !== last) {
            last = playing;
            %1;
        }
    }
    ['playing', 'pause', 'ended', 'emptied', 'waiting', 'stalled'].forEach(function (type) {
        document.addEventListener(type, report, true);
    });
})();
)js")
        .arg(report);
}

} // namespace kestrava
