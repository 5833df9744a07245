// A program around the real Form2 for the tests of "Exit" and the close box: it types,
// waits for the conversion, prints "converted", then ends the run the way its argument
// names ("exit", "exit-hidden", "exit-failing", "close"). Nothing else ends it.
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Only Form2 itself may end the run, not Qt's "last window closed" rule.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString how = QApplication::arguments().value(1);

    Form2 form;
    form.show();
    auto *text1 = form.findChild<ExactTextView *>(QStringLiteral("Text1"));
    auto *text2 = form.findChild<ExactTextView *>(QStringLiteral("Text2"));
    auto *exit = form.findChild<QPushButton *>(QStringLiteral("Command4"));
    if (!text1 || !text2 || !exit)
        return 2;

    auto *report = form.findChild<QLabel *>(QStringLiteral("conversionReport"));
    if (!report)
        return 2;

    QTest::keyClicks(text1, QStringLiteral("abc"));
    bool failing = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (failing) {
            if (report->isVisible())
                QTest::mouseClick(exit, Qt::LeftButton);
            return;
        }
        if (text2->text() != u"cde")
            return;
        std::puts("converted");
        std::fflush(stdout);
        if (how == u"close") {
            poll.stop();
            form.close();
        } else if (how == u"exit-hidden") {
            poll.stop();
            form.hide();
            exit->click();
        } else if (how == u"exit-failing") {
            // "\u00FF" has no encrypted form: Text2 stays behind and the window says so.
            failing = true;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00FF"));
            QApplication::sendEvent(text1, &press);
        } else {
            poll.stop();
            QTest::mouseClick(exit, Qt::LeftButton);
        }
    });
    poll.start(5);

    // The test waits on this process; a run that Form2 failed to end stops here.
    QTimer::singleShot(30000, &app, [] {
        std::fputs("Form2 did not end the program\n", stderr);
        QCoreApplication::exit(3);
    });
    return QApplication::exec();
}
