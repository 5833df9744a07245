// What the window placement asks of an X11 window manager, over the connection Qt keeps.
#pragma once

#include <QtGui/qtguiglobal.h>

// X11 needs the XCB library (linked where CMake found it) and a Qt built with its xcb platform.
#if defined(TEVRIN_HAVE_XCB) && QT_CONFIG(xcb)
#define TEVRIN_X11_WINDOW_MANAGER

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace x11_window_manager {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The application's connection on the xcb platform; null on any other (offscreen, for one,
// may offer the native interface without a connection).
xcb_connection_t *Connection();

xcb_atom_t Atom(xcb_connection_t *connection, const char *name);

// Whether the running window manager lists the atom in _NET_SUPPORTED.
bool Supports(xcb_connection_t *connection, xcb_atom_t atom);

// The window's property as 32-bit values of the type, or null when it has none such.
Reply<xcb_get_property_reply_t> Property(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type);

// A client message about the window, sent to the root window, where window managers listen.
void SendToWindowManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                         const std::array<std::uint32_t, 5> &data);

} // namespace x11_window_manager

#endif
