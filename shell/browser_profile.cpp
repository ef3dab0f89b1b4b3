#include "browser_profile.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kestrava {

namespace {

QWebEngineProfile* sharedProfile()
{
    // Qt 6's default profile keeps everything in memory.
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    static bool configured = false;
    if (!configured) {
        configured = true;
        // Every navigation really goes to the site, and playing channel
        // after channel does not pile up cached video.
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings* settings = profile->settings();
        // The channel pages start their player themselves.
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    }
    return profile;
}

} // namespace

QWebEngineView* createBrowserView(QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    auto* page = new QWebEnginePage(sharedProfile(), view);
    view->setPage(page);
    return view;
}

} // namespace kestrava
