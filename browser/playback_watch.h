#pragma once

#include <QString>

namespace kestrava {

// A script of the program's own, run in each page's top document in a world
// of its own: whenever a video of the page starts or stops playing it calls
// `report`, a JavaScript expression that takes `playing` (true or false).
// The host keeps the screen awake while the shown page plays.
//
// A video paused or at its end has stopped at once. One that is meant to
// play but is not ready to (a clip that loops seeks back to its start, and
// the engine may then report it not ready for as long as it plays on; a
// stream buffers) goes on counting as playing for as long as its time moves
// on: the picture has stopped for a moment at most, and the screen must not
// blank at each loop. Only once its time has stood still for a few seconds
// has it stopped. A clip that loops and is left stuck at its end by the
// engine is started over.
inline QString playbackWatchScript(const QString& report)
{
    return QStringLiteral(R"js(
(function () {
    var last = false;
    var recheck = 0;
    function state() {
        var waiting = false;
        var videos = document.querySelectorAll('video');
        for (var i = 0; i < videos.length; ++i) {
            var v = videos[i];
            if (v.paused || v.ended)
                continue;
            if (v.readyState > 2)
                return 'playing';
            waiting = true;
        }
        return waiting ? 'waiting' : 'stopped';
    }
    function times() {
        return Array.prototype.map.call(document.querySelectorAll('video'), function (v) {
            return v.paused || v.ended ? -1 : v.currentTime;
        }).join();
    }
    function tell(playing) {
        if (playing !== last) {
            last = playing;
            %1;
        }
    }
    function watchWait(before) {
        recheck = setTimeout(function () {
            recheck = 0;
            var now = state();
            if (now !== 'waiting')
                return tell(now === 'playing');
            var after = times();
            if (after !== before)
                return watchWait(after);
            tell(false);
        }, 3000);
    }
    function report() {
        var now = state();
        if (now !== 'waiting') {
            clearTimeout(recheck);
            recheck = 0;
            tell(now === 'playing');
        } else if (last && !recheck) {
            watchWait(times());
        }
    }
    // The engine may leave a clip that loops at its end, waiting for good
    // as it seeks back to its start (WebKitGTK 2.50): half a second on, the
    // clip is loaded again and played from its start, as a loop would.
    function startOver(event) {
        var v = event.target;
        if (!(v instanceof HTMLVideoElement) || !v.loop || /^blob:/.test(v.currentSrc))
            return;
        setTimeout(function () {
            if (!v.paused && v.readyState <= 2 && v.duration > 0 && v.currentTime >= v.duration - 0.25) {
                v.load();
                var started = v.play();
                if (started)
                    started.catch(function () {});
            }
        }, 500);
    }
    document.addEventListener('waiting', startOver, true);
    ['playing', 'pause', 'ended', 'emptied', 'waiting', 'stalled', 'seeked'].forEach(function (type) {
        document.addEventListener(type, report, true);
    });
})();
)js")
        .arg(report);
}

} // namespace kestrava
