// The start-up benchmark's baseline: a bare Qt program that maps one frameless window of
// the splash's size showing the same picture, and nothing else.
#include <QApplication>
#include <QLabel>
#include <QPixmap>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel splash;
    splash.setWindowFlags(Qt::FramelessWindowHint);
    splash.setPixmap(QPixmap(QStringLiteral(":/splash.jpg")));
    splash.setFixedSize(264, 212);
    splash.show();
    return app.exec();
}
