// The windows' shared look: the Arial font and the centring at the first show.
#include "window_placement/window_style.h"

#include "window_placement/x11_window_manager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#if defined(TEVRIN_X11_WINDOW_MANAGER)
#include <chrono>
#include <thread>
#endif

namespace window_style {

QFont Arial(int pixelSize, bool underline)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setStrikeOut(false);
    font.setUnderline(underline);
    return font;
}

namespace {

#if defined(TEVRIN_X11_WINDOW_MANAGER)
// The frame the window manager will put around the unmapped window (_NET_REQUEST_FRAME_EXTENTS),
// or none when it cannot say. Qt learns the frame only once the window is mapped and framed.
QMargins FrameToCome(QWidget &window)
{
    using namespace x11_window_manager;
    xcb_connection_t *connection = Connection();
    if (connection == nullptr)
        return {};
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (!Supports(connection, request) || extents == XCB_ATOM_NONE)
        return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    SendToWindowManager(connection, id, request, {});
    xcb_flush(connection);
    // The window manager answers by setting the property. Its property event would arrive
    // through Qt's event queue, after the map; so the property is read until it is there, for
    // a tenth of a second at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    do {
        const auto reply = Property(connection, id, extents, XCB_ATOM_CARDINAL);
        if (reply && xcb_get_property_value_length(reply.get()) == 4 * 4) {
            const auto *sides = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
            // left, right, top, bottom
            return QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}
#endif

QMargins FrameMargins(QWidget &window)
{
    if (window.windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
#if defined(TEVRIN_X11_WINDOW_MANAGER)
    if (const QMargins frame = FrameToCome(window); !frame.isNull())
        return frame;
#endif
    // Other platforms (Windows) know the frame of a window from its style before the map.
    return window.windowHandle() != nullptr ? window.windowHandle()->frameMargins() : QMargins();
}

void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QMargins frame = FrameMargins(window);
    QRect outer(QPoint(), window.size().grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    // The client area's place: the window manager puts the frame around it where it stands.
    window.setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), window.size()));
}

class FirstShowCentring : public QObject
{
public:
    explicit FirstShowCentring(QWidget &window)
        : QObject(&window)
        , m_window(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Show) {
            CentreOnScreen(m_window);
            m_window.removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget &m_window;
};

} // namespace

void CentreOnFirstShow(QWidget &window)
{
    new FirstShowCentring(window);
}

} // namespace window_style
