// Borderless windows without a taskbar button, per platform.
#include "startup/window_band.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(TEVRIN_HAVE_XCB)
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

#if defined(TEVRIN_HAVE_XCB)
namespace {

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// On an unmapped window the state is a plain property; Qt merges its own states (above, ...)
// into what it finds there when it maps the window.
void AddNetWmState(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t state)
{
    const xcb_atom_t netWmState = Atom(connection, "_NET_WM_STATE");
    if (netWmState == XCB_ATOM_NONE || state == XCB_ATOM_NONE)
        return;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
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
    xcb_flush(connection);
}

} // namespace
#endif

void KeepOffTaskbar(QWidget &form)
{
#if defined(TEVRIN_HAVE_XCB)
    // Only the xcb platform has a window manager to ask; others (offscreen, for one) may offer
    // the interface without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !form.isWindow())
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return;
    // winId() of a widget that is being shown is the native window made for this show.
    const auto window = static_cast<xcb_window_t>(form.winId());
    AddNetWmState(connection, window, Atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"));
#else
    Q_UNUSED(form);
#endif
}

} // namespace WindowBand
