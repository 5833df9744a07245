// The program's entry: the splash window starts everything else.
#include "startup/form1.h"
#include "startup/session_platform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // In a Wayland session, X11 through XWayland where it is there (startup/session_platform.h).
    session_platform::Arguments arguments(argc, argv);
    QApplication app(arguments.argc(), arguments.argv());
    // Ties the windows to the desktop entry (tevrin.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tevrin"));
    Form1 form1;
    form1.show();
    return app.exec();
}
