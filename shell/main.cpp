#include "application.h"
#include "form.h"
#include "splash_window.h"

#include <QApplication>

// The program has no start-up procedure of its own: it shows the splash
// window, and everything else follows from the windows' handlers. It reads
// no command line; Qt is given the program's name only.
int main(int, char**)
{
    kestrava::prepareApplication();
    int argc = 1;
    char name[] = "kestrava";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    kestrava::setUpApplication(app);

    kestrava::Show<kestrava::Form1>();
    const int status = app.exec();
    kestrava::Forms::destroyAll();
    return status;
}
