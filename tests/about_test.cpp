// Form3, the About window, and the main window's "About" handler.
#include "about/about_handler.h"
#include "about/form3.h"
#include "main_window/form2.h"
#include "text_view/view/exact_text_view.h"
#include "window_placement/module1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtTest>

#include <memory>

// Stands in for the desktop's browser: every request to open an http address lands here.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // In order of arrival, repeats included, so a test can check both the number of requests and
    // their addresses.
    QList<QUrl> requests;

public slots:
    // QDesktopServices finds this slot by the name "open" given in init(), so renaming it means
    // changing that string too.
    void open(const QUrl &url) { requests << url; }
};

// QtTest calls init() and cleanup() around each test function, and around each row of a
// data-driven one, so each starts with a new main window and no About window.
class AboutTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_form2 = std::make_unique<Form2>();
        m_handler = std::make_unique<AboutHandler>(*m_form2);
        m_form2->show();
        // The tests click in this window and check what is visible, so it has to be on the screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(m_form2.get()));
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_catcher, "open");
        // The catcher lives as long as the test object, unlike the windows, so requests from an
        // earlier test would otherwise be counted again.
        m_catcher.requests.clear();
    }

    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The handler holds on to the main window, so it goes first.
        m_handler.reset();
        m_form2.reset();
    }

    void aboutWindowIsMadeAtTheFirstAboutOnly()
    {
        // Nothing has clicked "About" yet, so a Form3 found here would have been made too early.
        QCOMPARE(aboutWindows().size(), 0);
        Form3 *form3 = about();
        QVERIFY(form3 != nullptr);
        QVERIFY(!m_form2->isVisible());
        QVERIFY(form3->isVisible());
        QCOMPARE(form3->windowTitle(), QStringLiteral("Form3"));
        QVERIFY(form3->windowFlags().testFlag(Qt::FramelessWindowHint));
        // Read from the native window behind the widget; the widget's own flags are looked at on
        // the later visits below.
        QVERIFY(form3->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(form3->frameGeometry().size(), QSize(458, 194));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Integer halves can round apart, so each axis may be off by one pixel.
        QVERIFY(qAbs(form3->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(form3->geometry().center().y() - screen.center().y()) <= 1);
        // The later visits are held against this position.
        const QPoint place = form3->pos();

        // Take the window out of the band by hand: a second Load would put it back.
        Module1::SetTopmost(*form3, false);
        okay(form3);
        QVERIFY(m_form2->isVisible());
        QVERIFY(!form3->isVisible());
        for (int visit = 0; visit < 3; ++visit) {
            // The same pointer each time shows that Okay hides the window and the next "About"
            // shows it again, rather than making another.
            QCOMPARE(about(), form3);
            QCOMPARE(aboutWindows().size(), 1);
            QCOMPARE(form3->pos(), place);
            QVERIFY(!form3->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            okay(form3);
        }
    }

    // One row per control, found by its object name. The rectangles are in the window's own
    // coordinates, x, y, width, height: Command1 covers columns 384 to 456 of the 458.
    void layoutIsTheDesignedTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Command1 Okay") << "Command1" << QRect(384, 168, 73, 25);
        QTest::newRow("Label1 the link") << "Label1" << QRect(304, 80, 129, 17);
        QTest::newRow("Image1 the logo") << "Image1" << QRect(0, 0, 239, 195);
        QTest::newRow("Label2 the paragraph") << "Label2" << QRect(248, 8, 201, 81);
        QTest::newRow("Label3 the notice") << "Label3" << QRect(248, 104, 201, 81);
    }

    void layoutIsTheDesignedTable()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        Form3 *form3 = about();
        auto *control = form3->findChild<QWidget *>(name);
        QVERIFY(control != nullptr);
        if (name == QLatin1String("Label1")) {
            // The link is at least its designed width and wide enough for the whole host name.
            QCOMPARE(control->pos(), geometry.topLeft());
            QCOMPARE(control->height(), geometry.height());
            QVERIFY(control->width() >= geometry.width());
            // right() is the last column inside the rectangle, so being below the width keeps the
            // whole link within the window.
            QVERIFY(control->geometry().right() < form3->width());
            auto *link = static_cast<QLabel *>(control);
            QVERIFY(QFontMetrics(link->font()).horizontalAdvance(link->text()) <= link->width());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        QVERIFY(control->isVisible());
    }

    // Checks text, fonts, colours, focus, the logo's pixels and the stacking of overlapping
    // controls in one pass over a freshly opened window.
    void controlsLookAsDesigned()
    {
        Form3 *form3 = about();
        auto *okayButton = form3->findChild<QPushButton *>(QStringLiteral("Command1"));
        auto *link = form3->findChild<QLabel *>(QStringLiteral("Label1"));
        auto *logo = form3->findChild<QLabel *>(QStringLiteral("Image1"));
        auto *paragraph = form3->findChild<QLabel *>(QStringLiteral("Label2"));
        auto *notice = form3->findChild<QLabel *>(QStringLiteral("Label3"));

        QCOMPARE(okayButton->text(), QStringLiteral("Okay"));
        QVERIFY(!okayButton->isDefault());
        QVERIFY(!okayButton->autoDefault());
        // The button has the keyboard focus as soon as the window opens, though it is not a
        // default button.
        QCOMPARE(QApplication::focusWidget(), okayButton);

        QCOMPARE(link->text(), QStringLiteral(TEVRIN_WEB_HOST));
        QCOMPARE(link->cursor().shape(), Qt::UpArrowCursor);
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(link->font().family(), QStringLiteral("Arial"));
        // 304 is the link's left edge, which leaves 458 - 304 = 154 pixels. The 15 pixel size is
        // asked for just when the host name fits there; for a longer one the size is left open.
        if (QFontMetrics(link->font()).horizontalAdvance(link->text()) < form3->width() - 304)
            QCOMPARE(link->font().pixelSize(), 15);
        QVERIFY(link->font().underline());

        QVERIFY(paragraph->text().contains(QStringLiteral("Tevrin 1.0")));
        QVERIFY(paragraph->text().contains(QStringLiteral("Tevrin Software")));
        QVERIFY(paragraph->text().endsWith(QStringLiteral("at our website:")));
        QCOMPARE(paragraph->font().pixelSize(), 13);
        QCOMPARE(notice->font().pixelSize(), 11);
        QVERIFY(!notice->text().isEmpty());
        // The labels and the window share this colour, so the labels' filled backgrounds do not
        // stand out.
        const QColor face = QApplication::palette().color(QPalette::Button);
        for (QLabel *label : {link, paragraph, notice}) {
            QCOMPARE(label->font().family(), QStringLiteral("Arial"));
            QCOMPARE(label->font().weight(), QFont::Normal);
            QVERIFY(!label->font().italic());
            QVERIFY(label->wordWrap());
            QVERIFY(label->autoFillBackground());
            QCOMPARE(label->palette().color(QPalette::Window), face);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        }
        QVERIFY(!paragraph->font().underline());
        QVERIFY(!notice->font().underline());
        QCOMPARE(form3->palette().color(QPalette::Window), face);

        // The logo at its natural size, not stretched; its lowest row lies outside the window.
        QCOMPARE(logo->pixmap().size(), QSize(239, 195));
        QVERIFY(!logo->hasScaledContents());
        // The grabbed area ends at column 238, left of the other controls, which start at 248 or
        // beyond. Both images are brought to one format so that the comparison is about pixels
        // alone.
        const QImage shown = form3->grab(QRect(0, 0, 239, 194)).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture =
            QImage(QStringLiteral(":/logo.jpg")).copy(0, 0, 239, 194).convertToFormat(QImage::Format_RGB32);
        QVERIFY(shown == picture);

        // Drawing order: the link above the paragraph, "Okay" above the notice.
        const QObjectList children = form3->children();
        // Qt paints later siblings over earlier ones, so the order of the children is the stacking
        // order. It matters because the rectangles overlap: the paragraph reaches down to row 88
        // and the link starts at row 80.
        QVERIFY(children.indexOf(link) > children.indexOf(paragraph));
        QVERIFY(children.indexOf(okayButton) > children.indexOf(notice));
        QCOMPARE(form3->childAt(link->geometry().center()), link);
        // This point and the next lie where two controls overlap, (310, 85) in link and paragraph,
        // (420, 180) in "Okay" and notice. childAt() returns the upper one.
        QCOMPARE(form3->childAt(QPoint(310, 85)), link);
        QCOMPARE(form3->childAt(QPoint(420, 180)), okayButton);
    }

    // Fills both text views, goes to the About window and back, and compares the texts and the
    // timers' states with those from before.
    void okayBringsTheMainWindowBackUnchanged()
    {
        auto *text1 = m_form2->findChild<ExactTextView *>(QStringLiteral("Text1"));
        auto *text2 = m_form2->findChild<ExactTextView *>(QStringLiteral("Text2"));
        QVERIFY(text1 != nullptr && text2 != nullptr);
        QTest::keyClicks(text1, QStringLiteral("Meet me at noon"));
        // Each character moves up by two codes: "M" becomes "O" and a space becomes a double
        // quote. The comparison is retried while events are processed, so the second view may
        // follow the typing with a delay.
        QTRY_COMPARE(text2->text(), std::u16string(u"Oggv\"og\"cv\"pqqp"));
        const std::u16string plain = text1->text().copy();
        const std::u16string encrypted = text2->text().copy();
        // The same list is walked before and after the visit, so the two lists of states match
        // position by position.
        const auto timers = m_form2->findChildren<QTimer *>();
        QList<bool> running;
        for (const QTimer *timer : timers)
            running << timer->isActive();

        Form3 *form3 = about();
        // Space presses the button from the keyboard; okay() covers the mouse.
        QTest::keyClick(form3->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::Key_Space);
        QVERIFY(!form3->isVisible());
        QVERIFY(m_form2->isVisible());
        QCOMPARE(text1->text(), plain);
        QCOMPARE(text2->text(), encrypted);
        QList<bool> runningAfter;
        for (const QTimer *timer : timers)
            runningAfter << timer->isActive();
        // Fails if a timer stopped for the visit is not started again, or one that was idle has
        // been left running.
        QCOMPARE(runningAfter, running);
    }

    void eachClickOnTheLinkMakesOneRequest()
    {
        Form3 *form3 = about();
        auto *link = form3->findChild<QLabel *>(QStringLiteral("Label1"));
        const QUrl address(QStringLiteral("http://" TEVRIN_WEB_HOST "/main.htm"));
        // Ties the program's constant to the host name set for the build, so the requests below
        // can be compared with one address.
        QCOMPARE(QUrl(QString::fromLatin1(WebPageAddress)), address);

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(m_catcher.requests, QList<QUrl>{address});
        // Near the link's top left corner, where the click before hit its centre: the label reacts
        // over its area, not just in the middle.
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(m_catcher.requests, (QList<QUrl>{address, address}));
        // Following the link leaves the About window open and the main window hidden.
        QVERIFY(form3->isVisible());
        QVERIFY(!m_form2->isVisible());

        // Not a click: another button, or a press that is let go away from the link.
        QTest::mouseClick(link, Qt::RightButton);
        QTest::mousePress(link, Qt::LeftButton);
        // The position is relative to the link, so this lies above and to the left of it.
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-20, -20));
        // Still the two from the left clicks.
        QCOMPARE(m_catcher.requests.size(), 2);
    }

    // A key of 0 marks a row that is tested with the mouse instead.
    void keysAndClicksElsewhereDoNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << "Command1" << int(Qt::Key_Escape);
        QTest::newRow("click on the logo") << "Image1" << 0;
        QTest::newRow("click on the paragraph") << "Label2" << 0;
        QTest::newRow("click on the notice") << "Label3" << 0;
    }

    void keysAndClicksElsewhereDoNothing()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        Form3 *form3 = about();
        auto *target = form3->findChild<QWidget *>(name);
        QVERIFY(target != nullptr);
        const QPoint place = form3->pos();
        if (key != 0) {
            QTest::keyClick(target, Qt::Key(key));
            // The key goes to the window directly as well, in case the button handles it and does
            // not pass it on.
            QTest::keyClick(form3, Qt::Key(key));
        } else {
            QTest::mouseClick(target, Qt::LeftButton);
            QTest::mouseDClick(target, Qt::LeftButton);
        }
        QVERIFY(form3->isVisible());
        QVERIFY(!m_form2->isVisible());
        QCOMPARE(form3->pos(), place);
        QVERIFY(m_catcher.requests.isEmpty());
    }

    // The close must be turned into a hide: the window survives and serves the next "About".
    void closeFromTheWindowManagerActsLikeOkay()
    {
        Form3 *form3 = about();
        // The window manager's close (Alt+F4) reaches the native window as a Close event.
        QCloseEvent close;
        // sendEvent() returns after the event has been handled, so the results can be checked
        // without waiting.
        QCoreApplication::sendEvent(form3->windowHandle(), &close);
        // An ignored event tells the window system layer that the close was refused.
        QVERIFY(!close.isAccepted());
        QVERIFY(!form3->isVisible());
        QVERIFY(m_form2->isVisible());
        QCOMPARE(about(), form3);
    }

