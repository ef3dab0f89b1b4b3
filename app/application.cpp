#include "application.h"

#include "app_icon.h"
#include "browser_host.h"
#include "browser_platform.h"
#include "platform.h"

#include <QApplication>
#include <QFont>

namespace kestrava {

void prepareApplication()
{
    // Kept before anything is set for the program's own libraries: what
    // the program starts outside itself gets the environment as it was.
    platform::startEnvironment();
    BrowserHost::prepareApplication();
    // Nothing of the web engine's is written to the user's home: neither
    // Qt's shader cache nor the one the GL driver keeps by itself.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    platform::keepDriverShaderCacheOffDisk();
    platform::keepFromStartingSessionBus();
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrava"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrava"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

void setUpApplication(QApplication& app)
{
    app.setQuitOnLastWindowClosed(false);
    // Captions are sized for a 12-pixel font that draws Chinese text.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);

    app.setWindowIcon(art::applicationIcon());
}

} // namespace kestrava
