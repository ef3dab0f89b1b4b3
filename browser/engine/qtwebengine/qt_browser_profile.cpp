#include "qt_browser_profile.h"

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
    // Windows open on a click only (the page loads them in its own view),
    // and a page does not read the clipboard.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    // Other schemes reach the page's rules only from a click.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);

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