private:
    // topLevelWidgets() lists hidden windows too, so an About window put away by "Okay" still
    // counts.
    static QList<Form3 *> aboutWindows()
    {
        QList<Form3 *> found;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *form3 = qobject_cast<Form3 *>(widget))
                found << form3;
        }
        return found;
    }

    // Clicks "About" in the main window and returns the About window it shows.
    Form3 *about()
    {
        // Each step that fails gives nullptr: no button, not exactly one About window, a hidden
        // one, or one that does not reach the screen in time.
        auto *button = m_form2->findChild<QPushButton *>(QStringLiteral("Command3"));
        if (button == nullptr)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        const QList<Form3 *> windows = aboutWindows();
        if (windows.size() != 1 || !windows.constFirst()->isVisible())
            return nullptr;
        // Clicks and grabs follow in the tests, so the window is handed out once it is exposed.
        if (!QTest::qWaitForWindowExposed(windows.constFirst()))
            return nullptr;
        return windows.constFirst();
    }

    static void okay(Form3 *form3)
    {
        QTest::mouseClick(form3->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    }

    // Declared before the handler, so that the handler is destroyed first here as well.
    std::unique_ptr<Form2> m_form2;
    std::unique_ptr<AboutHandler> m_handler;
    UrlCatcher m_catcher;
};

// Creates the QApplication that the widgets need, then runs the test slots.
QTEST_MAIN(AboutTest)
#include "about_test.moc"
