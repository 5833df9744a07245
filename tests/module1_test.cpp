// SetTopmost: the stays-on-top band changes and nothing else does.
#include "window_placement/module1.h"

#include <QWidget>
#include <QWindow>
#include <QtTest>

// Checks that Module1::SetTopmost changes the stays-on-top hint of a frameless window and leaves
// its geometry, visibility and native window alone. QtTest runs the private slots as tests, and
// the slot ending in _data supplies the rows for the one it is named after. Each row brings a form
// into one state, records what must not change, makes the call and compares, then shows the form
// to see that the hint reaches the window on screen.
class Module1Test : public QObject
{
    Q_OBJECT

private slots:
    void setTopmostKeepsPlaceSizeAndVisibility_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("flag");
        for (const char *state : {"never shown", "visible", "hidden after a show"}) {
            for (const bool flag : {true, false}) {
                QTest::addRow("%s, %s", state, flag ? "into the band" : "out of the band")
                    << QString::fromLatin1(state) << flag;
            }
        }
    }

    void setTopmostKeepsPlaceSizeAndVisibility()
    {
        QFETCH(QString, state);
        QFETCH(bool, flag);
        QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
        form.setGeometry(120, 90, 264, 212);
        // Start on the other side of the band, so the call has something to change.
        Module1::SetTopmost(form, !flag);
        if (state != QLatin1String("never shown")) {
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            if (state == QLatin1String("hidden after a show"))
                form.hide();
        }
        const QRect geometry = form.geometry();
        const bool visible = form.isVisible();
        // Calling winId() on a widget creates its native window, so the handle is asked for first;
        // otherwise the never shown rows would gain a window from being measured.
        const WId nativeWindow = form.windowHandle() ? form.winId() : 0;

        Module1::SetTopmost(form, flag);

        QCOMPARE(form.geometry(), geometry);
        // Changing flags through QWidget::setWindowFlags hides a visible widget, which this would
        // catch.
        QCOMPARE(form.isVisible(), visible);
        QCOMPARE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint), flag);
        QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        if (nativeWindow != 0) {
            // Placed in place: the same native window, not a new one.
            QCOMPARE(form.winId(), nativeWindow);
            QCOMPARE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), flag);
        } else {
            // A form that had no native window must not be given one by the call.
            QCOMPARE(form.windowHandle(), nullptr);
        }

        // What the call set holds when the window is (next) shown.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), flag);
        QCOMPARE(form.geometry(), geometry);
    }

    void setTopmostTwiceDoesNotToggle()
    {
        QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The second call asks for what is already set; a toggle would take the hint away again.
        Module1::SetTopmost(form, true);
        Module1::SetTopmost(form, true);
        QVERIFY(form.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(form.isVisible());
    }
};

QTEST_MAIN(Module1Test)
#include "module1_test.moc"
