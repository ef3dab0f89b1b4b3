// kestrava-bare-view URL: the page viewer the program's weight, idle load and
// navigation are measured against.

#include "bare_view.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    // What any web-engine application must settle before the application
    // object exists; the program does the same.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: kestrava-bare-view URL");
        return 2;
    }
    kestrava::bench::BareView window(QUrl(QString::fromLocal8Bit(argv[1])));
    window.move(app.primaryScreen()->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
