// The program's entry: the splash window starts everything else.
#include "startup/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Form1 form1;
    form1.show();
    return app.exec();
}
