// The program's entry: the splash window starts everything else.
#include "startup/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Ties the windows to the desktop entry (tevrin.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tevrin"));
    Form1 form1;
    form1.show();
    return app.exec();
}
