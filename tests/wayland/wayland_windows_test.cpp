// The program's windows on Qt's Wayland platform, in a real compositor: the splash, the
// hand-over, both boxes converting, About and Okay, and Exit. The compositor has no input
// devices, so keys and clicks are sent to the widgets from inside.
#include "about/form3.h"
#include "main_window/form2.h"
#include "startup/form1.h"
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

// Hidden forms are passed over, so a form that exists but is not on screen counts as absent. With
// several visible ones the first found is returned, with none null.
template <typename Form> Form *Shown()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<Form *>(widget); form && form->isVisible())
            return form;
    }
    return nullptr;
}

// Takes null, so the result of Shown can be passed straight in. A widget has no window handle
// until its native window is made, hence the second check.
bool Exposed(QWidget *form)
{
    return form != nullptr && form->windowHandle() != nullptr && form->windowHandle()->isExposed();
}

// The whole screen as the compositor shows it, from weston-screenshooter; a copy is kept in the
// working folder under the name given, for a look at what the test saw.
QImage Screenshot(const QString &keepAs)
{
    // The shot is looked up by its extension, not by name, so it is taken in a fresh folder where
    // it can be the only PNG.
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    // A tool that cannot be started also ends up here. The null image makes Shows answer false, so
    // a caller inside QTRY_VERIFY simply tries again.
    if (!shooter.waitForFinished(30000) || shooter.exitCode() != 0)
        return {};
    const QStringList taken = QDir(folder.path()).entryList({QStringLiteral("*.png")});
    if (taken.size() != 1)
        return {};
    const QImage screen(QDir(folder.path()).filePath(taken.constFirst()));
    screen.save(keepAs);
    // Shows compares raw memory at four bytes a pixel, so the screen and each picture sought must
    // both be in this format.
    return screen.convertToFormat(QImage::Format_RGB32);
}

// Whether the picture is on the screen somewhere, pixel for pixel: the compositor, not the
// program, chooses where.
bool Shows(const QImage &screen, const QImage &picture)
{
    if (screen.isNull() || picture.isNull())
        return false;
    const qsizetype rowBytes = qsizetype(picture.width()) * 4;
    const auto rowMatches = [&](int x, int y, int row) {
        return std::memcmp(screen.constScanLine(y + row) + qsizetype(x) * 4, picture.constScanLine(row),
                           static_cast<std::size_t>(rowBytes))
               == 0;
    };
    // Only places where the whole picture fits are tried: 264 pixels wide on a screen of 1024, x
    // runs from 0 to 760. A picture larger than the screen is never found.
    for (int y = 0; y + picture.height() <= screen.height(); ++y) {
        for (int x = 0; x + picture.width() <= screen.width(); ++x) {
            // The first row serves as a quick filter; the other rows are compared only where it
            // matches.
            if (!rowMatches(x, y, 0))
                continue;
            int row = 1;
            while (row < picture.height() && rowMatches(x, y, row))
                ++row;
            if (row == picture.height())
                return true;
        }
    }
    return false;
}

// The child that the Exit test starts: the program's start, a word typed once the main window
// is up, and "Exit" once it is converted. Only "Exit" ends it.
int RunUntilExit(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Without this, closing the last visible window could end the loop by itself, and the test
    // would pass without the button having done anything.
    QApplication::setQuitOnLastWindowClosed(false);
    Form1 form1;
    form1.show();
    bool typed = false;
    QTimer poll;
    // The lambda uses locals by reference. That holds because the timer fires only inside
    // app.exec(), while they are all still alive.
    QObject::connect(&poll, &QTimer::timeout, &form1, [&] {
        Form2 *form2 = Shown<Form2>();
        if (!Exposed(form2))
            return;
        auto *text1 = form2->findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = form2->findChild<ExactTextView *>(QStringLiteral("Text2"));
        // The word is typed on one tick and the result looked for on later ones, so the conversion
        // has the event loop to itself in between. Each letter moves up by two: "abc" gives "cde".
        if (!typed) {
            QTest::keyClicks(text1, QStringLiteral("abc"));
            typed = true;
        } else if (text2->text() == u"cde") {
            // Stopped before the click, so that no later tick can click again.
            poll.stop();
            std::puts("converted");
            // Flushed before the click, so the parent gets this line however the click ends the
            // run.
            std::fflush(stdout);
            QTest::mouseClick(form2->findChild<QPushButton *>(QStringLiteral("Command4")), Qt::LeftButton);
        }
    });
    poll.start(10);
    app.exec();
    // Reached only when the event loop returns, so this line shows the run ended through it and
    // not by leaving the process midway.
    std::puts("ended");
    return 0;
}

} // namespace

class WaylandWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void onWayland() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland")); }

    void splashThenMainWindowThenAboutAndBack()
    {
        Form1 form1;
        form1.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form1));
        QCOMPARE(form1.windowHandle()->size(), QSize(264, 212));
        const QImage splash = QImage(QStringLiteral(":/splash.jpg")).convertToFormat(QImage::Format_RGB32);
        QTRY_VERIFY(Shows(Screenshot(QStringLiteral("wayland-splash.png")), splash));
        QCOMPARE(Shown<Form2>(), nullptr);

        // Longer than the five seconds QTRY_VERIFY allows by default, since the splash has to run
        // its time first.
        QTRY_VERIFY_WITH_TIMEOUT(Exposed(Shown<Form2>()), 10000);
        // The pointer is kept past the About window: the checks at the end need this same form,
        // with its texts, to come back.
        Form2 *form2 = Shown<Form2>();
        QVERIFY(!form1.isVisible());
        auto *text1 = form2->findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = form2->findChild<ExactTextView *>(QStringLiteral("Text2"));
        QVERIFY(text1 != nullptr && text2 != nullptr);

        // Both ways.
        QTest::keyClicks(text1, QStringLiteral("Wayland"));
        // Each character goes up by two, so "y" becomes "{". The wait is there because the other
        // box may follow only after events are handled.
        QTRY_COMPARE(text2->text(), std::u16string(u"Yc{ncpf"));
        // The caret is put at the end first, so that the quote is appended. Going back, the quote
        // (0x22) drops by two to a space (0x20).
        QTest::keyClick(text2, Qt::Key_End);
        QTest::keyClicks(text2, QStringLiteral("\""));
        QTRY_COMPARE(text1->text(), std::u16string(u"Wayland "));

        QTest::mouseClick(form2->findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton);
        QTRY_VERIFY(Exposed(Shown<Form3>()));
        Form3 *form3 = Shown<Form3>();
        QVERIFY(!form2->isVisible());
        // The window draws itself into an image, and that image is then sought in the compositor's
        // screenshot.
        const QImage about = form3->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTRY_VERIFY(Shows(Screenshot(QStringLiteral("wayland-about.png")), about));
        QTest::mouseClick(form3->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        QTRY_VERIFY(Exposed(form2));
        // The whole condition is evaluated anew on every try, so both the screenshot and the grab
        // are fresh each time.
        QTRY_VERIFY(Shows(Screenshot(QStringLiteral("wayland-main.png")),
                          form2->grab().toImage().convertToFormat(QImage::Format_RGB32)));
        QVERIFY(!form3->isVisible());
        QVERIFY(!form1.isVisible());
        QCOMPARE(text1->text(), std::u16string(u"Wayland "));
        QCOMPARE(text2->text(), std::u16string(u"Yc{ncpf\""));
    }

    void exitEndsTheRun()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The test starts its own executable again; main sees the argument and runs RunUntilExit.
        // A separate process is needed because Exit ends the whole run.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--until-exit")});
        QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
        // A child that hangs is killed and waited for before QFAIL returns from the function, so
        // none is left running.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the program is still running");
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Both lines, in this order and nothing else: the button was clicked after the conversion,
        // and the loop then returned.
        QCOMPARE(child.readAllStandardOutput(), QByteArray("converted\nended\n"));
    }
};

int main(int argc, char *argv[])
{
    // Decided before any QApplication exists, as the child makes its own. It is given an argument
    // count of 1, so Qt does not see the flag.
    if (argc == 2 && std::strcmp(argv[1], "--until-exit") == 0)
        return RunUntilExit(1, argv);
    QApplication app(argc, argv);
    WaylandWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wayland_windows_test.moc"
