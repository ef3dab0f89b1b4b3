#include "browser_profile.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace kestrava {

namespace {

void configure(QWebEngineProfile* profile)
{
    // Every navigation really goes to the site, and playing channel after
    // channel does not pile up cached video.
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

    QWebEngineSettings* settings = profile->settings();
    // The channel pages start their player themselves, sound or no sound.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // A double-click on the picture plays it on the whole screen.
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);

    // The viewer saves nothing: a link that would download a file is
    // answered by cancelling the download before a byte reaches the disk.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

} // namespace

QWebEngineProfile* browserProfile()
{
    static QWebEngineProfile* const profile = [] {
        QWebEngineProfile* shared = QWebEngineProfile::defaultProfile();
        configure(shared);
        return shared;
    }();
    return profile;
}

} // namespace kestrava
