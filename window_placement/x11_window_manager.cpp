// Requests to an X11 window manager and the replies they need.
#include "window_placement/x11_window_manager.h"

#if defined(TEVRIN_X11_WINDOW_MANAGER)
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstring>

namespace x11_window_manager {

xcb_connection_t *Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's answer. The 0 lets the server create a name it doesn't know yet, so
// XCB_ATOM_NONE comes back only when the request itself fails.
xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    // XCB allocates replies with malloc, so free must release them; the null error pointer makes a
    // failure show only as a null reply.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> Property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type)
{
    // The length counts 32-bit units, so one call returns at most 1024 values, or 4096 bytes.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, type, 0, 1024);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    // A missing property or one of another type still gets a successful reply, with no usable
    // value, so both fields are checked before callers read it as 32-bit data.
    if (reply && (reply->format != 32 || reply->type != type))
        reply.reset();
    return reply;
}

bool Supports(xcb_connection_t *connection, xcb_atom_t atom)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr || atom == XCB_ATOM_NONE)
        return false;
    const auto supported = Property(connection, screen->root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!supported)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(supported.get()));
    // The length is in bytes: 240 bytes make 60 atoms, and an empty list skips the loop.
    const int count = xcb_get_property_value_length(supported.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == atom)
            return true;
    }
    return false;
}

void SendToWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5> &data)
{
    // Asked only for the root of the window's own screen; if the window is gone, nothing is sent.
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (std::size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    // The masks deliver the event to clients that selected them on the root, as a window manager
    // does. The request is queued here without a flush.
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

} // namespace x11_window_manager
#endif
