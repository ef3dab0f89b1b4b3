// The lightest possible splash: a frameless window of the splash picture's
// size that paints the picture and nothing else, with no web engine in the
// process. What the program's splash window is timed against.

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace {

class BareWindow final : public QWidget {
public:
    BareWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_picture(QStringLiteral(":/art/splash.png"))
    {
        setWindowTitle(QStringLiteral("bare-window"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(319, 179);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.move(app.primaryScreen()->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
