// Channel page behaviour: tell the site once the picture really plays, and let a
// double-click on the picture switch full screen on and off.
(function () {
  'use strict';

  var video = document.getElementById('player');
  var code = document.body.dataset.code;
  var reported = false;

  // "playing" comes again after every stall; the page reports only the first,
  // which is the moment a viewer sees the channel start.
  video.addEventListener('playing', function () {
    if (reported) {
      return;
    }
    reported = true;
    document.title = '\u25B6 ' + document.title;
    fetch('/tv/playing?code=' + encodeURIComponent(code), { cache: 'no-store' })
      .catch(function () { /* The picture plays on whether or not the site heard. */ });
  });

  video.addEventListener('dblclick', function (event) {
    event.preventDefault();
    var request = document.fullscreenElement
      ? document.exitFullscreen()
      : video.requestFullscreen();
    if (request && request.catch) {
      request.catch(function () { /* The host may refuse full screen; the picture stays as it is. */ });
    }
  });

  // The channel plays with its sound. A host that loaded the page in the
  // background can leave it paused: ask once. A host that lets a picture
  // start on its own only without sound gets it muted rather than not at all.
  if (video.paused) {
    var started = video.play();
    if (started && started.catch) {
      started.catch(function () {
        video.muted = true;
        var again = video.play();
        if (again && again.catch) {
          again.catch(function () {});
        }
      });
    }
  }
})();
