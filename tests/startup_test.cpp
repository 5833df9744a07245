// Form1, the splash window, and its hand-over to the main window.
#include "main_window/form2.h"
#include "startup/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

QList<Form2 *> MainWindows()
{
    QList<Form2 *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form2 = qobject_cast<Form2 *>(widget))
            found << form2;
    }
    return found;
}

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void splashIsItsPictureCentredAndOnTop()
    {
        Form1 form1;
        // Load has run: the window is in the band before it is first shown.
        QVERIFY(form1.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form1));

        QCOMPARE(form1.windowTitle(), QStringLiteral("Form1"));
        QVERIFY(form1.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(form1.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(form1.size(), QSize(264, 212));
        QCOMPARE(form1.frameGeometry().size(), QSize(264, 212));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(form1.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(form1.geometry().center().y() - screen.center().y()) <= 1);

        // The picture covers the client area exactly, one picture pixel to one pixel.
        const QImage shown = form1.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture = QImage(QStringLiteral(":/splash.jpg")).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), picture.size());
        QVERIFY(shown == picture);
    }

    void handOverRunsOnceAndTheSplashStaysHidden()
    {
        Form1 form1;
        auto *timer1 = form1.findChild<QTimer *>(QStringLiteral("Timer1"));
        QVERIFY(timer1 != nullptr);
        QVERIFY(timer1->isActive());
        QCOMPARE(timer1->interval(), 1500);
        form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form1));
        QVERIFY(MainWindows().isEmpty());

        // Clicks on the splash change nothing and do not hurry the hand-over.
        QTest::mouseClick(&form1, Qt::LeftButton, {}, QPoint(130, 100));
        QTest::mouseDClick(&form1, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(form1.isVisible());
        QVERIFY(MainWindows().isEmpty());
        QVERIFY(timer1->isActive());

        QTRY_COMPARE_WITH_TIMEOUT(MainWindows().size(), 1, 10000);
        Form2 *form2 = MainWindows().constFirst();
        QVERIFY(form2->isVisible());
        QVERIFY(!form1.isVisible());
        QVERIFY(!timer1->isActive());

        // The splash never comes back: "About" and "Okay" lead between the other two windows.
        auto *about = form2->findChild<QPushButton *>(QStringLiteral("Command3"));
        QVERIFY(about != nullptr);
        about->click();
        QTRY_VERIFY(!form2->isVisible());
        QWidget *form3 = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("Form3"))
                form3 = widget;
        }
        QVERIFY(form3 != nullptr);
        QVERIFY(form3->isVisible());
        auto *okay = form3->findChild<QPushButton *>(QStringLiteral("Command1"));
        QVERIFY(okay != nullptr);
        okay->click();
        QVERIFY(form2->isVisible());
        QVERIFY(!form1.isVisible());
        QCOMPARE(MainWindows().size(), 1);
        QVERIFY(!timer1->isActive());
    }

    void closeFromTheWindowManagerKeepsTheSplash()
    {
        Form1 form1;
        form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form1));
        // The window manager's close (Alt+F4) reaches the native window as a Close event.
        QCloseEvent close;
        QCoreApplication::sendEvent(form1.windowHandle(), &close);
        QVERIFY(form1.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(MainWindows().size(), 1, 10000);
        QVERIFY(!form1.isVisible());
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
