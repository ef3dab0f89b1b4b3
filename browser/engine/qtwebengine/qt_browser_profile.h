#pragma once

class QWebEngineProfile;

namespace kestrava {

// The one profile every page view of the program shares. It is Qt's default
// profile, which is off the record: cookies, cache and storage live in memory
// only. On top of that nothing is cached at all, pages may start their own
// players and go full screen, and every download is refused, so that nothing
// the pages do is ever written to disk.
QWebEngineProfile* browserProfile();

} // namespace kestrava
