// Borderless windows without a taskbar button: the splash and the About window. The one place
// that knows how each platform keeps a window off the taskbar.
#pragma once

#include <Qt>

class QWidget;

namespace window_band {

// Window flags for a borderless top-level window that has no taskbar button where the flags
// alone can say so (Windows: a tool window).
Qt::WindowFlags BorderlessWithoutTaskbarButton();

// Asks the window manager to leave the form off the taskbar where flags cannot (X11:
// _NET_WM_STATE_SKIP_TASKBAR). Call it from each non-spontaneous showEvent: the native window
// exists then and is not yet mapped, and the window manager drops the state at every hide.
void KeepOffTaskbar(QWidget &form);

} // namespace window_band
