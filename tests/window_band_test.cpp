// The taskbar and topmost states a borderless window gets on a real X server with a window
// manager (run through tests/with_xvfb.sh --wm).
#include "window_placement/module1.h"
#include "window_placement/window_band.h"
#include "window_placement/window_style.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Shown the way the splash and the About window are.
class BandWindow : public QWidget
{
public:
    BandWindow()
        : QWidget(nullptr, window_band::borderlessWithoutTaskbarButton())
    {
    }

protected:
    // Spontaneous show events come from the window system, not from a call to show(), so the
    // request is made only for the program's own shows. It is made again at each of them, because
    // hiding the window loses the state.
    void showEvent(QShowEvent *event) override
    {
        if (!event->spontaneous())
            window_band::keepOffTaskbar(*this);
        QWidget::showEvent(event);
    }
};

// XCB hands out replies allocated with malloc that the caller must release with free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Reads the window's state from the server itself, as atom names, so the tests see what the window
// manager sees and not what Qt remembers. An empty list means no state is set.
QStringList NetWmState(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const char name[] = "_NET_WM_STATE";
    // The 1 asks only for an atom that already exists, and the length leaves out the closing NUL.
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr), &std::free);
    // Reads without deleting, from the start, at most 64 units of 32 bits, which is 64 atoms.
    Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, xcb_window_t(window.winId()), atom->atom, XCB_ATOM_ATOM, 0, 64),
            nullptr),
        &std::free);
    QStringList states;
    // A property that is not set comes back with format 0, so a withdrawn window gives the empty
    // list the first test waits for.
    if (!property || property->format != 32)
        return states;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(property.get()));
    // The length is in bytes: 8 bytes are two atoms.
    const int count = xcb_get_property_value_length(property.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_atom_name_reply_t> atomName(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr), &std::free);
        // The name in the reply has no closing NUL, so its length must be passed along.
        states << QString::fromLatin1(xcb_get_atom_name_name(atomName.get()),
                                      xcb_get_atom_name_name_length(atomName.get()));
    }
    return states;
}

} // namespace

class WindowBandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class. On another platform the X11
        // interface used by NetWmState would be null.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: run through tests/with_xvfb.sh --wm");
    }

    void offTheTaskbarAndOnTopAtEveryShow()
    {
        BandWindow window;
        window.setGeometry(200, 150, 264, 212);
        // Set once, before the window is first shown, and not repeated: the second round checks
        // that it outlasts a hide.
        Module1::SetTopmost(window, true);
        for (int show = 1; show <= 2; ++show) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The window manager acts in its own time, so the state is polled. On failure the
            // message gives the round and the states last read.
            QTRY_VERIFY2(NetWmState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")),
                         qPrintable(QString::number(show) + u' ' + NetWmState(window).join(u' ')));
            QTRY_VERIFY(NetWmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
            window.hide();
            // As a user's next visit does, show it again once the window manager has let it
            // go: its withdrawal erases the state, and a map racing it would lose the state.
            QTRY_VERIFY(NetWmState(window).isEmpty());
        }
    }

    void topmostChangesLiveOnAVisibleWindow()
    {
        BandWindow window;
        window.setGeometry(200, 150, 264, 212);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Changing window flags in Qt can hide a window and make a new native one. The same id and
        // a visible window at the end show that the switch was made in place.
        const WId native = window.winId();
        Module1::SetTopmost(window, true);
        QTRY_VERIFY(NetWmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        Module1::SetTopmost(window, false);
        QTRY_VERIFY(!NetWmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        QVERIFY(window.isVisible());
        QCOMPARE(window.winId(), native);
        // Taking one state away must leave the other standing.
        QVERIFY(NetWmState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));
    }

    void centredFrameIncludedAtTheFirstShow_data()
    {
        QTest::addColumn<bool>("borderless");
        QTest::newRow("borderless, as the splash and the About window") << true;
        // Its frame is known only once the window is mapped, unless the window manager is asked.
        QTest::newRow("with a title bar, as the main window") << false;
    }

    void centredFrameIncludedAtTheFirstShow()
    {
        QFETCH(bool, borderless);
        QWidget window(nullptr,
                       borderless ? window_band::borderlessWithoutTaskbarButton() : Qt::WindowFlags(Qt::Window));
        // The fixed size keeps the window manager from choosing another, so only the position is
        // tested.
        window.setFixedSize(409, 477);
        window_style::centreOnFirstShow(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The available area leaves out panels and the like, so its centre can differ from the
        // centre of the whole screen.
        const QPoint centre = window.screen()->availableGeometry().center();
        // The frame's size reaches Qt after mapping. Until it does, the frame equals the bare
        // window and the check below would measure the wrong rectangle.
        if (!borderless)
            QTRY_VERIFY(window.frameGeometry().height() > window.height());
        // The horizontal and vertical distances are added up, so a limit of 2 lets the centre be
        // one pixel off each way, as halving odd sizes may leave it.
        const auto offCentre = [&] { return (window.frameGeometry().center() - centre).manhattanLength(); };
        QTRY_VERIFY2(offCentre() <= 2, qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                      .arg(window.frameGeometry().x())
                                                      .arg(window.frameGeometry().y())
                                                      .arg(window.frameGeometry().width())
                                                      .arg(window.frameGeometry().height())));

        // Only the first show places it: moved away, it comes back where it was left.
        window.move(window.pos() + QPoint(40, 30));
        QTRY_COMPARE(window.frameGeometry().center(), centre + QPoint(40, 30));
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.frameGeometry().center(), centre + QPoint(40, 30));
    }
};

QTEST_MAIN(WindowBandTest)
#include "window_band_test.moc"
