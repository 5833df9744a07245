// Borderless windows without a taskbar button, per platform.
#include "startup/window_band.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

// X11 needs the XCB library (linked where CMake found it) and a Qt built with its xcb platform.
#if defined(TEVRIN_HAVE_XCB) && QT_CONFIG(xcb)
#define TEVRIN_X11_TASKBAR
#endif

#if defined(TEVRIN_X11_TASKBAR)
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace WindowBand {

Qt::WindowFlags BorderlessWithoutTaskbarButton()
{
#if defined(Q_OS_WIN)
    return Qt::Tool | Qt::FramelessWindowHint;
#else
    // Qt::Tool on X11 would make a utility window that window managers treat differently
    // (placement, focus, stacking); a plain window with the skip-taskbar state is what is meant.
    return Qt::Window | Qt::FramelessWindowHint;
#endif
}

#if defined(TEVRIN_X11_TASKBAR)
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr),
                                               &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_connection_t *Connection()
{
    // Only the xcb platform has a window manager to ask; others (offscreen, for one) may offer
    // the interface without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Before the map the state is a plain property of the window; Qt merges its own states (above,
// ...) into what it finds there when it maps the window, and the window manager reads it then.
void AddStateBeforeMap(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t netWmState,
                       xcb_atom_t state)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr),
                                                &std::free);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            if (atoms[i] == state)
                return;
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, netWmState, XCB_ATOM_ATOM, 32,
                        1, &state);
}

// On a mapped window the window manager owns the state; it is asked by a message to the root.
void AddStateAfterMap(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t netWmState,
                      xcb_atom_t state)
{
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!geometry)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = netWmState;
    message.data.data32[0] = 1; // _NET_WM_STATE_ADD
    message.data.data32[1] = state;
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

} // namespace
#endif

void KeepOffTaskbar(QWidget &form)
{
#if defined(TEVRIN_X11_TASKBAR)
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
        AddStateAfterMap(connection, static_cast<xcb_window_t>(form.winId()), netWmState,
                         skipTaskbar);
        xcb_flush(connection);
    });
#else
    Q_UNUSED(form);
#endif
}

} // namespace WindowBand
