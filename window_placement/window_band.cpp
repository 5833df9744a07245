// Borderless windows without a taskbar button, per platform.
#include "window_placement/window_band.h"

#include "window_placement/x11_window_manager.h"

#include <QTimer>
#include <QWidget>

namespace window_band {

Qt::WindowFlags BorderlessWithoutTaskbarButton()
{
#if defined(Q_OS_WIN)
    return Qt::Tool | Qt::FramelessWindowHint;
#else
    // Not Qt::Tool: on X11 that makes a utility window, which window managers place, focus and
    // stack apart from ordinary windows. The taskbar is left by the skip-taskbar state instead.
    return Qt::Window | Qt::FramelessWindowHint;
#endif
}

#if defined(TEVRIN_X11_WINDOW_MANAGER)
namespace {

using namespace x11_window_manager;

// Before the map the state is a plain property of the window; Qt merges its own states (above,
// ...) into what it finds there when it maps the window, and the window manager reads it then.
void AddStateBeforeMap(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t netWmState, xcb_atom_t state)
{
    if (const auto reply = Property(connection, window, netWmState, XCB_ATOM_ATOM)) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            if (atoms[i] == state)
                return;
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, netWmState, XCB_ATOM_ATOM, 32, 1, &state);
}

// On a mapped window the window manager owns the state; it is asked by a message.
void AddStateAfterMap(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t netWmState, xcb_atom_t state)
{
    constexpr std::uint32_t add = 1; // _NET_WM_STATE_ADD
    constexpr std::uint32_t fromApplication = 1;
    SendToWindowManager(connection, window, netWmState, {add, state, 0, fromApplication, 0});
}

} // namespace
#endif

void KeepOffTaskbar(QWidget &form)
{
#if defined(TEVRIN_X11_WINDOW_MANAGER)
    xcb_connection_t *connection = Connection();
    if (connection == nullptr || !form.isWindow())
        return;
    const xcb_atom_t netWmState = Atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (netWmState == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    // winId() of a widget that is being shown is the native window made for this show.
    AddStateBeforeMap(connection, static_cast<xcb_window_t>(form.winId()), netWmState, skipTaskbar);
    xcb_flush(connection);
    // A window shown again soon after a hide can be mapped before the window manager has
    // finished withdrawing it, and the withdrawal erases the property. So the state is also
    // asked for once the map request has gone out: the message reaches the window manager after
    // it, when the window is managed again.
    QTimer::singleShot(0, &form, [&form, connection, netWmState, skipTaskbar] {
        if (!form.isVisible())
            return;
        AddStateAfterMap(connection, static_cast<xcb_window_t>(form.winId()), netWmState, skipTaskbar);
        xcb_flush(connection);
    });
#else
    Q_UNUSED(form);
#endif
}

} // namespace window_band
